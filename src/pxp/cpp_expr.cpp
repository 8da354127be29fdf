// #if expressions: the operator stack, its reduction and operand values.

#include "pxp/cpp_expr.h"

#include "pxp/cpp_directive_handlers.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_literal.h"
#include "pxp/cpp_numlit.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

// Grows the stack by reallocation, so every pointer into the old stack is stale afterwards; the
// caller takes the returned slot, at index OLD_COUNT, as its new top. From 20 entries the stack
// goes to 60, from 60 to 140.
expr_stack_entry *expand_operator_stack(cpp_session *reader)
{
    size_t old_count = size_t(reader->op_limit - reader->op_stack);
    size_t count = old_count * 2 + 20;
    reader->op_stack = static_cast<expr_stack_entry *>(
        realloc_or_exit(reader->op_stack, count * sizeof(expr_stack_entry)));
    reader->op_limit = reader->op_stack + count;
    return reader->op_stack + old_count;
}

// Indexed by token kind or by the two stack-only unary operators. Each flags byte combines the
// EXPR_ bits, so 0x06 marks a left-associative operator whose operands get the promotion check,
// and entries 27 and 28, the unary plus and minus, take no left operand.
const operator_priority operator_priority_table[29] = {
    {0, 0},     {16, 0x01}, {12, 0x06}, {12, 0x06}, {14, 0x06}, {14, 0x06}, {15, 0x06}, {15, 0x06},
    {15, 0x06}, {9, 0x06},  {7, 0x06},  {8, 0x06},  {13, 0x02}, {13, 0x02}, {16, 0x01}, {6, 0x02},
    {5, 0x02},  {4, 0},     {4, 0x06},  {4, 0x02},  {1, 0x01},  {0, 0},     {0, 0},     {11, 0x02},
    {11, 0x02}, {12, 0x06}, {12, 0x06}, {16, 0x01}, {16, 0x01},
};

static const char *operator_text(int op)
{
    return token_kind_table[op].text;
}

// Warns when exactly one operand is unsigned and the signed one is
// negative.
static void check_promotion(cpp_session *reader, const expr_stack_entry *top)
{
    // The left operand is the value of the entry below the operator; the right operand is the
    // operator's own entry.
    const pp_number &left = top[-1].value, &right = top->value;
    unsigned precision = reader->settings.precision;
    if (left.is_unsigned == right.is_unsigned)
        return;
    if (left.is_unsigned) {
        if (!cpp_number_positive(right, precision))
            cpp_report_with_line(reader, CPP_DL_WARNING, top->location, 0,
                                 "the right operand of \"%s\" changes sign when promoted",
                                 operator_text(top->op));
    } else if (!cpp_number_positive(left, precision)) {
        cpp_report_with_line(reader, CPP_DL_WARNING, top[-1].location, 0,
                             "the left operand of \"%s\" changes sign when promoted",
                             operator_text(top->op));
    }
}

// The operator's own place when the entry carries its token, otherwise the place of its value.
static location_t operator_location(const expr_stack_entry *entry)
{
    return entry->token != nullptr ? entry->op_location : entry->location;
}

// The 0 or 1 of a logical operator, as a pp_number with both flags false.
static pp_number truth_value(bool value)
{
    return {0, value ? 1u : 0u, false, false};
}

