// The matcher: runs a compiled program against the text at one position,
// backtracking through a stack of failure points and keeping the longest
// match, and the search that tries successive positions.
//
// Interval counters live in the program and are changed as the match runs;
// every change made while a failure point exists is logged with the old value
// (once per counter and failure point), and popping a failure point puts the
// logged values back, so a path that is backtracked into sees the counts it
// had. A failure point that is dropped hands its log entries to the one below.
//
// The failure stack lives on the heap and may grow to a bound proportional to
// the text. A search may run at most a fixed amount of work (a base allowance
// and a share per text byte); a search that needs more, or more stack, gives
// up with -2, which never reads as "no match".
//
// Once a search has done some work, a pattern without back references is
// matched with a memory of explored states (regex_memo.h). The matcher is
// deterministic given its state: the program place, the text position, the
// interval counters, the group information and positions, the lowest and
// highest active group. Where it is about to push a failure point, a state
// whose exploration ended before fails at once: that exploration found no
// match longer than the saved one (only a strictly longer end replaces it),
// or none at all in an earlier attempt, so running it again would change
// nothing but the groups it writes, which are set as it left them. The
// memory stays exact with respect to what an exploration sees beyond its own
// failure points: one that drops an older failure point is not remembered,
// and one that looked at the older failure points (whether there are any,
// or the place and position of the newest) is reused only where it would
// see the same.
//
// Group positions never steer the matcher, so a search first remembers
// states without them (fewer states, the same match end). When it failed
// some state at once and the caller wants the groups, the match is found
// again at its start remembering whole states and taking the first path to
// its end, which reports the groups a run without the memory reports.
#include "support/regex_internal.h"

#include <cstdlib>
#include <cstring>

#include "support/regex_memo.h"

namespace orv {

int regex_max_failures = 4000;
int regex_memo_work_per_byte = 16;

namespace {

constexpr int64_t UNSET = -1;
constexpr int64_t NO_HIGHEST = 256;
constexpr int64_t NO_LOWEST = 257;

// The group-info byte.
constexpr uint8_t EMPTY_MASK = 3;  // 0 no, 1 yes, 3 not yet known
constexpr uint8_t EMPTY_UNKNOWN = 3;
constexpr uint8_t ACTIVE = 4;
constexpr uint8_t MATCHED_SOMETHING = 8;
constexpr uint8_t EVER_MATCHED = 16;

constexpr int64_t WORK_BASE = int64_t(1) << 20;
constexpr int64_t WORK_PER_BYTE = 256;
// Failure-stack words allowed per text byte, beyond the fixed minimum.
constexpr size_t STACK_WORDS_PER_BYTE = 32;
// Bytes of the memory of explored states: a fixed part and a share per text byte.
constexpr size_t MEMO_BYTES_BASE = size_t(1) << 26;
constexpr size_t MEMO_BYTES_PER_BYTE = 192;
// State bytes before the groups: place, position, lowest and highest active
// group, the marked flag.
constexpr size_t STATE_HEAD = 13;
// Values kept per group written by an exploration: its information byte and,
// with whole states, its positions.
constexpr size_t GROUP_VALUES = 5;
// The group-info bits that steer the matcher.
constexpr uint8_t CONTROL_BITS = ACTIVE | MATCHED_SOMETHING;

struct group_state {
    int64_t start;
    int64_t end;
    int64_t prev_start;
    int64_t prev_end;
    int64_t best_start;
    int64_t best_end;
    uint8_t info;
};

struct counter_undo {
    uint32_t place;
    int32_t old_value;
    uint32_t old_stamp;
};

// An exploration in progress that may be remembered when it ends: it began
// at a memory point with HEIGHT failure points on the stack, and it ends when
// one of those is popped.
struct memo_frame {
    regex_memo_record record;
    uint32_t state;
    uint32_t height;
};

// Storage of the matcher, reused by all the match attempts of one search.
struct match_workspace {
    int32_t *stack;  // failure points, in words
    size_t stack_size;
    size_t stack_capacity;
    size_t stack_limit;
    uint32_t depth;   // failure points on the stack
    uint32_t *marks;  // marks[k]: log size when failure point k was pushed
    size_t marks_capacity;
    counter_undo *log;
    size_t log_size;
    size_t log_capacity;
    uint32_t *stamps;     // per program byte: the failure point a counter was logged for
    group_state *groups;  // indexed 1 .. group_count
    uint32_t group_count;
    int64_t work_left;
    // The memory of explored states, used once work_left falls to work_check
    // (when the program has no back reference; else work_check is 0).
    int64_t work_check;
    bool memo_on;
    size_t memo_budget;
    regex_memo memo;
    memo_frame *frames;
    size_t frame_count;
    size_t frame_capacity;
    uint32_t *counters;  // program offsets of the interval counts
    uint32_t counter_count;
    // No loop drops its newest failure point, so one that could only fail at
    // once may be left out (see covered_by_newest). The newest one left out
    // stands for the newest failure point while nothing was pushed or popped
    // since (elided_depth and elided_pushes are the depth and pushes then).
    bool elide_failures;
    uint64_t pushes;  // failure points pushed so far
    bool elided_set;
    int32_t elided_place;
    int32_t elided_position;
    uint32_t elided_depth;
    uint64_t elided_pushes;
    bool whole_states;     // the states hold the group positions too
    unsigned char *state;  // the current state, built for the memory
    bool skipped;          // the current attempt failed a state at once
};

struct text_view {
    const unsigned char *text1;
    int64_t size1;
    const unsigned char *text2;
    int64_t size2;

