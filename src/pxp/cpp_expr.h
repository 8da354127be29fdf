// #if expressions: the operator stack the evaluator keeps in the reader
// between expressions.
#pragma once

#include "pxp/cpp_number.h"

namespace orv {

struct cpp_session;
struct lexed_token;

struct expr_stack_entry {
    const lexed_token *token;  // the operator, for messages
    pp_number value;           // the operand to the right of the operator
    location_t location;       // of the value
    int op;                    // a token kind, or the unary plus and minus below
};

// The operators of the stack that are not token kinds.
enum : int { EXPR_UNARY_PLUS = 27, EXPR_UNARY_MINUS = 28 };

// Grows the reader's stack to twice its entries plus 20 (20 at first);
// returns the first new slot.
expr_stack_entry *expand_operator_stack(cpp_session *reader);

}  // namespace orv
