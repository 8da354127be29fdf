// #if expressions.

#include "pxp/cpp_expr.h"

#include "pxp/cpp_session.h"
#include "support/xalloc.h"

namespace orv {

expr_stack_entry *expand_operator_stack(cpp_session *reader)
{
    size_t old_count = size_t(reader->op_limit - reader->op_stack);
    size_t count = old_count * 2 + 20;
    reader->op_stack = static_cast<expr_stack_entry *>(
        realloc_or_exit(reader->op_stack, count * sizeof(expr_stack_entry)));
    reader->op_limit = reader->op_stack + count;
    return reader->op_stack + old_count;
}

}  // namespace orv
