/*
 * Exercises the reduction step of preprocessor expression evaluation and the evaluation of single
 * operands. The fixture lays out an operator stack from the bottom up, where each entry pairs the
 * operator that came before a value with that value. expr_reduce is then called with the operator
 * that arrives next, and it returns the new top entry, or null after reporting an error. Each test
 * compares results and the diagnostic text from reported(), which returns what was reported since
 * its previous call. The last test sends number, character and name tokens through
 * expr_token_value.
 */
#include "pxp/cpp_expr.h"

#include <climits>
#include <string>
#include <vector>

#include "pxp/cpp_ident_table.h"
#include "reader_fixture.h"
#include "token_builders.h"

using namespace orv;

namespace {

// Fixture that owns the stack storage, so the pointers expr_reduce returns can be compared with
// &stack[i].
struct Expr : reader_fixture {
    std::vector<expr_stack_entry> stack;

    // A stack from the bottom: the first entry's operator is EOF.
    expr_stack_entry *build(std::vector<std::pair<int, pp_number>> entries)
    {
        // Each call rebuilds the stack from scratch; pointers from an earlier build are invalid
        // after this.
        stack.clear();
        for (size_t i = 0; i < entries.size(); i++) {
            expr_stack_entry e = {};
            e.op = entries[i].first;
            e.value = entries[i].second;
            // Each entry gets its own location, starting at 100.
            e.location = location_t(100 + i);
            stack.push_back(e);
        }
        // expr_reduce starts from the top of the stack, which is the last entry pushed.
        return &stack.back();
    }
    static pp_number n(int64_t v, bool is_unsigned = false)
    {
        // Only the low 32 bits are kept and the remaining fields are left zero or false. For
        // example, n(-1) gives low = 0xFFFFFFFF, and int32_t reads that back as -1.
        return {0, uint64_t(v) & 0xFFFFFFFF, is_unsigned, false};
    }
    // Reduces at the end of the expression; the value, or -999 after an error.
    int64_t finish(std::vector<std::pair<int, pp_number>> entries)
    {
        // TOKEN_EOF as the incoming operator reduces everything down to the bottom entry.
        expr_stack_entry *top = expr_reduce(reader, build(entries), TOKEN_EOF);
        if (top == nullptr)
            return -999;
        // When reduction succeeds at the end of the expression, only the EOF entry is left,
        // holding the result.
        EXPECT_EQ(top, &stack[0]);
        // The result is read as a signed 32-bit value, matching the masking done in n().
        return int32_t(top->value.low);
    }
};

}  // namespace

TEST_F(Expr, PriorityAndAssociativity)
{
    // 1 + 2 * 3 gives 7, so the multiplication is reduced before the addition beneath it.
    EXPECT_EQ(finish({{TOKEN_EOF, n(1)}, {OP_PLUS, n(2)}, {OP_MULT, n(3)}}), 7);
    // A left-associative operator reduces its equal on the stack first.
    expr_stack_entry *top =
        expr_reduce(reader, build({{TOKEN_EOF, n(8)}, {OP_MINUS, n(3)}}), OP_MINUS);
    EXPECT_EQ(top, &stack[0]);
    EXPECT_EQ(top->value.low, 5u);
    // A higher operator does not reduce a lower one.
    top = expr_reduce(reader, build({{TOKEN_EOF, n(8)}, {OP_MINUS, n(3)}}), OP_MULT);
    // Nothing is reduced, so the top is still the "-" entry, waiting for the higher-priority
    // operand.
    EXPECT_EQ(top, &stack[1]);
    EXPECT_EQ(finish({{TOKEN_EOF, n(0)}, {EXPR_UNARY_MINUS, n(5)}}), -5);
    // OP_NOT applied to 5 gives 0 (logical not), and OP_XOR of 6 and 3 gives 5 (binary 110 ^ 011 =
    // 101).
    EXPECT_EQ(finish({{TOKEN_EOF, n(0)}, {OP_NOT, n(5)}}), 0);
    EXPECT_EQ(finish({{TOKEN_EOF, n(6)}, {OP_EQ_EQ, n(6)}}), 1);
    EXPECT_EQ(finish({{TOKEN_EOF, n(6)}, {OP_XOR, n(3)}}), 5);
    EXPECT_EQ(reported(), "");
}

