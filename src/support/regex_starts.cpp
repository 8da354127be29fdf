// Where a match can start: the program read as a nondeterministic automaton
// that allows more than the matcher does (every branch of a jump, a loop or
// an interval may be taken, anchors and word positions always hold), run
// backward over the text as a lazily built deterministic automaton. A
// position it rejects cannot begin a match, so the search need not try it.
//
// State of the backward run at position j: the set of byte-consuming places
// that can consume the byte at j on a path that reaches the program end.
#include "support/regex_internal.h"

#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

// Beyond these sizes the search goes by the fastmap alone.
constexpr uint32_t MAX_PROGRAM = 8192;
constexpr uint32_t MAX_PLACES = 512;
constexpr uint32_t MAX_STATES = 2048;

struct automaton {
    uint32_t count;  // byte-consuming places
    uint32_t words;  // 64-bit words of a set of places
    // Per place: the bytes it consumes (by class) and what may follow it.
    uint64_t *follow;  // count sets: consuming places reachable after it
    bool *follow_final;
    uint64_t *start;  // consuming places reachable from the program start
    bool start_final;
    unsigned char byte_class[256];
    uint32_t class_count;
    uint64_t *class_places;  // per class: the places that consume its bytes
    // Built states: sets, whether a match can start, transitions by class.
    uint64_t *states;
    bool *state_starts;
    int32_t *next;
    uint64_t *good;  // per state: places whose follower set meets the state
    uint32_t state_count;
};

void automaton_free(automaton &a)
{
    std::free(a.follow);
    std::free(a.follow_final);
    std::free(a.start);
    std::free(a.class_places);
    std::free(a.states);
    std::free(a.state_starts);
    std::free(a.next);
    std::free(a.good);
}

bool consumes(unsigned char op)
{
    return op == op_literal || op == op_any || op == op_set || op == op_not_set ||
           op == op_word_char || op == op_not_word_char;
}

// Sets in BYTES (256 bits) the subject bytes that the consuming place at
// program offset P (byte K of a literal) takes.
void taken_bytes(const regex_t *pattern, uint32_t p, uint32_t k, uint64_t *bytes)
{
    const unsigned char *program = pattern->program;
    const unsigned char *table = pattern->case_fold_table;
    unsigned char op = program[p];
    if (op == op_literal && table == nullptr) {
        unsigned c = program[p + 2 + k];
        bytes[c / 64] |= uint64_t(1) << (c % 64);
        return;
    }
    for (unsigned c = 0; c < 256; c++) {
        unsigned folded = table ? table[c] : c;
        bool taken;
        switch (op) {
        case op_literal:
            taken = folded == program[p + 2 + k];
            break;
        case op_any:
            taken = !(folded == '\n' && !(pattern->syntax & SYNTAX_DOT_NEWLINE)) &&
                    !(folded == 0 && (pattern->syntax & SYNTAX_DOT_NOT_NUL));
            break;
        case op_set:
        case op_not_set:
            taken = (folded < 8u * program[p + 1] &&
                     (program[p + 2 + folded / 8] & (1u << (folded % 8)))) == (op == op_set);
            break;
        case op_word_char:
            taken = regex_word_table[c] != 0;
            break;
        default:
            taken = regex_word_table[c] == 0;
        }
        if (taken)
            bytes[c / 64] |= uint64_t(1) << (c % 64);
    }
}

struct places {
    uint32_t *first;   // per program offset: its first consuming place
    uint32_t *offset;  // per consuming place: program offset
    uint32_t *index;   // per consuming place: byte index in its literal
};