// The value of the ordinary binary or unary operator on top of the stack.
static pp_number apply_operator(cpp_session *reader, const expr_stack_entry *top)
{
    const cpp_settings &s = reader->settings;
    unsigned precision = s.precision;
    token_kind op = token_kind(top->op);
    // Binary operators read their left operand from the entry below TOP; unary ones use only TOP's
    // value.
    switch (top->op) {
    case EXPR_UNARY_PLUS:
        // The traditional-C warning is given only where the operand is evaluated.
        if (s.warn_traditional && reader->state.skip_eval == 0)
            cpp_report_warning(reader, CPP_W_TRADITIONAL,
                               "traditional C rejects the unary plus operator");
        return number_unary(OP_PLUS, top->value, precision);
    case EXPR_UNARY_MINUS:
        return number_unary(OP_MINUS, top->value, precision);
    case OP_NOT:
    case OP_COMPL:
        return number_unary(op, top->value, precision);
    case OP_COMMA:
        // In C99 mode a comma is reported only where it is evaluated, so 1 || (2, 3) passes;
        // before C99 every comma is reported under pedantic.
        if (s.pedantic && (!s.c99_mode || reader->state.skip_eval == 0))
            cpp_report_pedantic(reader, CPP_W_PEDANTIC, "comma operator in operand of #if");
        return number_binary_op(op, top[-1].value, top->value, precision);
    case OP_PLUS:
    case OP_MINUS:
    case OP_RSHIFT:
    case OP_LSHIFT:
        return number_binary_op(op, top[-1].value, top->value, precision);
    case OP_GREATER:
    case OP_LESS:
    case OP_GREATER_EQ:
    case OP_LESS_EQ:
    case OP_EQ_EQ:
    case OP_NOT_EQ:
        return number_compare(op, top[-1].value, top->value, precision);
    case OP_AND:
    case OP_OR:
    case OP_XOR:
        return number_bitwise(op, top[-1].value, top->value);
    case OP_MULT:
        return number_multiply(top[-1].value, top->value, precision);
    // Division or remainder. Division by zero is an error only where evaluated, so 0 && 1 / 0
    // stays quiet, and the result number_divide gives is used either way.
    default: {  // OP_DIV, OP_MOD
        bool by_zero;
        pp_number result = number_divide(op, top[-1].value, top->value, precision, &by_zero);
        if (by_zero && reader->state.skip_eval == 0)
            cpp_report_with_line(reader, CPP_DL_ERROR, operator_location(top), 0,
                                 "division by zero in #if");
        return result;
    }
    }
}

expr_stack_entry *expr_reduce(cpp_session *reader, expr_stack_entry *top, int op)
{
    // The bottom entry's TOKEN_EOF is on top when the first operator arrives, so it too must fall
    // in this range.
    if (top->op < 1 || top->op > 28) {
        cpp_report(reader, CPP_DL_ICE, "impossible operator '%u'", unsigned(top->op));
        return nullptr;
    }
    // Nothing is reduced before an opening parenthesis: it begins a new operand, so it is pushed
    // over whatever stands below it.
    if (op == OP_OPEN_PAREN)
        return top;
    // Subtracting one makes an operator of the top's own priority reduce the top first when it is
    // left-associative. For 1 - 2 - 3, the second minus reduces 1 - 2 to -1 before it is pushed,
    // giving -4; a right-associative operator of equal priority is pushed over the top instead.
    int priority = operator_priority_table[op].priority -
                   ((operator_priority_table[op].flags & EXPR_LEFT_ASSOCIATIVE) != 0);
    while (priority < operator_priority_table[top->op].priority) {
        if (reader->settings.warn_sign_change &&
            (operator_priority_table[top->op].flags & EXPR_CHECK_PROMOTION))
            check_promotion(reader, top);
        switch (top->op) {
        case OP_OR_OR:
        // The left operand is in the entry below. The skip count raised when the operator was
        // pushed, for || after a nonzero left and for && after a zero one, is dropped here under
        // the same test. The result is 0 or 1 and skips the overflow check.
        case OP_AND_AND: {
            top--;
            bool left = !cpp_number_zero(top->value), right = !cpp_number_zero(top[1].value);
            if (top[1].op == OP_OR_OR ? left : !left)
                reader->state.skip_eval--;
            top->value = truth_value(top[1].op == OP_OR_OR ? left || right : left && right);
            top->location = top[1].location;
            continue;
        }
        // A ')' closes the parenthesis and ends the reduction; any other operator that reduces
        // down to a '(' means the ')' is missing.
        case OP_OPEN_PAREN:
            if (op != OP_CLOSE_PAREN) {
                cpp_report_with_line(reader, CPP_DL_ERROR, operator_location(top), 0,
                                     "missing ')' in expression");
                return nullptr;
            }
            top--;
            top->value = top[1].value;
            top->location = top[1].location;
            // The ')' is never pushed: the caller goes on with the parenthesized value as the
            // operand of the operator below.
            return top;
        // The stack holds the condition's entry, the '?' entry with the second operand and the ':'
        // entry with the third. The skip count that the ':' raised for a nonzero condition is
        // dropped here. The result is unsigned when either branch is, so 0 ? 1u : 2 gives an
        // unsigned 2.
        case OP_COLON: {
            top -= 2;
            const expr_stack_entry &chosen = cpp_number_zero(top->value) ? top[2] : top[1];
            if (!cpp_number_zero(top->value))
                reader->state.skip_eval--;
            top->value = chosen.value;
            top->value.is_unsigned = top[1].value.is_unsigned || top[2].value.is_unsigned;
            top->location = chosen.location;
            continue;
        }
        // A ',' or ':' stops at the '?', so a comma stays inside the second operand and the ':' is
        // pushed above it; any other operator reaching an open '?' means its ':' never came.
        case OP_QUERY:
            if (op == OP_COMMA || op == OP_COLON)
                return top;
            cpp_report_with_line(reader, CPP_DL_ERROR, operator_location(top), 0,
                                 "'?' without following ':'");
            return nullptr;
        default:
            // For a unary operator the slot below is still empty, because the operator stood where
            // that entry's right operand goes. For -5, the bottom entry receives -5.
            top[-1].value = apply_operator(reader, top);
            top[-1].location = top->location;
            top--;
            break;
        }
        // Checked only after an applied operator, and silent while any enclosing operand is
        // skipped.
        if (top->value.overflow && reader->state.skip_eval == 0)
            cpp_report(reader, CPP_DL_PEDWARN, "integer overflow in preprocessor expression");
    }
    // Leaving the loop with a ')' means no '(' was met on the way down.
    if (op == OP_CLOSE_PAREN) {
        cpp_report(reader, CPP_DL_ERROR, "missing '(' in expression");
        return nullptr;
    }
    return top;
}