    unsigned char at(int64_t i) const { return i < size1 ? text1[i] : text2[i - size1]; }
};

void workspace_free(match_workspace &ws)
{
    std::free(ws.stack);
    std::free(ws.marks);
    std::free(ws.log);
    std::free(ws.stamps);
    std::free(ws.groups);
    regex_memo_free(ws.memo);
    std::free(ws.frames);
    std::free(ws.counters);
    std::free(ws.state);
}

bool in_set(const unsigned char *set, unsigned c)
{
    return c < 8u * set[1] && (set[2 + c / 8] & (1u << (c % 8)));
}

// Whether the op_maybe_drop_try_jump at P becomes op_drop_try_jump: when the
// loop body's first character can never match where the loop's continuation
// must start.
bool loop_exit_dropped(const regex_t *pattern, const unsigned char *program, uint32_t end,
                       uint32_t p)
{
    uint32_t a = p + 3;
    for (;;) {
        if (a < end && (program[a] == op_group_open || program[a] == op_group_close))
            a += 3;
        else if (a < end && program[a] == op_dummy_try_jump)
            a += 6;
        else
            break;
    }
    const unsigned char *b = program + regex_jump_target(program, p) + 3;
    bool drop = false;
    if (a >= end) {
        drop = true;
    } else if (program[a] == op_literal ||
               (pattern->anchor_at_newlines && program[a] == op_line_end)) {
        unsigned c = program[a] == op_literal ? program[a + 2] : '\n';
        if (b[0] == op_literal)
            drop = b[2] != c;
        else if (b[0] == op_set)
            drop = !in_set(b, c);
        else if (b[0] == op_not_set)
            drop = in_set(b, c);
    } else if (program[a] == op_set) {
        const unsigned char *set = program + a;
        if (b[0] == op_literal) {
            drop = !in_set(set, b[2]);
        } else if (b[0] == op_not_set) {
            drop = true;
            for (unsigned i = 0; i < set[1]; i++)
                if (set[2 + i] & ~(i < b[1] ? b[2 + i] : 0))
                    drop = false;
        } else if (b[0] == op_set) {
            drop = true;
            for (unsigned i = 0; i < set[1] && i < b[1]; i++)
                if (set[2 + i] & b[2 + i])
                    drop = false;
        }
    }
    return drop;
}

// Finds the interval counts of the program, whether it has back references
// (work_check 0) or not (1), and whether no loop drops its newest failure
// point and no interval counts (elide_failures).
bool scan_program(match_workspace &ws, const regex_t *pattern)
{
    const unsigned char *program = pattern->program;
    uint32_t end = pattern->program_length;
    ws.work_check = 1;
    ws.elide_failures = true;
    uint32_t count = 0;
    for (uint32_t p = 0; p < end; p += regex_instruction_size(program, p)) {
        if (program[p] == op_backref)
            ws.work_check = 0;
        if (program[p] == op_drop_try_jump ||
            (program[p] == op_maybe_drop_try_jump && loop_exit_dropped(pattern, program, end, p)))
            ws.elide_failures = false;
        if (program[p] == op_count_try || program[p] == op_count_jump)
            count++;
    }
    // Interval counts are logged per failure point: they keep every point.
    if (count != 0)
        ws.elide_failures = false;
    ws.counters = static_cast<uint32_t *>(std::malloc((count + 1) * sizeof(uint32_t)));
    if (ws.counters == nullptr)
        return false;
    for (uint32_t p = 0; p < end; p += regex_instruction_size(program, p))
        if (program[p] == op_count_try || program[p] == op_count_jump)
            ws.counters[ws.counter_count++] = p + 3;
    return true;
}

bool workspace_init(match_workspace &ws, const regex_t *pattern, int64_t text_size)
{
    ws = {};
    ws.group_count = pattern->re_nsub < REGEX_MAX_GROUP ? pattern->re_nsub : REGEX_MAX_GROUP;
    ws.stack = static_cast<int32_t *>(std::malloc(5 * sizeof(int32_t)));
    ws.stack_capacity = 5;
    // At least the largest stack that doubling from 5 words reaches before
    // passing regex_max_failures x 19 words.
    size_t minimum = 5;
    while (minimum <= static_cast<size_t>(regex_max_failures > 0 ? regex_max_failures : 0) * 19)
        minimum *= 2;
    ws.stack_limit = minimum + STACK_WORDS_PER_BYTE * static_cast<size_t>(text_size);
    ws.groups = static_cast<group_state *>(std::malloc((ws.group_count + 1) * sizeof(group_state)));
    ws.work_left = WORK_BASE + WORK_PER_BYTE * text_size;
    if (ws.stack == nullptr || ws.groups == nullptr || !scan_program(ws, pattern))
        return false;
    if (ws.work_check != 0) {
        ws.work_check =
            ws.work_left - static_cast<int64_t>(regex_memo_work_per_byte) * (text_size + 1);
        if (ws.work_check < 0)
            ws.work_check = 0;
    }
    ws.memo_budget = MEMO_BYTES_BASE + MEMO_BYTES_PER_BYTE * static_cast<size_t>(text_size);
    regex_memo_init(ws.memo, STATE_HEAD + ws.group_count + 2 * ws.counter_count, ws.memo_budget);
    ws.state = static_cast<unsigned char *>(
        std::malloc(STATE_HEAD + 17 * ws.group_count + 2 * ws.counter_count));
    return ws.state != nullptr;
}

// Empty-match predicates: can the instructions match without consuming?

bool regex_group_matches_empty(const unsigned char *program, uint32_t *place, uint32_t end,
                               group_state *groups);

bool regex_op_matches_empty(const unsigned char *program, uint32_t *place, uint32_t end,
                            group_state *groups)
{
    uint32_t p = *place;
    if (regex_zero_width_op(program[p])) {
        *place = p + 1;
        return true;
    }
    switch (program[p]) {
    case op_group_open: {
        uint32_t g = program[p + 1];
        uint32_t q = p + 3;
        bool empty = regex_group_matches_empty(program, &q, end, groups);
        if ((groups[g].info & EMPTY_MASK) == EMPTY_UNKNOWN)
            groups[g].info = static_cast<uint8_t>((groups[g].info & ~EMPTY_MASK) | (empty ? 1 : 0));
        if (!empty)
            return false;
        *place = q;
        return true;
    }
    case op_jump:
        if (regex_get_number(program + p + 1) < 0)
            return false;
        *place = regex_jump_target(program, p);
        return true;
    case op_count_try:
        if (regex_get_number(program + p + 3) != 0 || regex_get_number(program + p + 1) < 0)
            return false;
        *place = regex_jump_target(program, p);
        return true;
    case op_backref:
        *place = p + 2;
        return (groups[program[p + 1]].info & EMPTY_MASK) != 0;
    default:
        return false;
    }
}

bool regex_alt_matches_empty(const unsigned char *program, uint32_t from, uint32_t to,
                             group_state *groups)
{
    uint32_t p = from;
    while (p < to) {
        if (program[p] == op_try_jump && regex_get_number(program + p + 1) >= 0)
            p = regex_jump_target(program, p);
        else if (!regex_op_matches_empty(program, &p, to, groups))
            return false;
    }
    return true;
}

bool preceded_by_exit_jump(const unsigned char *program, uint32_t target)
{
    return target >= 3 && program[target - 3] == op_alt_exit_jump;
}

// PLACE is just after an op_group_open; on success it moves past the close.
bool regex_group_matches_empty(const unsigned char *program, uint32_t *place, uint32_t end,
                               group_state *groups)
{
    uint32_t p = *place;
    while (p < end) {
        switch (program[p]) {
        case op_group_close:
            *place = p + 3;
            return true;
        case op_try_jump: {
            if (regex_get_number(program + p + 1) < 0) {
                p += 3;
                break;
            }
            uint32_t target = regex_jump_target(program, p);
            if (!preceded_by_exit_jump(program, target)) {
                // An optional item or a loop, not a series of alternatives.
                p = target;
                break;
            }
            // Every alternative but the last ends with an exit jump.
            while (preceded_by_exit_jump(program, target)) {
                if (!regex_alt_matches_empty(program, p + 3, target - 3, groups))
                    return false;
                p = target;
                if (p >= end || program[p] != op_try_jump ||
                    regex_get_number(program + p + 1) < 0 ||
                    !preceded_by_exit_jump(program, regex_jump_target(program, p)))
                    break;
                target = regex_jump_target(program, p);
            }
            int length = regex_get_number(program + p - 2);
            if (length < 0 || !regex_alt_matches_empty(program, p, p + length, groups))
                return false;
            p += length;
            break;
        }
        default:
            if (!regex_op_matches_empty(program, &p, end, groups))
                return false;
        }
    }
    return false;
}

// Makes *ITEMS hold at least NEEDED entries, doubling its *CAPACITY (from
// FIRST); false when the heap is exhausted.
template <typename T>
bool room_for(T **items, size_t needed, size_t *capacity, size_t first)
{
    if (needed <= *capacity)
        return true;
    size_t grown_capacity = *capacity ? 2 * *capacity : first;
    void *grown = std::realloc(*items, grown_capacity * sizeof(T));
    if (grown == nullptr)
        return false;
    *items = static_cast<T *>(grown);
    *capacity = grown_capacity;
    return true;
}

bool ensure_stack(match_workspace &ws, size_t words)
{
    size_t needed = ws.stack_size + words;
    if (needed <= ws.stack_capacity)
        return true;
    if (needed > ws.stack_limit)
        return false;
    size_t capacity =
        2 * ws.stack_capacity < ws.stack_limit ? 2 * ws.stack_capacity : ws.stack_limit;
    if (capacity < needed)
        capacity = needed;
    void *grown = std::realloc(ws.stack, capacity * sizeof(int32_t));
    if (grown == nullptr)
        return false;
    ws.stack = static_cast<int32_t *>(grown);
    ws.stack_capacity = capacity;
    return true;
}

// The matcher's registers of one match attempt.
struct match_state {
    regex_t *pattern;
    unsigned char *program;
    uint32_t end;  // program end
    const text_view *text;
    match_workspace *ws;
    int64_t lowest;
    int64_t highest;
    bool groups_marked;
};

bool push_failure(match_state &ms, int64_t place, int64_t position)
{
    match_workspace &ws = *ms.ws;
    int64_t count = ms.lowest <= ms.highest ? ms.highest - ms.lowest + 1 : 0;
    if (!ensure_stack(ws, static_cast<size_t>(3 * count + 4)))
        return false;
    if (!room_for(&ws.marks, ws.depth + 2, &ws.marks_capacity, 64))
        return false;
    int32_t *top = ws.stack + ws.stack_size;
    for (int64_t g = ms.lowest; g <= ms.highest; ++g) {
        *top++ = static_cast<int32_t>(ws.groups[g].start);
        *top++ = static_cast<int32_t>(ws.groups[g].end);
        *top++ = ws.groups[g].info;
    }
    *top++ = static_cast<int32_t>(ms.lowest);
    *top++ = static_cast<int32_t>(ms.highest);
    *top++ = static_cast<int32_t>(place);
    *top++ = static_cast<int32_t>(position);
    ws.stack_size = static_cast<size_t>(top - ws.stack);
    ws.marks[++ws.depth] = static_cast<uint32_t>(ws.log_size);
    ws.pushes++;
    return true;
}

// Whether a failure point pushed now may be left out because popping it
// could only be followed at once by popping the newest one, which restores
// every group this one would: no loop drops its newest failure point, and
// the new one is a dummy (no place) or could only fail (see useless_failure).
// Not while the memory of explored states is in use: its explorations are
// told apart by the height of the stack.
bool covered_by_newest(const match_state &ms)
{
    const match_workspace &ws = *ms.ws;
    if (!ws.elide_failures || ws.memo_on || ws.depth == 0)
        return false;
    return ms.lowest > ms.highest ||
           (ms.lowest >= ws.stack[ws.stack_size - 4] && ms.highest <= ws.stack[ws.stack_size - 3]);
}

// Leaves out the failure point (PLACE, POSITION) that covered_by_newest
// allowed: it stays the newest as far as tests of the newest one go.
void elide_failure(match_workspace &ws, int64_t place, int64_t position)
{
    ws.elided_set = true;
    ws.elided_place = static_cast<int32_t>(place);
    ws.elided_position = static_cast<int32_t>(position);
    ws.elided_depth = ws.depth;
    ws.elided_pushes = ws.pushes;
}

// Whether a failure point resuming at TARGET with the text position D could
// only fail once popped (the instruction there needs a byte at D that the
// text does not have) and may be left out (covered_by_newest). A loop over
// alternatives then keeps only the failure points it may resume from,
// however long the text.
bool useless_failure(const match_state &ms, uint32_t target, int64_t d, int64_t stop)
{
    if (target >= ms.end || !covered_by_newest(ms))
        return false;
    const unsigned char *at = ms.program + target;
    if (!(at[0] == op_literal && at[1] > 0) && at[0] != op_set && at[0] != op_not_set)
        return false;
    if (d == stop)
        return true;
    unsigned char c = ms.text->at(d);
    if (ms.pattern->case_fold_table != nullptr)
        c = ms.pattern->case_fold_table[c];
    if (at[0] == op_literal)
        return c != at[2];
    return in_set(at, c) != (at[0] == op_set);
}

// Pops the newest failure point into the registers and puts back the counters.
void pop_failure(match_state &ms, int64_t *place, int64_t *position)
{
    match_workspace &ws = *ms.ws;
    *position = ws.stack[--ws.stack_size];
    *place = ws.stack[--ws.stack_size];
    ms.highest = ws.stack[--ws.stack_size];
    ms.lowest = ws.stack[--ws.stack_size];
    for (int64_t g = ms.highest; g >= ms.lowest; g--) {
        ws.groups[g].info = static_cast<uint8_t>(ws.stack[--ws.stack_size]);
        ws.groups[g].end = ws.stack[--ws.stack_size];
        ws.groups[g].start = ws.stack[--ws.stack_size];
    }
    uint32_t mark = ws.marks[ws.depth--];
    while (ws.log_size > mark) {
        const counter_undo &undo = ws.log[--ws.log_size];
        regex_put_number(ms.program + undo.place, undo.old_value);
        ws.stamps[undo.place] = undo.old_stamp;
    }
    ms.groups_marked = false;
}

// The memory of explored states.

// Notes that the groups LOWEST .. HIGHEST were written by the explorations
// in progress.
void note_written(match_workspace &ws, int64_t lowest, int64_t highest)
{
    if (ws.frame_count == 0 || lowest > highest)
        return;
    regex_memo_record &r = ws.frames[ws.frame_count - 1].record;
    if (lowest < r.lowest_written)
        r.lowest_written = static_cast<uint16_t>(lowest);
    if (highest > r.highest_written)
        r.highest_written = static_cast<uint16_t>(highest);
}

// Ends the newest exploration in progress, keeping the values of the groups
// it wrote when REMEMBER; its writes belong to the one around it too.
void end_frame(match_workspace &ws, bool remember)
{
    memo_frame &f = ws.frames[--ws.frame_count];
    regex_memo_record &r = f.record;
    if (remember) {
        size_t per_group = ws.whole_states ? GROUP_VALUES : 1;
        size_t count = r.lowest_written <= r.highest_written
                           ? per_group * (r.highest_written - r.lowest_written + 1u)
                           : 0;
        r.values = regex_memo_reserve(ws.memo, count);
        if (r.values != UINT32_MAX) {
            int32_t *v = ws.memo.values + r.values;
            for (uint32_t index = r.lowest_written; index <= r.highest_written; index++) {
                const group_state &group = ws.groups[index];
                *v++ = group.info;
                if (!ws.whole_states)
                    continue;
                *v++ = static_cast<int32_t>(group.start);
                *v++ = static_cast<int32_t>(group.end);
                *v++ = static_cast<int32_t>(group.prev_start);
                *v++ = static_cast<int32_t>(group.prev_end);
            }
            r.flags |= REGEX_MEMO_DONE;
            ws.memo.records[f.state] = r;
        }
    }
    note_written(ws, r.lowest_written, r.highest_written);
}

// Explorations that began with failure point DEPTH (or more) on the stack
// see it go: popping it ends them; dropping it makes them depend on what
// lies outside them, so they are not remembered.
void end_frames(match_workspace &ws, uint32_t depth, bool remember)
{
    while (ws.frame_count > 0 && ws.frames[ws.frame_count - 1].height >= depth)
        end_frame(ws, remember);
}

// Whether the newest failure point has PLACE and POSITION.
// The place and position of the newest failure point, a left-out one
// included; false when there is none.
bool newest_failure(const match_workspace &ws, int32_t *place, int32_t *position)
{
    if (ws.elided_set && ws.elided_depth == ws.depth && ws.elided_pushes == ws.pushes) {
        *place = ws.elided_place;
        *position = ws.elided_position;
        return true;
    }
    if (ws.depth == 0)
        return false;
    *place = ws.stack[ws.stack_size - 2];
    *position = ws.stack[ws.stack_size - 1];
    return true;
}

bool top_is(const match_workspace &ws, int32_t place, int32_t position)
{
    int32_t top_place;
    int32_t top_position;
    return newest_failure(ws, &top_place, &top_position) && top_place == place &&
           top_position == position;
}

// Records in the explorations that began at the current height what they
// see of the older failure points: whether there are any (REGEX_MEMO_SAW_SOME
// in WHAT) or the newest (REGEX_MEMO_SAW_TOP).
void note_seen(match_workspace &ws, uint8_t what)
{
    uint8_t seen = ws.depth == 0 ? REGEX_MEMO_SAW_NONE : what;
    for (size_t i = ws.frame_count; i > 0 && ws.frames[i - 1].height == ws.depth; i--) {
        regex_memo_record &r = ws.frames[i - 1].record;
        r.flags |= seen;
        if (seen == REGEX_MEMO_SAW_TOP)
            newest_failure(ws, &r.top_place, &r.top_position);
    }
}

void put_state(unsigned char *&at, const void *value, size_t size)
{
    std::memcpy(at, value, size);
    at += size;
}

// Interns the matcher's state at PLACE and D.
uint32_t state_number(match_state &ms, uint32_t place, int64_t d)
{
    match_workspace &ws = *ms.ws;
    unsigned char *at = ws.state;
    int32_t head[3] = {static_cast<int32_t>(place), static_cast<int32_t>(d),
                       static_cast<int32_t>(ms.lowest << 16 | ms.highest)};
    put_state(at, head, 12);
    *at++ = ms.groups_marked;
    uint8_t mask = ws.whole_states ? 0xff : CONTROL_BITS;
    for (uint32_t index = 1; index <= ws.group_count; index++)
        *at++ = ws.groups[index].info & mask;
    for (uint32_t i = 0; i < ws.counter_count; i++)
        put_state(at, ms.program + ws.counters[i], 2);
    for (uint32_t index = 1; ws.whole_states && index <= ws.group_count; index++) {
        const group_state &group = ws.groups[index];
        int32_t values[4] = {static_cast<int32_t>(group.start), static_cast<int32_t>(group.end),
                             static_cast<int32_t>(group.prev_start),
                             static_cast<int32_t>(group.prev_end)};
        put_state(at, values, sizeof values);
    }
    return regex_memo_intern(ws.memo, ws.state);
}

// At a place that pushes a failure point: true when the state's exploration
// ended before without a better match and saw the older failure points as
// they are now; it then fails at once, leaving the groups as it did.
// Otherwise its exploration starts.
bool explored_before(match_state &ms, uint32_t place, int64_t d)
{
    match_workspace &ws = *ms.ws;
    uint32_t number = state_number(ms, place, d);
    if (number == REGEX_MEMO_NONE)
        return false;
    const regex_memo_record &r = ws.memo.records[number];
    if ((r.flags & REGEX_MEMO_DONE) && !((r.flags & REGEX_MEMO_SAW_SOME) && ws.depth == 0) &&
        !((r.flags & REGEX_MEMO_SAW_NONE) && ws.depth > 0) &&
        (!(r.flags & REGEX_MEMO_SAW_TOP) || top_is(ws, r.top_place, r.top_position))) {
        const int32_t *v = ws.memo.values + r.values;
        for (uint32_t index = r.lowest_written; index <= r.highest_written; index++) {
            group_state &group = ws.groups[index];
            group.info = static_cast<uint8_t>(*v++);
            if (!ws.whole_states)
                continue;
            group.start = v[0];
            group.end = v[1];
            group.prev_start = v[2];
            group.prev_end = v[3];
            v += GROUP_VALUES - 1;
        }
        note_written(ws, r.lowest_written, r.highest_written);
        if (r.flags & REGEX_MEMO_SAW_TOP)
            note_seen(ws, REGEX_MEMO_SAW_TOP);
        else if (r.flags & (REGEX_MEMO_SAW_SOME | REGEX_MEMO_SAW_NONE))
            note_seen(ws, REGEX_MEMO_SAW_SOME);
        ws.skipped = true;
        return true;
    }
    if (!room_for(&ws.frames, ws.frame_count + 1, &ws.frame_capacity, 64))
        return false;
    ws.frames[ws.frame_count++] = {{0, 0, 0, UINT16_MAX, 0, 0}, number, ws.depth};
    return false;
}

// Discards the newest failure point; its log entries pass to the one below.
void drop_failure(match_state &ms)
{
    match_workspace &ws = *ms.ws;
    end_frames(ws, ws.depth, false);
    if (ws.depth == 0)
        return;
    int64_t lowest = ws.stack[ws.stack_size - 4];
    int64_t highest = ws.stack[ws.stack_size - 3];
    int64_t count = lowest <= highest ? highest - lowest + 1 : 0;
    ws.stack_size -= static_cast<size_t>(3 * count + 4);
    uint32_t mark = ws.marks[ws.depth--];
    uint32_t below = ws.depth;
    size_t kept = below == 0 ? 0 : mark;
    for (size_t i = below == 0 ? 0 : mark; i < ws.log_size; i++) {
        counter_undo undo = ws.log[i];
        ws.stamps[undo.place] = below;
        if (below != 0 && undo.old_stamp != below)
            ws.log[kept++] = undo;
    }
    ws.log_size = kept;
}

// Stores VALUE in the counter at PLACE, logging the old value when needed.
bool store_counter(match_state &ms, uint32_t place, int value)
{
    match_workspace &ws = *ms.ws;
    int old = regex_get_number(ms.program + place);
    if (old == value)
        return true;
    if (ws.depth > 0) {
        if (ws.stamps == nullptr) {
            ws.stamps = static_cast<uint32_t *>(std::calloc(ms.end, sizeof(uint32_t)));
            if (ws.stamps == nullptr)
                return false;
        }
        if (ws.stamps[place] != ws.depth) {
            if (!room_for(&ws.log, ws.log_size + 1, &ws.log_capacity, 16))
                return false;
            ws.log[ws.log_size++] = {place, old, ws.stamps[place]};
            ws.stamps[place] = ws.depth;
        }
    }
    regex_put_number(ms.program + place, value);
    return true;
}

void mark_groups_matched(match_state &ms)
{
    if (ms.groups_marked)
        return;
    ms.groups_marked = true;
    for (int64_t g = ms.lowest; g <= ms.highest; ++g)
        ms.ws->groups[g].info |= MATCHED_SOMETHING | EVER_MATCHED;
    note_written(*ms.ws, ms.lowest, ms.highest);
}

bool is_word(const match_state &ms, int64_t i)
{
    return regex_word_table[ms.text->at(i)] != 0;
}

// Decides at its first execution whether a loop end may drop its failure
// point: when the loop body can never start where the continuation must.
void rewrite_maybe_drop(match_state &ms, uint32_t p)
{
    ms.program[p] =
        loop_exit_dropped(ms.pattern, ms.program, ms.end, p) ? op_drop_try_jump : op_jump;
}

// A back jump at JUMP to the head of a loop (a star loop's op_try_jump, or an
// interval's op_count_try once its lower bound is met) whose newest failure
// point is the loop's own exit, taken at this very position: the pass matched
// nothing, and running it again would repeat it for ever. A newest failure
// point that resumes at this very back jump and position (the exit of an
// interval that ends the loop body) stands for the same continuation: the
// back jump is taken from there instead.
bool empty_pass(match_state &ms, uint32_t jump, uint32_t head, int64_t d)
{
    match_workspace &ws = *ms.ws;
    if (ms.program[head] != op_try_jump && ms.program[head] != op_count_try)
        return false;
    int32_t place = static_cast<int32_t>(regex_jump_target(ms.program, head));
    int32_t position = static_cast<int32_t>(d);
    note_seen(ws, REGEX_MEMO_SAW_TOP);
    return top_is(ws, place, position) || top_is(ws, static_cast<int32_t>(jump), position);
}

// After a pass of group N that matched nothing, whether the instruction at Q
// ends the loop around the group: a back jump to a star loop's op_try_jump
// directly followed by the group, or the op_count_jump of an interval with no
// upper bound whose lower bound is met (its op_count_try, directly followed
// by the group, is down to 0). *EXIT is then the place after the loop.
bool ends_loop(const unsigned char *program, uint32_t end, uint32_t q, uint32_t n, uint32_t *exit)
{
    if (q >= end)
        return false;
    unsigned char op = program[q];
    if ((op != op_count_jump && op != op_drop_try_jump && op != op_maybe_drop_try_jump &&
         op != op_jump && op != op_dummy_try_jump) ||
        regex_get_number(program + q + 1) >= 0)
        return false;
    uint32_t head = regex_jump_target(program, q);
    if (op == op_count_jump) {
        // The interval's two op_set_count instructions stand before its op_count_try.
        if (head < 10 || head + 6 >= end || program[head] != op_count_try ||
            program[head + 5] != op_group_open || program[head + 6] != n ||
            regex_get_number(program + head + 3) != 0 || program[head - 5] != op_set_count ||
            regex_jump_target(program, head - 5) != head + 3 ||
            program[head - 10] != op_set_count || regex_jump_target(program, head - 10) != q + 3 ||
            regex_get_number(program + head - 7) != REGEX_MAX_REPEAT - 1)
            return false;
    } else if (head + 4 >= end || program[head] != op_try_jump ||
               program[head + 3] != op_group_open || program[head + 4] != n) {
        return false;
    }
    *exit = regex_jump_target(program, head);
    return true;
}

// Whether the instruction at PLACE is the back jump of a loop.
bool is_loop_back_jump(const unsigned char *program, uint32_t place)
{
    unsigned char op = program[place];
    if (op != op_count_jump && op != op_maybe_drop_try_jump && op != op_drop_try_jump &&
        op != op_jump)
        return false;
    if (regex_get_number(program + place + 1) >= 0)
        return false;
    unsigned char head = program[regex_jump_target(program, place)];
    return op == op_count_jump ? head == op_count_try : head == op_try_jump;
}

// Fills the caller's registers after a match from START to D.
int report_match(match_state &ms, match_registers *regs, int64_t start, int64_t d)
{
    regex_t *pattern = ms.pattern;
    if (regs != nullptr && !pattern->report_no_groups) {
        uint64_t needed = static_cast<uint64_t>(pattern->re_nsub) + 2;
        if (pattern->register_policy == REGEX_REGISTERS_ALLOCATE) {
            uint64_t count = needed > 30 ? needed : 30;
            if (count > UINT32_MAX / sizeof(int32_t))
                return -2;
            regs->starts = static_cast<int32_t *>(std::malloc(count * sizeof(int32_t)));
            regs->ends = static_cast<int32_t *>(std::malloc(count * sizeof(int32_t)));
            if (regs->starts == nullptr || regs->ends == nullptr) {
                std::free(regs->starts);
                std::free(regs->ends);
                regs->starts = regs->ends = nullptr;
                regs->count = 0;
                return -2;
            }
            regs->count = static_cast<uint32_t>(count);
            pattern->register_policy = REGEX_REGISTERS_REALLOCATE;
        } else if (pattern->register_policy == REGEX_REGISTERS_REALLOCATE && regs->count < needed) {
            if (needed > UINT32_MAX / sizeof(int32_t))
                return -2;
            void *starts = std::realloc(regs->starts, needed * sizeof(int32_t));
            if (starts == nullptr)
                return -2;
            regs->starts = static_cast<int32_t *>(starts);
            void *ends = std::realloc(regs->ends, needed * sizeof(int32_t));
            if (ends == nullptr)
                return -2;
            regs->ends = static_cast<int32_t *>(ends);
            regs->count = static_cast<uint32_t>(needed);
        }
        if (regs->count > 0) {
            regs->starts[0] = static_cast<int32_t>(start);
            regs->ends[0] = static_cast<int32_t>(d);
            uint64_t reported = regs->count < needed - 1 ? regs->count : needed - 1;
            for (uint64_t i = 1; i < regs->count; i++) {
                const group_state *g =
                    i < reported && i <= ms.ws->group_count ? &ms.ws->groups[i] : nullptr;
                bool set = g != nullptr && g->start != UNSET && g->end != UNSET;
                regs->starts[i] = set ? static_cast<int32_t>(g->start) : -1;
                regs->ends[i] = set ? static_cast<int32_t>(g->end) : -1;
            }
        }
    }
    return static_cast<int>(d - start);
}

// One match attempt at START. With TARGET not -1, the match ending there is
// known to be the answer and the first path reaching it is taken.
int match_attempt(regex_t *pattern, const text_view &text, int64_t start, match_registers *regs,
                  int64_t stop, match_workspace &ws, int64_t target)
{
    match_state ms = {
        pattern, pattern->program, pattern->program_length, &text, &ws, NO_LOWEST, NO_HIGHEST,
        false};
    const unsigned char *table = pattern->case_fold_table;
    unsigned char *program = ms.program;
    for (uint32_t g = 1; g <= ws.group_count; ++g)
        ws.groups[g] = {UNSET, UNSET, UNSET, UNSET, UNSET, UNSET, EMPTY_UNKNOWN};
    for (size_t i = 0; i < ws.log_size; i++)
        ws.stamps[ws.log[i].place] = 0;
    ws.log_size = 0;
    ws.stack_size = 0;
    ws.depth = 0;
    ws.elided_set = false;
    ws.frame_count = 0;
    ws.skipped = false;
    bool best_set = false;
    int64_t best_end = 0;
    int64_t d = start;
    uint32_t p = 0;
    for (;;) {
        if (--ws.work_left <= ws.work_check) {
            if (ws.work_left < 0)
                return -2;
            ws.memo_on = ws.work_check > 0;
            ws.work_check = 0;
        }
        if (p >= ms.end) {
            if (d != stop && d != target) {
                note_seen(ws, REGEX_MEMO_SAW_SOME);
                if (ws.depth > 0) {
                    if (!best_set || d > best_end) {
                        best_set = true;
                        best_end = d;
                        for (uint32_t g = 1; g <= ws.group_count; ++g) {
                            ws.groups[g].best_start = ws.groups[g].start;
                            ws.groups[g].best_end = ws.groups[g].end;
                        }
                    }
                    goto fail;
                }
                if (best_set && d <= best_end) {
                    d = best_end;
                    for (uint32_t g = 1; g <= ws.group_count; ++g) {
                        ws.groups[g].start = ws.groups[g].best_start;
                        ws.groups[g].end = ws.groups[g].best_end;
                    }
                }
            }
            return report_match(ms, regs, start, d);
        }
        switch (program[p]) {
        case op_nop:
            p += 1;
            continue;
        case op_accept:
            return report_match(ms, regs, start, d);
        case op_literal: {
            unsigned count = program[p + 1];
            for (unsigned i = 0; i < count; i++) {
                if (d == stop)
                    goto fail;
                unsigned char c = text.at(d);
                if ((table ? table[c] : c) != program[p + 2 + i])
                    goto fail;
                d++;
                mark_groups_matched(ms);
            }
            p += 2 + count;
            continue;
        }
        case op_any: {
            if (d == stop)
                goto fail;
            unsigned char c = text.at(d);
            if (table)
                c = table[c];
            if ((c == '\n' && !(pattern->syntax & SYNTAX_DOT_NEWLINE)) ||
                (c == 0 && (pattern->syntax & SYNTAX_DOT_NOT_NUL)))
                goto fail;
            d++;
            mark_groups_matched(ms);
            p += 1;
            continue;
        }
        case op_set:
        case op_not_set: {
            if (d == stop)
                goto fail;
            unsigned char c = text.at(d);
            if (table)
                c = table[c];
            if (in_set(program + p, c) != (program[p] == op_set))
                goto fail;
            d++;
            mark_groups_matched(ms);
            p += 2 + program[p + 1];
            continue;
        }
        case op_group_open: {
            group_state &g = ws.groups[program[p + 1]];
            if ((g.info & EMPTY_MASK) == EMPTY_UNKNOWN) {
                uint32_t q = p + 3;
                bool empty = regex_group_matches_empty(program, &q, ms.end, ws.groups);
                g.info = static_cast<uint8_t>((g.info & ~EMPTY_MASK) | (empty ? 1 : 0));
                // The groups inside may have learnt whether they can be empty too.
                note_written(ws, program[p + 1], program[p + 1] + program[p + 2]);
            }
            if ((g.info & EMPTY_MASK) && g.start == UNSET)
                g.prev_start = d;
            else
                g.prev_start = g.start;
            g.start = d;
            g.info = static_cast<uint8_t>((g.info | ACTIVE) & ~MATCHED_SOMETHING);
            ms.groups_marked = false;
            ms.highest = program[p + 1];
            if (ms.lowest == NO_LOWEST)
                ms.lowest = program[p + 1];
            note_written(ws, program[p + 1], program[p + 1]);
            p += 3;
            continue;
        }
        case op_group_close: {
            uint32_t n = program[p + 1];
            group_state &g = ws.groups[n];
            if ((g.info & EMPTY_MASK) && g.end == UNSET)
                g.prev_end = d;
            else
                g.prev_end = g.end;
            g.end = d;
            g.info = static_cast<uint8_t>(g.info & ~ACTIVE);
            ms.groups_marked = false;
            note_written(ws, n, n);
            if (ms.lowest == ms.highest) {
                ms.lowest = NO_LOWEST;
                ms.highest = NO_HIGHEST;
            } else {
                int64_t r = static_cast<int64_t>(n) - 1;
                while (r > 0 && !(ws.groups[r].info & ACTIVE))
                    r--;
                if (r == 0) {
                    ms.lowest = NO_LOWEST;
                    ms.highest = NO_HIGHEST;
                } else {
                    ms.highest = r;
                }
            }
            uint32_t q = p + 3;
            bool empty_group = p >= 3 && program[p - 3] == op_group_open && program[p - 2] == n;
            uint32_t exit;
            if ((!(g.info & MATCHED_SOMETHING) || empty_group) &&
                ends_loop(program, ms.end, q, n, &exit)) {
                if (g.info & EVER_MATCHED) {
                    g.info = static_cast<uint8_t>(g.info & ~EVER_MATCHED);
                    uint32_t last = n + program[p + 2];
                    if (last > ws.group_count)
                        last = ws.group_count;
                    for (uint32_t r = n; r <= last; r++) {
                        group_state &inner = ws.groups[r];
                        inner.start = inner.prev_start;
                        if (inner.prev_end >= inner.start)
                            inner.end = inner.prev_end;
                    }
                    note_written(ws, n, last);
                }
                // An exit onto the back jump of an enclosing loop would only
                // start another pass of that loop from where this one began.
                if (!(exit < ms.end && is_loop_back_jump(program, exit)) &&
                    !push_failure(ms, exit, d))
                    return -2;
                goto fail;
            }
            p = q;
            continue;
        }
        case op_backref: {
            uint32_t n = program[p + 1];
            if (n > ws.group_count)
                goto fail;
            int64_t from = ws.groups[n].start;
            int64_t to = ws.groups[n].end;
            if (from == UNSET || to == UNSET || to < from)
                goto fail;
            for (int64_t i = from; i < to; i++) {
                if (d == stop)
                    goto fail;
                unsigned char a = text.at(i);
                unsigned char b = text.at(d);
                if (table ? table[a] != table[b] : a != b)
                    goto fail;
                d++;
                mark_groups_matched(ms);
            }
            p += 2;
            continue;
        }
        case op_line_start:
            if (d == 0 ? pattern->text_not_line_start
                       : !(text.at(d - 1) == '\n' && pattern->anchor_at_newlines))
                goto fail;
            p += 1;
            continue;
        case op_line_end:
            if (d == stop ? pattern->text_not_line_end
                          : !(text.at(d) == '\n' && pattern->anchor_at_newlines))
                goto fail;
            p += 1;
            continue;
        case op_text_start:
            if (d != 0)
                goto fail;
            p += 1;
            continue;
        case op_text_end:
            if (d != stop)
                goto fail;
            p += 1;
            continue;
        case op_maybe_drop_try_jump:
            rewrite_maybe_drop(ms, p);
            continue;
        case op_jump:
        case op_drop_try_jump: {
            uint32_t target = regex_jump_target(program, p);
            if (regex_get_number(program + p + 1) < 0 && empty_pass(ms, p, target, d))
                goto fail;
            if (program[p] == op_drop_try_jump)
                drop_failure(ms);
            p = target;
            continue;
        }
        case op_alt_exit_jump:
            p = regex_jump_target(program, p);
            continue;
        case op_count_try:
            if (ws.memo_on && explored_before(ms, p, d))
                goto fail;
            if (regex_get_number(program + p + 3) > 0) {
                if (!store_counter(ms, p + 3, regex_get_number(program + p + 3) - 1))
                    return -2;
                p += 5;
                continue;
            }
            if (!store_counter(ms, p + 3, 0))
                return -2;
            goto try_jump;
        case op_try_jump:
            if (ws.memo_on && explored_before(ms, p, d))
                goto fail;
        try_jump : {
            uint32_t next = p + 3;
            uint32_t look = next;
            while (look < ms.end && program[look] == op_nop)
                look++;
            if (look + 2 < ms.end && program[look] == op_group_open) {
                int64_t g = program[look + 1];
                ms.highest = g + program[look + 2];
                if (ms.highest > ws.group_count)
                    ms.highest = ws.group_count;
                if (ms.lowest == NO_LOWEST)
                    ms.lowest = g;
                ms.groups_marked = false;
            }
            uint32_t resume = regex_jump_target(program, p);
            if (useless_failure(ms, resume, d, stop))
                elide_failure(ws, resume, d);
            else if (!push_failure(ms, resume, d))
                return -2;
            p = next;
            continue;
        }
        case op_try_jump_keep_pos:
            if (ws.memo_on && explored_before(ms, p, d))
                goto fail;
            if (!push_failure(ms, regex_jump_target(program, p), UNSET))
                return -2;
            p += 3;
            continue;
        case op_dummy_try_jump:
            if (covered_by_newest(ms))
                elide_failure(ws, UNSET, UNSET);
            else if (!push_failure(ms, UNSET, UNSET))
                return -2;
            p = regex_jump_target(program, p);
            continue;
        case op_push_dummy_try:
            if (covered_by_newest(ms))
                elide_failure(ws, UNSET, UNSET);
            else if (!push_failure(ms, UNSET, UNSET))
                return -2;
            p += 1;
            continue;
        case op_count_jump: {
            int count = regex_get_number(program + p + 3);
            if (count != 0) {
                uint32_t target = regex_jump_target(program, p);
                if (empty_pass(ms, p, target, d))
                    goto fail;
                if (!store_counter(ms, p + 3, count - 1))
                    return -2;
                p = target;
            } else {
                p += 5;
            }
            continue;
        }
        case op_set_count:
            if (!store_counter(ms, regex_jump_target(program, p),
                               regex_get_number(program + p + 3)))
                return -2;
            p += 5;
            continue;
        case op_word_char:
        case op_not_word_char:
            if (d == stop || is_word(ms, d) != (program[p] == op_word_char))
                goto fail;
            d++;
            mark_groups_matched(ms);
            p += 1;
            continue;
        case op_word_start:
            if (d == stop || !is_word(ms, d) || (d != 0 && is_word(ms, d - 1)))
                goto fail;
            p += 1;
            continue;
        case op_word_end:
            if (d == 0 || !is_word(ms, d - 1) || (d != stop && is_word(ms, d)))
                goto fail;
            p += 1;
            continue;
        case op_word_boundary:
        case op_not_word_boundary: {
            bool boundary = d == 0 || d == stop || is_word(ms, d - 1) != is_word(ms, d);
            if (boundary != (program[p] == op_word_boundary))
                goto fail;
            p += 1;
            continue;
        }
        default:
            goto fail;
        }
    fail:
        for (;;) {
            if (ws.depth == 0) {
                if (!best_set) {
                    end_frames(ws, 0, true);
                    return -1;
                }
                d = best_end;
                for (uint32_t g = 1; g <= ws.group_count; ++g) {
                    ws.groups[g].start = ws.groups[g].best_start;
                    ws.groups[g].end = ws.groups[g].best_end;
                }
                return report_match(ms, regs, start, d);
            }
            int64_t place;
            int64_t position;
            end_frames(ws, ws.depth, true);
            pop_failure(ms, &place, &position);
            // A place at a loop's back jump (the exit of an interval that ends
            // the loop body) goes on with the loop; a pass that matched nothing
            // is stopped at the back jump.
            if (place == UNSET)
                continue;
            p = static_cast<uint32_t>(place);
            if (position != UNSET)
                d = position;
            break;
        }
    }
}

// A match attempt at START. When the memory of explored states failed some
// state at once, the groups it reports may differ from those of a full run
// (an exploration's leftovers may be seen later); the same match is then
// found again remembering whole states, group positions included, which
// reports the groups of the first path to the match end as a full run does.
int match_at(regex_t *pattern, const text_view &text, int64_t start, match_registers *regs,
             int64_t stop, match_workspace &ws)
{
    int length = match_attempt(pattern, text, start, regs, stop, ws, -1);
    if (length < 0 || !ws.skipped || regs == nullptr || pattern->report_no_groups ||
        ws.group_count == 0)
        return length;
    regex_memo_free(ws.memo);
    regex_memo_init(ws.memo, STATE_HEAD + 17 * ws.group_count + 2 * ws.counter_count,
                    ws.memo_budget);
    ws.whole_states = true;
    return match_attempt(pattern, text, start, regs, stop, ws, start + length);
}

// Puts the text into its two segments; false when the sizes are unusable.
bool make_text_view(text_view &text, const char *text1, int size1, const char *text2, int size2)
{
    if (size1 < 0 || size2 < 0)
        return false;
    if (size2 == 0 && text1 != nullptr) {
        text2 = text1;
        size2 = size1;
        size1 = 0;
    }
    text = {reinterpret_cast<const unsigned char *>(text1), size1,
            reinterpret_cast<const unsigned char *>(text2), size2};
    return true;
}

}  // namespace

int regex_match_internal(regex_t *pattern, const char *text1, int size1, const char *text2,
                         int size2, int position, match_registers *registers, int stop)
{
    text_view text;
    if (!make_text_view(text, text1, size1, text2, size2))
        return -1;
    int64_t total = text.size1 + text.size2;
    if (position < 0 || position > total || stop < position || stop > total)
        return -1;
    match_workspace ws;
    int result = -2;
    if (workspace_init(ws, pattern, total))
        result = match_at(pattern, text, position, registers, stop, ws);
    workspace_free(ws);
    return result;
}

int regex_search_internal(regex_t *pattern, const char *text1, int size1, const char *text2,
                          int size2, int start, int range, match_registers *registers, int stop)
{
    text_view text;
    if (!make_text_view(text, text1, size1, text2, size2))
        return -1;
    int64_t total = text.size1 + text.size2;
    if (start < 0 || start > total || stop < 0 || stop > total)
        return -1;
    int64_t position = start;
    int64_t left = range;
    if (position + left < 0)
        left = -position;
    else if (position + left > total)
        left = total - position;
    const unsigned char *program = pattern->program;
    if (pattern->program_length > 0 && left > 0 &&
        (program[0] == op_text_start ||
         (program[0] == op_line_start && !pattern->anchor_at_newlines))) {
        if (position > 0)
            return -1;
        left = 1;
    }
    if (pattern->fastmap != nullptr && !pattern->fastmap_current &&
        regex_fastmap_internal(pattern) == -2)
        return -2;
    const char *fastmap = pattern->fastmap;
    const unsigned char *table = pattern->case_fold_table;
    match_workspace ws;
    if (!workspace_init(ws, pattern, total)) {
        workspace_free(ws);
        return -2;
    }
    // The positions where a match can begin, as far as one backward pass over
    // the text can tell.
    int64_t lowest = left < 0 ? position + left : position;
    unsigned char *starts = nullptr;
    if (lowest <= stop) {
        starts = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(stop - lowest + 1)));
        if (starts != nullptr && !regex_match_starts(pattern, text.text1, text.size1, text.text2,
                                                     lowest, stop, starts)) {
            std::free(starts);
            starts = nullptr;
        }
    }
    int result = -1;
    for (;;) {
        bool skip = false;
        // Forward, go straight to the next position where a match can begin.
        if (starts != nullptr && left > 0 && position <= stop) {
            int64_t last = position + left < stop ? position + left : stop;
            const void *next = std::memchr(starts + (position - lowest), 1,
                                           static_cast<size_t>(last - position + 1));
            if (next == nullptr)
                break;
            int64_t moved = static_cast<const unsigned char *>(next) - starts + lowest - position;
            position += moved;
            left -= moved;
        }
        if (fastmap != nullptr && position < total && !pattern->empty_match_possible) {
            if (left > 0) {
                while (left > 0 && position < total) {
                    unsigned char c = text.at(position);
                    if (fastmap[table ? table[c] : c])
                        break;
                    position++;
                    left--;
                }
            } else {
                unsigned char c = text.at(position);
                skip = !fastmap[table ? table[c] : c];
            }
        }
        if (starts != nullptr && position <= stop && !starts[position - lowest])
            skip = true;
        if (!skip) {
            if (left >= 0 && position == total && fastmap != nullptr &&
                !pattern->empty_match_possible)
                break;
            int matched =
                position <= stop ? match_at(pattern, text, position, registers, stop, ws) : -1;
            if (matched >= 0) {
                result = static_cast<int>(position);
                break;
            }
            if (matched == -2) {
                result = -2;
                break;
            }
        }
        if (left == 0)
            break;
        if (left > 0) {
            left--;
            position++;
        } else {
            left++;
            position--;
        }
    }
    std::free(starts);
    workspace_free(ws);
    return result;
}

