// The conditional directives: #if, #ifdef, #ifndef, #elif, #else, #endif,
// and the stack of open groups of each buffer.

#include "pxp/cpp_directive_handlers.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_expr.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"

namespace orv {

// Opens a group whose text is skipped when SKIP; GUARD is the macro an
// #ifndef tests, a candidate include guard while none has been found.
static void push_conditional_group(cpp_session *reader, bool skip, int type, ident_node *guard)
{
    source_buffer *buffer = reader->buffer;
    conditional_record *group = static_cast<conditional_record *>(
        obstack_alloc(&reader->buffer_obstack, sizeof(conditional_record)));
    group->line = reader->directive_line;
    group->next = buffer->conditionals;
    group->skip_elses = reader->state.skipping || !skip;
    group->was_skipping = reader->state.skipping;
    group->type = type;
    group->guard_macro = reader->guard_valid && reader->guard_macro == nullptr ? guard : nullptr;
    buffer->conditionals = group;
    reader->state.skipping = skip;
}

void directive_if(cpp_session *reader)
{
    bool skip = true;
    if (!reader->state.skipping)
        skip = !cpp_evaluate_if_expression(reader, true);
    push_conditional_group(reader, skip, DIRECTIVE_IF, reader->indirect_guard_macro);
}

// The macro name that #ifdef and #ifndef test, marked used; null when
// skipping or after an error.
static ident_node *tested_macro(cpp_session *reader)
{
    if (reader->state.skipping)
        return nullptr;
    ident_node *node = read_macro_name(reader, false);
    if (node == nullptr)
        return nullptr;
    mark_macro_tested(reader, node);
    if (reader->hooks.used != nullptr)
        reader->hooks.used(reader, reader->directive_line, node);
    check_end_of_directive(reader, false, CPP_W_NONE);
    return node;
}

void directive_ifdef(cpp_session *reader)
{
    ident_node *node = tested_macro(reader);
    push_conditional_group(reader, node == nullptr || !ident_defines_macro(node), DIRECTIVE_IFDEF,
                           nullptr);
}

void directive_ifndef(cpp_session *reader)
{
    ident_node *node = tested_macro(reader);
    push_conditional_group(reader, node == nullptr || ident_defines_macro(node), DIRECTIVE_IFNDEF,
                           node);
}

// The group an #elif or #else continues, or null (reported as "#NAME
// without #if"); after an #else, reported as "#NAME after #else".
static conditional_record *continued_group(cpp_session *reader)
{
    conditional_record *group = reader->buffer->conditionals;
    const char *name = reader->directive->name;
    if (group == nullptr) {
        cpp_report(reader, CPP_DL_ERROR, "#%s without #if", name);
        return nullptr;
    }
    if (group->type == DIRECTIVE_ELSE) {
        cpp_report(reader, CPP_DL_ERROR, "#%s after #else", name);
        cpp_report_with_line(reader, CPP_DL_ERROR, group->line, 0, "the conditional began here");
    }
    return group;
}

void directive_elif(cpp_session *reader)
{
    conditional_record *group = continued_group(reader);
    if (group == nullptr)
        return;
    group->type = DIRECTIVE_ELIF;
    if (group->skip_elses) {
        reader->state.skipping = 1;
    } else {
        // Not skipping while the expression is read, so that the lexer
        // reports what it finds.
        reader->state.skipping = 0;
        bool value = cpp_evaluate_if_expression(reader, false);
        reader->state.skipping = !value;
        group->skip_elses = value;
    }
    group->guard_macro = nullptr;
}

void directive_else(cpp_session *reader)
{
    conditional_record *group = continued_group(reader);
    if (group == nullptr)
        return;
    group->type = DIRECTIVE_ELSE;
    reader->state.skipping = group->skip_elses;
    group->skip_elses = true;
    group->guard_macro = nullptr;
    if (!group->was_skipping && reader->settings.warn_endif_labels)
        check_end_of_directive(reader, false, CPP_W_ENDIF_LABELS);
}

void directive_endif(cpp_session *reader)
{
    source_buffer *buffer = reader->buffer;
    conditional_record *group = buffer->conditionals;
    if (group == nullptr) {
        cpp_report(reader, CPP_DL_ERROR, "#endif without #if");
        return;
    }
    if (!group->was_skipping && reader->settings.warn_endif_labels)
        check_end_of_directive(reader, false, CPP_W_ENDIF_LABELS);
    if (group->next == nullptr && group->guard_macro != nullptr) {
        reader->guard_valid = true;
        reader->guard_macro = group->guard_macro;
    }
    buffer->conditionals = group->next;
    reader->state.skipping = group->was_skipping;
    obstack_free(&reader->buffer_obstack, group);
}

}  // namespace orv