// Only integer constants have a value here. An invalid number gives 0; a user-defined, floating or
// imaginary constant gives 0 after an error.
static pp_number number_token_value(cpp_session *reader, const lexed_token *token,
                                    location_t location)
{
    pp_number zero = {0, 0, false, false};
    uint32_t type = cpp_categorize_number(reader, token, nullptr, location);
    if (type == CPP_N_INVALID)
        return zero;
    if (type & CPP_N_USERDEF) {
        cpp_report_with_line(reader, CPP_DL_ERROR, location, 0,
                             "user-defined literal in preprocessor expression");
        return zero;
    }
    if ((type & CPP_N_CATEGORY) == CPP_N_FLOATING) {
        cpp_report_with_line(reader, CPP_DL_ERROR, location, 0,
                             "floating constant in preprocessor expression");
        return zero;
    }
    if (type & CPP_N_IMAGINARY) {
        cpp_report_with_line(reader, CPP_DL_ERROR, location, 0,
                             "imaginary number in preprocessor expression");
        return zero;
    }
    return cpp_integer_value(reader, token, type);
}

// The operand of "defined", with or without parentheses: 1 when it names
// a macro. The name may guard the file when it is the whole expression.
static pp_number parse_defined(cpp_session *reader)
{
    // The starting context tells whether reading the operand left it. Expansion is held off
    // meanwhile, so a macro name given as the operand is tested itself rather than expanded.
    const token_context *initial = reader->context;
    ident_node *node = nullptr;
    reader->state.prevent_expansion++;
    const lexed_token *token = next_real_token(reader);
    bool paren = token->kind == OP_OPEN_PAREN;
    if (paren)
        token = next_real_token(reader);
    if (token->kind == TOKEN_NAME) {
        node = token->value.name.node;
        // With a parenthesis, the token after the name must be ')'; otherwise NODE is cleared, so
        // the result is 0 and no guard macro is set.
        if (paren && next_real_token(reader)->kind != OP_CLOSE_PAREN) {
            cpp_report(reader, CPP_DL_ERROR, "missing ')' after \"defined\"");
            node = nullptr;
        }
    } else {
        cpp_report(reader, CPP_DL_ERROR, "operator \"defined\" requires an identifier");
        if (token->flags & TF_NAMED_OPERATOR)
            cpp_report(reader, CPP_DL_ERROR, "(\"%s\" is an alternative token for \"%s\" in C++)",
                       token_text_of(reader, token), token_kind_spelling(token->kind, 0));
    }
    if (node != nullptr) {
        // Warns when reading the operand moved to another context, or when the evaluation was
        // already in a nested one.
        if ((reader->context != initial || initial->previous != nullptr) &&
            reader->settings.warn_defined_in_expansion)
            cpp_report_pedantic(reader, CPP_W_EXPANSION_TO_DEFINED,
                                "this use of \"defined\" may not be portable");
        mark_macro_tested(reader, node);
        // Recorded for cpp_evaluate_if_expression, which keeps it only when the whole line is
        // !defined NAME.
        reader->indirect_guard_macro = node;
    }
    reader->state.prevent_expansion--;
    return {0, uint64_t(node != nullptr && ident_defines_macro(node)), false, false};
}