int regex_search_2(regex_t *pattern, const char *text1, int size1, const char *text2, int size2,
                   int start, int range, match_registers *registers, int stop)
{
    return regex_search_internal(pattern, text1, size1, text2, size2, start, range, registers,
                                 stop);
}

int regex_search(regex_t *pattern, const char *text, int size, int start, int range,
                 match_registers *registers)
{
    return regex_search_internal(pattern, nullptr, 0, text, size, start, range, registers, size);
}

int regex_match(regex_t *pattern, const char *text, int size, int position,
                match_registers *registers)
{
    return regex_match_internal(pattern, nullptr, 0, text, size, position, registers, size);
}

int regex_match_2(regex_t *pattern, const char *text1, int size1, const char *text2, int size2,
                  int position, match_registers *registers, int stop)
{
    return regex_match_internal(pattern, text1, size1, text2, size2, position, registers, stop);
}

void regex_set_registers(regex_t *pattern, match_registers *registers, uint32_t count,
                         int32_t *starts, int32_t *ends)
{
    if (count > 0) {
        pattern->register_policy = REGEX_REGISTERS_REALLOCATE;
        registers->count = count;
        registers->starts = starts;
        registers->ends = ends;
    } else {
        pattern->register_policy = REGEX_REGISTERS_ALLOCATE;
        registers->count = 0;
        registers->starts = nullptr;
        registers->ends = nullptr;
    }
}

}  // namespace orv
