// The fastmap: the bytes that can begin a match of a compiled program, and
// whether some path matches without consuming a byte. The walk follows every
// path from the program start to its first consuming instruction; a place
// already walked is not walked again, since all it leads to is known.
#include "support/regex_internal.h"

#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

// Growable array of program places still to be walked: push_place enlarges it, walk pops from it,
// and regex_fastmap_internal allocates and frees it.
struct place_stack {
    uint32_t *places;
    size_t size;
    size_t capacity;
};

// Doubles the capacity when the array is full, so 5 places grow to 10, then 20. It returns false
// when the capacity already exceeds regex_max_failures × 19 or realloc fails, and walk turns that
// false into -2.
bool push_place(place_stack &stack, uint32_t place)
{
    if (stack.size == stack.capacity) {
        if (stack.capacity > static_cast<size_t>(regex_max_failures) * 19)
            return false;
        void *grown = std::realloc(stack.places, 2 * stack.capacity * sizeof(uint32_t));
        if (grown == nullptr)
            return false;
        stack.places = static_cast<uint32_t *>(grown);
        stack.capacity *= 2;
    }
    stack.places[stack.size++] = place;
    return true;
}

// One bit per program place: place 11 is bit 3 of byte 1. Returns whether the bit was already set,
// and sets it either way.
bool test_and_set(unsigned char *visited, uint32_t place)
{
    unsigned char bit = static_cast<unsigned char>(1u << (place % 8));
    bool was = (visited[place / 8] & bit) != 0;
    visited[place / 8] |= bit;
    return was;
}

// The walk itself; 0, or -2 when the stack cannot grow.
int walk(regex_t *pattern, place_stack &stack, unsigned char *visited)
{
    const unsigned char *program = pattern->program;
    const uint32_t end = pattern->program_length;
    char *fastmap = pattern->fastmap;
    // True while the current path has consumed no byte; the flag is ORed into empty_match_possible
    // whenever a path ends.
    bool path_can_be_empty = true;
    uint32_t p = 0;
    for (;;) {
        bool path_ends = p >= end || program[p] == op_accept;
        // A revisited place ends the path but does not count as empty, since the earlier walk from
        // there already reported what follows.
        if (!path_ends && test_and_set(visited, p)) {
            // Already walked from here: nothing new lies ahead.
            path_can_be_empty = false;
            path_ends = true;
        }
        if (path_ends) {
            if (stack.size == 0)
                break;
            pattern->empty_match_possible |= path_can_be_empty;
            path_can_be_empty = true;
            // Resume at the newest pending alternative with a fresh, still-empty path.
            p = stack.places[--stack.size];
            continue;
        }
        if (regex_zero_width_op(program[p])) {
            p += 1;
            continue;
        }
        switch (program[p]) {
        case op_literal:
            // Only the first byte of the literal, at p + 2, can begin a match; the byte at p + 1
            // is the literal's length.
            fastmap[program[p + 2]] = 1;
            break;
        case op_set:
            // The bitmap holds program[p + 1] bytes, so bytes past 8 × that length are outside the
            // set.
            for (unsigned c = 0; c < 8u * program[p + 1]; c++)
                if (program[p + 2 + c / 8] & (1u << (c % 8)))
                    fastmap[c] = 1;
            break;
        case op_not_set:
            for (unsigned c = 0; c < 256; c++)
                if (c >= 8u * program[p + 1] || !(program[p + 2 + c / 8] & (1u << (c % 8))))
                    fastmap[c] = 1;
            break;
        case op_word_char:
        case op_not_word_char:
            for (unsigned c = 0; c < 256; c++)
                if ((regex_word_table[c] != 0) == (program[p] == op_word_char))
                    fastmap[c] = 1;
            break;
        case op_any: {
            const unsigned newline = '\n';
            char newline_entry = fastmap[newline];
            std::memset(fastmap, 1, 256);
            // Without SYNTAX_DOT_NEWLINE the dot cannot match a newline, so the newline entry
            // keeps whatever earlier paths set. With it, once an empty match is also known, the
            // map is full and nothing is left to learn.
            if (!(pattern->syntax & SYNTAX_DOT_NEWLINE))
                fastmap[newline] = newline_entry;
            else if (pattern->empty_match_possible)
                return 0;
            break;
        }
        case op_backref:
            // A back reference can begin with any byte or match nothing, so the empty flag is set
            // and the walk stops.
            pattern->empty_match_possible = 1;
            return 0;
        case op_push_dummy_try:
            p += 1;
            continue;
        case op_group_open:
        case op_group_close:
            p += 3;
            continue;
        case op_set_count:
            p += 5;
            continue;
        case op_jump:
        case op_alt_exit_jump:
        case op_drop_try_jump:
        case op_maybe_drop_try_jump:
        case op_dummy_try_jump:
        case op_count_jump: {
            int offset = regex_get_number(program + p + 1);
            p = regex_jump_target(program, p);
            // Forward jumps, and jumps landing past the program end, are simply followed.
            if (offset > 0 || p >= end)
                continue;
            // The back jump of a loop whose body was walked already: leave the
            // loop through its head.
            if (program[p] != op_try_jump && program[p] != op_count_try)
                continue;
            p = regex_jump_target(program, p);
            // When the loop head's exit is the newest pending place, it is dropped from the stack
            // because the walk now goes there directly.
            if (stack.size > 0 && stack.places[stack.size - 1] == p)
                stack.size--;
            continue;
        }
        case op_count_try:
            // A nonzero count means the lower bound is unmet, so the body must be entered and no
            // alternative exists yet.
            if (regex_get_number(program + p + 3) != 0) {
                p += 5;
                continue;
            }
            [[fallthrough]];
        case op_try_jump:
        case op_try_jump_keep_pos: {
            uint32_t target = regex_jump_target(program, p);
            // An alternative that lands past the program end reaches a match without consuming
            // anything.
            if (target < end) {
                if (!push_place(stack, target))
                    return -2;
            } else {
                pattern->empty_match_possible = 1;
            }
            p += program[p] == op_count_try ? 5 : 3;
            continue;
        }
        default:
            p += 1;
            continue;
        }
        // A consuming instruction ends the path.
        path_can_be_empty = false;
        // Setting p to the end makes the next pass end this path.
        p = end;
    }
    // Accounts for the last path, the one that ended with the stack empty.
    pattern->empty_match_possible |= path_can_be_empty;
    return 0;
}

}  // namespace

int regex_fastmap_internal(regex_t *pattern)
{
    std::memset(pattern->fastmap, 0, 256);
    pattern->empty_match_possible = 0;
    // The map is marked current even when walk later fails with -2.
    pattern->fastmap_current = 1;
    // The initial capacity of 5 is the size that push_place doubles from.
    place_stack stack = {static_cast<uint32_t *>(std::malloc(5 * sizeof(uint32_t))), 0, 5};
    unsigned char *visited =
        static_cast<unsigned char *>(std::calloc(pattern->program_length / 8 + 1, 1));
    // -2 is returned if either allocation fails.
    int result = -2;
    if (stack.places != nullptr && visited != nullptr)
        result = walk(pattern, stack, visited);
    std::free(stack.places);
    std::free(visited);
    return result;
}

int regex_compile_fastmap(regex_t *pattern)
{
    return regex_fastmap_internal(pattern);
}

}  // namespace orv