TEST_F(Expr, Parentheses)
{
    // ( 1 + 2 ) : the ")" reduces up to its "(".
    expr_stack_entry *top = expr_reduce(
        reader, build({{TOKEN_EOF, n(0)}, {OP_OPEN_PAREN, n(1)}, {OP_PLUS, n(2)}}), OP_CLOSE_PAREN);
    ASSERT_EQ(top, &stack[0]);
    EXPECT_EQ(top->value.low, 3u);
    // A "(" arriving on a stack that holds only the bottom entry does not reduce anything, so the
    // same top comes back.
    EXPECT_EQ(expr_reduce(reader, &stack[0], OP_OPEN_PAREN), &stack[0]);
    EXPECT_EQ(finish({{TOKEN_EOF, n(0)}, {OP_OPEN_PAREN, n(1)}}), -999);
    EXPECT_EQ(reported(), "3: missing ')' in expression\n");
    // A ")" that reaches the EOF bottom without meeting a "(" fails with null.
    EXPECT_EQ(expr_reduce(reader, build({{TOKEN_EOF, n(1)}}), OP_CLOSE_PAREN), nullptr);
    EXPECT_EQ(reported(), "3: missing '(' in expression\n");
}

TEST_F(Expr, Conditionals)
{
    reader->state.skip_eval = 1;  // raised by the loop after a true "?" and its ":"
    EXPECT_EQ(finish({{TOKEN_EOF, n(1)}, {OP_QUERY, n(10)}, {OP_COLON, n(20)}}), 10);
    EXPECT_EQ(reader->state.skip_eval, 0u);
    expr_stack_entry *top = expr_reduce(
        reader, build({{TOKEN_EOF, n(0)}, {OP_QUERY, n(10)}, {OP_COLON, n(20, true)}}), TOKEN_EOF);
    EXPECT_EQ(top->value.low, 20u);
    EXPECT_TRUE(top->value.is_unsigned) << "unsigned when either branch is";
    EXPECT_EQ(finish({{TOKEN_EOF, n(1)}, {OP_QUERY, n(10)}}), -999);
    EXPECT_EQ(reported(), "3: '?' without following ':'\n");
    // A ":" arriving over a "?" stops there and leaves the "?" entry on top so the two can pair
    // up.
    EXPECT_EQ(expr_reduce(reader, build({{TOKEN_EOF, n(1)}, {OP_QUERY, n(10)}}), OP_COLON),
              &stack[1]);

    reader->state.skip_eval = 1;
    // 2 || 0 gives 1, and the reduction lowers skip_eval back to 0.
    EXPECT_EQ(finish({{TOKEN_EOF, n(2)}, {OP_OR_OR, n(0)}}), 1);
    EXPECT_EQ(reader->state.skip_eval, 0u);
    reader->state.skip_eval = 1;
    // 0 && 1 gives 0, and as with ||, skip_eval returns to 0.
    EXPECT_EQ(finish({{TOKEN_EOF, n(0)}, {OP_AND_AND, n(1)}}), 0);
    EXPECT_EQ(reader->state.skip_eval, 0u);
    EXPECT_EQ(finish({{TOKEN_EOF, n(3)}, {OP_AND_AND, n(4)}}), 1);
}