// The places reachable from program offset FROM without consuming, into SET;
// true when the program end is among them. SEEN marks visited offsets.
bool closure(const regex_t *pattern, const places &pl, uint32_t from, uint64_t *set, uint32_t *work,
             unsigned char *seen)
{
    const unsigned char *program = pattern->program;
    uint32_t end = pattern->program_length;
    std::memset(seen, 0, end);
    bool final = false;
    uint32_t size = 0;
    work[size++] = from;
    while (size > 0) {
        uint32_t p = work[--size];
        if (p >= end || program[p] == op_accept) {
            final = true;
            continue;
        }
        if (seen[p])
            continue;
        seen[p] = 1;
        unsigned char op = program[p];
        if (consumes(op)) {
            uint32_t q = pl.first[p];
            set[q / 64] |= uint64_t(1) << (q % 64);
            continue;
        }
        uint32_t after = p + regex_instruction_size(program, p);
        switch (op) {
        case op_jump: {
            // The loop of ".*" before a newline jumps back past its
            // op_try_jump_keep_pos, whose failure point may leave it after
            // any pass.
            uint32_t target = regex_jump_target(program, p);
            work[size++] = target;
            if (target >= 3 && program[target - 3] == op_try_jump_keep_pos)
                work[size++] = regex_jump_target(program, target - 3);
            break;
        }
        case op_alt_exit_jump:
        case op_drop_try_jump:
        case op_maybe_drop_try_jump:
        case op_dummy_try_jump:
            work[size++] = regex_jump_target(program, p);
            break;
        case op_try_jump:
        case op_try_jump_keep_pos:
            work[size++] = regex_jump_target(program, p);
            work[size++] = after;
            break;
        case op_count_try:
            // Entered from its op_set_count: the interval may be left at
            // once only when its lower bound is 0.
            work[size++] = after;
            if (!(p >= 5 && program[p - 5] == op_set_count &&
                  regex_jump_target(program, p - 5) == p + 3 &&
                  regex_get_number(program + p - 2) > 0))
                work[size++] = regex_jump_target(program, p);
            break;
        case op_count_jump: {
            // After a pass the interval may go round again or be left.
            uint32_t head = regex_jump_target(program, p);
            if (program[head] == op_count_try) {
                work[size++] = head + 5;
                work[size++] = regex_jump_target(program, head);
            } else {
                work[size++] = head;
            }
            work[size++] = after;
            break;
        }
        default:
            work[size++] = after;
        }
    }
    return final;
}

bool build(automaton &a, const regex_t *pattern)
{
    const unsigned char *program = pattern->program;
    uint32_t end = pattern->program_length;
    if (end > MAX_PROGRAM)
        return false;
    uint32_t count = 0;
    for (uint32_t p = 0; p < end; p += regex_instruction_size(program, p)) {
        if (program[p] == op_backref)
            return false;
        if (consumes(program[p]))
            count += program[p] == op_literal ? program[p + 1] : 1;
    }
    if (count > MAX_PLACES)
        return false;
    a.count = count;
    a.words = (count + 63) / 64;
    places pl = {static_cast<uint32_t *>(std::malloc((end + 1) * sizeof(uint32_t))),
                 static_cast<uint32_t *>(std::malloc((count + 1) * sizeof(uint32_t))),
                 static_cast<uint32_t *>(std::malloc((count + 1) * sizeof(uint32_t)))};
    uint32_t *work = static_cast<uint32_t *>(std::malloc((2 * end + 2) * sizeof(uint32_t)));
    unsigned char *seen = static_cast<unsigned char *>(std::malloc(end + 1));
    a.follow = static_cast<uint64_t *>(std::calloc(size_t(count) * a.words + 1, 8));
    a.follow_final = static_cast<bool *>(std::calloc(count + 1, 1));
    a.start = static_cast<uint64_t *>(std::calloc(a.words + 1, 8));
    bool ok =
        pl.first && pl.offset && pl.index && work && seen && a.follow && a.follow_final && a.start;
    if (ok) {
        uint32_t q = 0;
        for (uint32_t p = 0; p < end; p += regex_instruction_size(program, p)) {
            pl.first[p] = q;
            if (!consumes(program[p]))
                continue;
            uint32_t bytes = program[p] == op_literal ? program[p + 1] : 1;
            for (uint32_t k = 0; k < bytes; k++, q++) {
                pl.offset[q] = p;
                pl.index[q] = k;
            }
        }
        for (q = 0; q < count; q++) {
            uint32_t p = pl.offset[q];
            uint64_t *set = a.follow + size_t(q) * a.words;
            if (program[p] == op_literal && pl.index[q] + 1 < program[p + 1]) {
                set[(q + 1) / 64] |= uint64_t(1) << ((q + 1) % 64);
                continue;
            }
            a.follow_final[q] =
                closure(pattern, pl, p + regex_instruction_size(program, p), set, work, seen);
        }
        a.start_final = closure(pattern, pl, 0, a.start, work, seen);
        // Bytes consumed by the same places share a class.
        uint64_t *columns = static_cast<uint64_t *>(std::calloc(size_t(256) * a.words + 1, 8));
        ok = columns != nullptr;
        unsigned char first_of_class[256];
        for (q = 0; ok && q < count; q++) {
            uint64_t bytes[4] = {};
            taken_bytes(pattern, pl.offset[q], pl.index[q], bytes);
            for (unsigned w = 0; w < 4; w++)
                for (uint64_t bits = bytes[w]; bits != 0; bits &= bits - 1) {
                    unsigned c = 64 * w + static_cast<unsigned>(__builtin_ctzll(bits));
                    columns[size_t(c) * a.words + q / 64] |= uint64_t(1) << (q % 64);
                }
        }
        for (unsigned c = 0; ok && c < 256; c++) {
            const uint64_t *column = columns + size_t(c) * a.words;
            uint32_t k = 0;
            while (k < a.class_count && std::memcmp(columns + size_t(first_of_class[k]) * a.words,
                                                    column, a.words * 8) != 0)
                k++;
            if (k == a.class_count)
                first_of_class[a.class_count++] = static_cast<unsigned char>(c);
            a.byte_class[c] = static_cast<unsigned char>(k);
        }
        if (ok) {
            a.class_places =
                static_cast<uint64_t *>(std::malloc(size_t(a.class_count) * a.words * 8 + 8));
            ok = a.class_places != nullptr;
            for (unsigned c = 0; ok && c < 256; c++)
                std::memcpy(a.class_places + size_t(a.byte_class[c]) * a.words,
                            columns + size_t(c) * a.words, a.words * 8);
        }
        std::free(columns);
    }
    std::free(pl.first);
    std::free(pl.offset);
    std::free(pl.index);
    std::free(work);
    std::free(seen);
    if (ok) {
        size_t sets = size_t(MAX_STATES) * a.words + 1;
        a.states = static_cast<uint64_t *>(std::malloc(sets * 8));
        a.good = static_cast<uint64_t *>(std::malloc(sets * 8));
        a.state_starts = static_cast<bool *>(std::malloc(MAX_STATES));
        a.next = static_cast<int32_t *>(std::malloc(size_t(MAX_STATES) * a.class_count * 4));
        ok = a.states && a.good && a.state_starts && a.next;
    }
    return ok;
}

