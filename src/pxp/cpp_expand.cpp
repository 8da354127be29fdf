// Macro expansion.

#include "pxp/cpp_expand.h"

#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_macro.h"
#include "pxp/cpp_session.h"

namespace orv {

bool cpp_expanding_system_macro(cpp_session *reader)
{
    const token_context *context = reader->context;
    const ident_node *node = context->kind == CONTEXT_TRACKED
                                 ? (context->macro.tracking != nullptr ? context->macro.tracking->macro
                                                                       : nullptr)
                                 : context->macro.node;
    return node != nullptr && node->kind == IDENT_USER_MACRO && node->value.macro->system_header;
}

}  // namespace orv
