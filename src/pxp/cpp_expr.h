// #if expressions: the operator stack the evaluator keeps in the reader
// between expressions.
#pragma once

#include <cstdint>

#include "locations/line_map.h"
#include "pxp/cpp_number.h"

namespace orv {

struct cpp_session;
struct lexed_token;

struct expr_stack_entry {
    const lexed_token *token;  // the operator, for messages
    pp_number value;           // the operand to the right of the operator
    location_t location;       // of the value
    int op;                    // a token kind, or the unary plus and minus below
    location_t op_location;    // of the operator, as read with it
};

// The operators of the stack that are not token kinds.
enum : int { EXPR_UNARY_PLUS = 27, EXPR_UNARY_MINUS = 28 };

// Evaluates the controlling expression of #if (IS_IF) or #elif; false
// also after a syntax error (reported). An expression that is exactly
// "!defined NAME" leaves NAME as the reader's indirect guard macro.
bool cpp_evaluate_if_expression(cpp_session *reader, bool is_if);

// Grows the reader's stack to twice its entries plus 20 (20 at first);
// returns the first new slot.
expr_stack_entry *expand_operator_stack(cpp_session *reader);

// Operator priorities and flags, indexed by operator.
enum : uint8_t {
    EXPR_NO_LEFT_OPERAND = 0x01,
    EXPR_LEFT_ASSOCIATIVE = 0x02,
    EXPR_CHECK_PROMOTION = 0x04,
};
struct operator_priority {
    uint8_t priority;
    uint8_t flags;
};
extern const operator_priority operator_priority_table[29];

// Reduces the stack ending at TOP against the operator OP about to be
// pushed; the new top, or null after a syntax error (reported).
expr_stack_entry *expr_reduce(cpp_session *reader, expr_stack_entry *top, int op);
// The value of an operand token at LOCATION: a number, a character
// constant or a name.
pp_number expr_token_value(cpp_session *reader, const lexed_token *token, location_t location);

}  // namespace orv