// The assertion test after a "#".
static pp_number test_assertion(cpp_session *reader)
{
    const cpp_settings &s = reader->settings;
    // The extension is reported only outside skipped groups, and pedantic mode takes precedence
    // over the deprecation warning.
    if (!reader->state.skipping) {
        if (s.pedantic)
            cpp_report(reader, CPP_DL_PEDWARN, "assertions are a ORV extension");
        else if (s.warn_deprecated)
            cpp_report_warning(reader, CPP_W_DEPRECATED, "assertions are a deprecated extension");
    }
    bool value;
    cpp_evaluate_assertion(reader, &value);
    return {0, uint64_t(value), false, false};
}

pp_number expr_token_value(cpp_session *reader, const lexed_token *token, location_t location)
{
    const cpp_settings &s = reader->settings;
    pp_number result = {0, 0, false, false};
    switch (token->kind) {
    case TOKEN_NUMBER:
        return number_token_value(reader, token, location);
    case TOKEN_CHAR:
    case TOKEN_WCHAR:
    case TOKEN_CHAR16:
    case TOKEN_CHAR32:
    case TOKEN_UTF8CHAR: {
        unsigned chars_seen;
        bool is_unsigned;
        cpp_char_value value = cpp_evaluate_char_literal(reader, token, &chars_seen, &is_unsigned);
        result.low = value;
        result.is_unsigned = is_unsigned;
        // A signed character value with bit 31 set is sign-extended through both halves before
        // trimming, so 0xFFFFFFFF becomes -1 rather than 4294967295.
        if (!is_unsigned && (value & 0x80000000u) != 0) {
            result.low |= ~uint64_t(0xFFFFFFFF);
            result.high = ~uint64_t(0);
        }
        return cpp_number_trim(result, s.precision);
    }
    case TOKEN_NAME: {
        const ident_node *node = token->value.name.node;
        // defined reads its own operand tokens, so they never reach the caller's loop.
        if (node == reader->spec_defined)
            return parse_defined(reader);
        // Only in C++ are true and false 1 and 0; in C they take the undefined-name path and give
        // 0.
        if (s.cxx_mode && (node == reader->spec_true || node == reader->spec_false)) {
            result.low = node == reader->spec_true;
            return result;
        }
        if (s.warn_undefined_in_if && reader->state.skip_eval == 0)
            cpp_report_warning_with_line(reader, CPP_W_UNDEF, location, 0,
                                         "\"%s\" is not defined, evaluates to 0", node->text);
        return result;
    }
    case OP_HASH:
        return test_assertion(reader);
    // cpp_evaluate_if_expression passes only the kinds handled above, so any other kind is an
    // internal failure.
    default:
        report_failed_assertion("libpxp/expr", 1197, "eval_token");
    }
}

// Reports error MESSAGE about TOKEN (its spelling is the argument).
static void report_at_token(cpp_session *reader, const lexed_token *token, location_t location,
                            const char *message)
{
    cpp_report_with_line(reader, CPP_DL_ERROR, location, 0, message, token_text_of(reader, token));
}

