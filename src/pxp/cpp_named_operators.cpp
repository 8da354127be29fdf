/*
 * Maps punctuator kinds to the C++ alternative operator names through a fixed eleven-entry table
 * that holds each name, its length and its kind.
 */
#include "pxp/cpp_named_operators.h"

namespace orv {

const named_operator named_operator_table[11] = {
    {"and", 3, OP_AND_AND}, {"and_eq", 6, OP_AND_EQ}, {"bitand", 6, OP_AND},    {"bitor", 5, OP_OR},
    {"compl", 5, OP_COMPL}, {"not", 3, OP_NOT},       {"not_eq", 6, OP_NOT_EQ}, {"or", 2, OP_OR_OR},
    {"or_eq", 5, OP_OR_EQ}, {"xor", 3, OP_XOR},       {"xor_eq", 6, OP_XOR_EQ},
};

const char *cpp_named_operator_name(token_kind kind)
{
    // Linear search; each kind appears once.
    for (const named_operator &op : named_operator_table)
        if (op.kind == kind)
            return op.name;
    return nullptr;
}

}  // namespace orv