// The number of the state SET, adding it when new; -1 when there is no room.
int32_t intern_state(automaton &a, const uint64_t *set)
{
    for (uint32_t s = 0; s < a.state_count; s++)
        if (std::memcmp(a.states + size_t(s) * a.words, set, a.words * 8) == 0)
            return static_cast<int32_t>(s);
    if (a.state_count == MAX_STATES)
        return -1;
    uint32_t s = a.state_count++;
    uint64_t *state = a.states + size_t(s) * a.words;
    std::memcpy(state, set, a.words * 8);
    bool starts = a.start_final;
    for (uint32_t w = 0; w < a.words; w++)
        if (a.start[w] & set[w])
            starts = true;
    a.state_starts[s] = starts;
    // The places that may consume the byte before this state's position.
    uint64_t *good = a.good + size_t(s) * a.words;
    std::memset(good, 0, a.words * 8);
    for (uint32_t q = 0; q < a.count; q++) {
        bool live = a.follow_final[q];
        const uint64_t *follow = a.follow + size_t(q) * a.words;
        for (uint32_t w = 0; !live && w < a.words; w++)
            live = (follow[w] & set[w]) != 0;
        if (live)
            good[q / 64] |= uint64_t(1) << (q % 64);
    }
    for (uint32_t k = 0; k < a.class_count; k++)
        a.next[size_t(s) * a.class_count + k] = -2;
    return static_cast<int32_t>(s);
}

int32_t step(automaton &a, int32_t s, unsigned char c, uint64_t *scratch)
{
    uint32_t k = a.byte_class[c];
    int32_t *slot = a.next + size_t(s) * a.class_count + k;
    if (*slot != -2)
        return *slot;
    const uint64_t *good = a.good + size_t(s) * a.words;
    const uint64_t *takes_c = a.class_places + size_t(k) * a.words;
    for (uint32_t w = 0; w < a.words; w++)
        scratch[w] = good[w] & takes_c[w];
    int32_t t = intern_state(a, scratch);
    // The table may not hold the new state yet when it is full: not cached.
    if (t >= 0)
        a.next[size_t(s) * a.class_count + k] = t;
    return t;
}

}  // namespace

bool regex_match_starts(const regex_t *pattern, const unsigned char *text1, int64_t size1,
                        const unsigned char *text2, int64_t from, int64_t stop,
                        unsigned char *starts)
{
    automaton a = {};
    bool ok = build(a, pattern);
    uint64_t *scratch = static_cast<uint64_t *>(std::calloc(a.words + 1, 8));
    int32_t s = ok && scratch != nullptr ? intern_state(a, scratch) : -1;
    ok = s >= 0;
    if (ok) {
        starts[stop - from] = a.state_starts[s];
        int64_t j = stop;
        while (j > from) {
            // Within one segment at a time.
            int64_t low = j > size1 && from < size1 ? size1 : from;
            const unsigned char *segment = low >= size1 ? text2 : text1;
            int64_t base = low >= size1 ? size1 : 0;
            while (j > low) {
                j--;
                s = step(a, s, segment[j - base], scratch);
                if (s < 0)
                    break;
                starts[j - from] = a.state_starts[s];
            }
            if (s < 0)
                break;
        }
        // Out of room for states: the positions left are all tried.
        if (s < 0)
            std::memset(starts, 1, static_cast<size_t>(j - from + 1));
    }
    std::free(scratch);
    automaton_free(a);
    return ok;
}

}  // namespace orv