TEST_F(Expr, ArithmeticDiagnostics)
{
    // After dividing by zero the left operand is kept as the result, here 1.
    EXPECT_EQ(finish({{TOKEN_EOF, n(1)}, {OP_DIV, n(0)}}), 1);
    EXPECT_EQ(reported(), "3: division by zero in #if\n");
    // With skip_eval raised, division by zero and signed overflow are evaluated without any
    // report.
    reader->state.skip_eval = 1;
    finish({{TOKEN_EOF, n(1)}, {OP_MOD, n(0)}});
    finish({{TOKEN_EOF, n(INT_MAX)}, {OP_PLUS, n(1)}});
    EXPECT_EQ(reported(), "") << "quiet on the skipped side";
    reader->state.skip_eval = 0;
    finish({{TOKEN_EOF, n(INT_MAX)}, {OP_PLUS, n(1)}});
    EXPECT_EQ(reported(), "2: integer overflow in preprocessor expression\n");
    // Unsigned arithmetic wraps without a word.
    pp_number all_ones = {0, ~uint64_t(0), true, false};
    // Every bit set times 2 is 0xFFFF...FE; its low 32 bits read as int32 give -2, and nothing is
    // reported.
    EXPECT_EQ(finish({{TOKEN_EOF, all_ones}, {OP_MULT, n(2)}}), -2);
    EXPECT_EQ(reported(), "");

    reader->settings.warn_sign_change = 1;
    // -1 compared with an unsigned 0 is promoted to the largest unsigned value, so ">" gives 1,
    // and the warning names the left operand.
    EXPECT_EQ(finish({{TOKEN_EOF, n(-1)}, {OP_GREATER, n(0, true)}}), 1);
    EXPECT_EQ(reported(), "0: the left operand of \">\" changes sign when promoted\n");
    finish({{TOKEN_EOF, n(0, true)}, {OP_LESS, n(-1)}});
    EXPECT_EQ(reported(), "0: the right operand of \"<\" changes sign when promoted\n");

    reader->settings.warn_traditional = 1;
    reader->settings.pedantic = 1;
    finish({{TOKEN_EOF, n(0)}, {EXPR_UNARY_PLUS, n(1)}});
    // The comma operator gives its right operand, 2. The report appears because pedantic is set.
    EXPECT_EQ(finish({{TOKEN_EOF, n(1)}, {OP_COMMA, n(2)}}), 2);
    EXPECT_EQ(reported(), "0: traditional C rejects the unary plus operator\n"
                          "2: comma operator in operand of #if\n");
    // Operator 0 is not one expr_reduce knows, so it reports it and returns null.
    EXPECT_EQ(expr_reduce(reader, build({{0, n(1)}}), TOKEN_EOF), nullptr);
    EXPECT_EQ(reported(), "4: impossible operator '0'\n");
}

TEST_F(Expr, OperandValues)
{
    // Every token is evaluated at location 7.
    auto value = [&](const lexed_token &t) { return expr_token_value(reader, &t, 7); };
    EXPECT_EQ(value(make_literal(TOKEN_NUMBER, "0x10")).low, 16u);
    // A floating constant evaluates to 0 and is reported.
    EXPECT_EQ(value(make_literal(TOKEN_NUMBER, "1.5")).low, 0u);
    EXPECT_EQ(reported(), "3: floating constant in preprocessor expression\n");
    reader->settings.cxx_mode = 0;
    value(make_literal(TOKEN_NUMBER, "2i"));
    EXPECT_EQ(reported(), "3: imaginary number in preprocessor expression\n");
    reader->settings.cxx_mode = 1;
    value(make_literal(TOKEN_NUMBER, "2_km"));
    EXPECT_EQ(reported(), "3: user-defined literal in preprocessor expression\n");

    reader->settings.precision = 64;
    // Character sets are set up again after precision is changed, before any character constant is
    // evaluated.
    cpp_setup_charsets(reader);
    pp_number c = value(make_literal(TOKEN_CHAR, "'\\377'"));
    // '\377' at 64-bit precision is sign-extended to all ones and stays signed.
    EXPECT_EQ(c.low, ~uint64_t(0));
    EXPECT_FALSE(c.is_unsigned);
    EXPECT_EQ(value(make_literal(TOKEN_CHAR, "'a'")).low, 97u);

    EXPECT_EQ(value(make_name(reader->spec_true)).low, 1u);
    EXPECT_EQ(value(make_name(reader->spec_false)).low, 0u);
    reader->settings.cxx_mode = 0;
    reader->settings.warn_undefined_in_if = 1;
    // In C mode (cxx_mode 0) "true" is an ordinary undefined name: it evaluates to 0, and
    // warn_undefined_in_if makes that get reported.
    EXPECT_EQ(value(make_name(reader->spec_true)).low, 0u);
    EXPECT_EQ(reported(), "0: \"true\" is not defined, evaluates to 0\n");
}