bool cpp_evaluate_if_expression(cpp_session *reader, bool is_if)
{
    const char *directive = is_if ? "#if" : "#elif";
    // skip_eval counts the enclosing operands that are not evaluated, such as the right side of a
    // decided || or && or an unchosen ?: branch; it restarts at 0 for each expression.
    reader->state.skip_eval = 0;
    reader->indirect_guard_macro = nullptr;
    expr_stack_entry *top = reader->op_stack;
    // The bottom entry ends up holding the whole expression's value; after the final reduction it
    // must be alone on the stack.
    top->op = TOKEN_EOF;
    bool want_value = true, saw_leading_not = false;
    // Counts the tokens read, except padding but including the closing TOKEN_EOF.
    unsigned lexed = 0;

    for (;;) {
        lexed++;
        location_t location;
        const lexed_token *token = cpp_next_token_with_location(reader, &location);
        int op = token->kind;
        switch (token->kind) {
        case TOKEN_NUMBER:
        case TOKEN_CHAR:
        case TOKEN_WCHAR:
        case TOKEN_CHAR16:
        case TOKEN_CHAR32:
        case TOKEN_UTF8CHAR:
        case TOKEN_NAME:
        case OP_HASH:
            if (!want_value) {
                report_at_token(reader, token, location,
                                "missing binary operator before token \"%s\"");
                return false;
            }
            // The operand fills the value slot of the operator on top, the one it follows.
            top->value = expr_token_value(reader, token, location);
            top->location = location;
            want_value = false;
            continue;
        case OP_NOT:
            // Only a '!' as the very first token can begin the guard form !defined NAME.
            saw_leading_not = lexed == 1;
            break;
        case OP_PLUS:
            if (want_value)
                op = EXPR_UNARY_PLUS;
            break;
        case OP_MINUS:
            if (want_value)
                op = EXPR_UNARY_MINUS;
            break;
        case TOKEN_PADDING:
            lexed--;
            continue;
        default:
            // "<=>" shares its number with unary plus on the stack.
            if (op == OP_EQ || op == OP_SPACESHIP || op >= OP_PLUS_EQ) {
                report_at_token(reader, token, location,
                                "token \"%s\" is not valid in preprocessor expressions");
                return false;
            }
            break;
        }

        // Prefix operators need an operand to be expected. Any other operator arriving while one
        // is expected has found a gap, and the message depends on what stands around it.
        if (operator_priority_table[op].flags & EXPR_NO_LEFT_OPERAND) {
            if (!want_value) {
                report_at_token(reader, token, location,
                                "missing binary operator before token \"%s\"");
                return false;
            }
        } else if (want_value) {
            if (op == OP_CLOSE_PAREN && top->op == OP_OPEN_PAREN) {
                cpp_report_with_line(reader, CPP_DL_ERROR, location, 0,
                                     "missing expression between '(' and ')'");
                return false;
            }
            if (op == TOKEN_EOF && top->op == TOKEN_EOF) {
                cpp_report_with_line(reader, CPP_DL_ERROR, location, 0, "%s with no expression",
                                     directive);
                return false;
            }
            // After a binary operator, as in 1 + at the end of the line, the operand that operator
            // needs is missing.
            if (top->op != TOKEN_EOF && top->op != OP_OPEN_PAREN) {
                cpp_report_with_line(reader, CPP_DL_ERROR, location, 0,
                                     "operator '%s' has no right operand",
                                     token_text_of(reader, top->token));
                return false;
            }
            // With only '(' or the bottom entry below, a binary operator lacks its left operand,
            // as in * 2; a ')' or the end is left to expr_reduce to judge.
            if (op != OP_CLOSE_PAREN && op != TOKEN_EOF) {
                report_at_token(reader, token, location, "operator '%s' has no left operand");
                return false;
            }
        }

        // Reduction applies every operator that ranks above OP before OP is pushed.
        top = expr_reduce(reader, top, op);
        if (top == nullptr)
            return false;
        if (op == TOKEN_EOF)
            break;
        switch (op) {
        case OP_CLOSE_PAREN:
            continue;
        // Each increment here marks the operand about to be read as unevaluated, and expr_reduce
        // undoes it when it reduces the operator.
        case OP_OR_OR:
            if (!cpp_number_zero(top->value))
                reader->state.skip_eval++;
            break;
        case OP_AND_AND:
        case OP_QUERY:
            if (cpp_number_zero(top->value))
                reader->state.skip_eval++;
            break;
        case OP_COLON:
            // expr_reduce stops at the '?' for a ':', so top is the '?' entry and top[-1] holds
            // the condition. A nonzero condition starts skipping the third operand; a zero one
            // ends the skip that the '?' began for the second.
            if (top->op != OP_QUERY) {
                cpp_report_with_line(reader, CPP_DL_ERROR, location, 0,
                                     " ':' without preceding '?'");
                return false;
            }
            if (!cpp_number_zero(top[-1].value))
                reader->state.skip_eval++;
            else
                reader->state.skip_eval--;
            break;
        default:
            break;
        }
        // The operator is pushed with an empty value slot, which its right operand fills.
        want_value = true;
        top++;
        if (top == reader->op_limit)
            top = expand_operator_stack(reader);
        top->op = op;
        top->token = token;
        top->location = location;
        top->op_location = location;
    }

    // Exactly three tokens with a leading '!' means !defined NAME or !defined(NAME), since defined
    // reads its own operand and the end counts as the third; anything else drops the guard macro.
    if (!saw_leading_not || lexed != 3)
        reader->indirect_guard_macro = nullptr;
    // A well-formed expression leaves only the bottom entry, holding the result.
    if (top != reader->op_stack) {
        cpp_report_with_line(reader, CPP_DL_ICE, top->location, 0, "unbalanced stack in %s",
                             directive);
        return false;
    }
    return !cpp_number_zero(top->value);
}

}  // namespace orv
