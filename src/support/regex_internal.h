// Shared between the compiler, the matcher and the POSIX entry points of the
// regular-expression engine: the opcodes of the byte program, its 16-bit
// little-endian numbers, the word-byte table and the internal entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/regex.h"

namespace orv {

enum regex_opcode : unsigned char {
    op_nop,
    op_accept,
    op_literal,
    op_any,
    op_set,
    op_not_set,
    op_group_open,
    op_group_close,
    op_backref,
    op_line_start,
    op_line_end,
    op_text_start,
    op_text_end,
    op_jump,
    op_alt_exit_jump,
    op_try_jump,
    op_try_jump_keep_pos,
    op_drop_try_jump,
    op_maybe_drop_try_jump,
    op_dummy_try_jump,
    op_push_dummy_try,
    op_count_try,
    op_count_jump,
    op_set_count,
    op_word_char,
    op_not_word_char,
    op_word_start,
    op_word_end,
    op_word_boundary,
    op_not_word_boundary,
};

// Largest group number that has instructions in the program.
constexpr uint32_t REGEX_MAX_GROUP = 255;
// Largest interval bound.
constexpr int REGEX_MAX_REPEAT = 32767;
// Largest program.
constexpr uint32_t REGEX_MAX_PROGRAM = 65536;

inline int regex_get_number(const unsigned char *at)
{
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}

inline void regex_put_number(unsigned char *at, int value)
{
    at[0] = static_cast<unsigned char>(value & 0xff);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

// Target of the jump instruction at PLACE (offset counted from PLACE + 3).
inline uint32_t regex_jump_target(const unsigned char *program, uint32_t place)
{
    return static_cast<uint32_t>(static_cast<int64_t>(place) + 3 +
                                 regex_get_number(program + place + 1));
}

// Size in bytes of the instruction at PLACE.
inline uint32_t regex_instruction_size(const unsigned char *program, uint32_t place)
{
    switch (program[place]) {
    case op_literal:
    case op_set:
    case op_not_set:
        return 2u + program[place + 1];
    case op_backref:
        return 2;
    case op_group_open:
    case op_group_close:
    case op_jump:
    case op_alt_exit_jump:
    case op_try_jump:
    case op_try_jump_keep_pos:
    case op_drop_try_jump:
    case op_maybe_drop_try_jump:
    case op_dummy_try_jump:
        return 3;
    case op_count_try:
    case op_count_jump:
    case op_set_count:
        return 5;
    default:
        return 1;
    }
}

// True for the one-byte instructions that consume nothing and never branch:
// op_nop and the assertions on the position (line, text and word edges).
inline bool regex_zero_width_op(unsigned char op)
{
    switch (op) {
    case op_nop:
    case op_line_start:
    case op_line_end:
    case op_text_start:
    case op_text_end:
    case op_word_start:
    case op_word_end:
    case op_word_boundary:
    case op_not_word_boundary:
        return true;
    default:
        return false;
    }
}

// 1 for each byte that isalnum accepts in the C locale and for '_'.
extern unsigned char regex_word_table[256];
void regex_build_word_table();

int regex_compile_internal(const char *text, size_t length, uint32_t syntax, regex_t *pattern);
// Sets the bits of the range from START (256: no start) to the byte at
// *CURSOR, which it consumes; 0 or an error code.
int regex_compile_range(int start, const unsigned char **cursor, const unsigned char *end,
                        const unsigned char *case_fold_table, uint32_t syntax,
                        unsigned char *bitmap);
int regex_fastmap_internal(regex_t *pattern);
const char *regex_error_text(int code);

int regex_match_internal(regex_t *pattern, const char *text1, int size1, const char *text2,
                         int size2, int position, match_registers *registers, int stop);
// Marks in STARTS[i - FROM], for FROM <= i <= STOP, whether a match of the
// pattern can begin at position i of the text (two segments) ending by STOP:
// 0 only where none can. False, with nothing marked, when the program does
// not lend itself (back references, too large) or memory is short.
bool regex_match_starts(const regex_t *pattern, const unsigned char *text1, int64_t size1,
                        const unsigned char *text2, int64_t from, int64_t stop,
                        unsigned char *starts);

// A search starts remembering explored states after this much work per text
// byte (0: at once); tests change it to compare answers with and without.
extern int regex_memo_work_per_byte;

int regex_search_internal(regex_t *pattern, const char *text1, int size1, const char *text2,
                          int size2, int start, int range, match_registers *registers, int stop);

// The pattern of regex_compile_static and regex_exec_static.
extern regex_t static_pattern;

}  // namespace orv
