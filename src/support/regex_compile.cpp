// The pattern compiler: turns a basic or extended pattern into the byte
// program run by the matcher. Repetitions and alternations are compiled by
// inserting try-jumps in front of the item or alternative already emitted, so
// every remembered position is an offset into the program.
#include "support/regex_internal.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace orv {

// One byte per possible text byte: 1 for ASCII letters, digits and '_', 0 for everything else,
// including every byte of 128 and up.
unsigned char regex_word_table[256];
static bool regex_word_table_done = false;

// Fills regex_word_table on the first call only; later calls return at once because the flag stays
// set.
void regex_build_word_table()
{
    if (regex_word_table_done)
        return;
    for (int c = 0; c < 256; c++)
        regex_word_table[c] = (c < 128 && std::isalnum(c)) || c == '_';
    regex_word_table_done = true;
}

namespace {

// Sentinel for the int64_t program offsets below, meaning no literal, item, exit placeholder or
// count byte is recorded.
constexpr int64_t NONE = -1;
// A range start outside 0..255. regex_compile_range folds only starts below 256, so a range from
// it always has start > last: it is empty, or REG_ERANGE under SYNTAX_NO_EMPTY_RANGES.
constexpr int NO_RANGE_START = 256;

// Outer state saved when a group opens and restored when it closes. last_start is the offset where
// the group's open instruction begins, so a repetition after the close wraps the whole group.
struct group_frame {
    int64_t alt_start;
    int64_t pending_exit_jump;
    int64_t last_start;
    int64_t count_offset;  // inner-group count byte of the open instruction, or NONE
    uint32_t group;
};

// Every position kept here is a program offset, not a pointer, because ensure_room may move the
// program with realloc and open_gap shifts bytes. last_start is where the item a repetition would
// wrap begins, alt_start is where the current alternative begins, and pending_exit_jump is the
// 3-byte placeholder that ends the previous alternative.
struct compile_state {
    regex_t *pattern;
    const unsigned char *text;
    size_t length;
    size_t pos;  // next pattern byte
    uint32_t syntax;
    const unsigned char *table;
    uint32_t out;             // output position
    int64_t pending_literal;  // count byte of the literal being extended
    int64_t last_start;
    int64_t alt_start;
    int64_t pending_exit_jump;
    uint32_t highest_group;
    bool after_open_or_bar;  // the previous token lets '^' be an anchor
    group_frame *stack;
    size_t stack_size;
    size_t stack_capacity;
};

bool has(const compile_state &st, uint32_t bit)
{
    return (st.syntax & bit) != 0;
}

// The raw pattern byte at pos + ahead, or -1 past the end.
int peek(const compile_state &st, size_t ahead)
{
    return st.pos + ahead < st.length ? st.text[st.pos + ahead] : -1;
}

unsigned char fold(const compile_state &st, unsigned char c)
{
    return st.table ? st.table[c] : c;
}

// Consumes one byte and returns it folded through the case table, so compares against syntax
// characters see the folded byte.
unsigned char fetch(compile_state &st)
{
    return fold(st, st.text[st.pos++]);
}

// Makes room for N more bytes of program.
int ensure_room(compile_state &st, uint32_t n)
{
    regex_t *p = st.pattern;
    if (static_cast<uint64_t>(st.out) + n <= p->program_capacity)
        return 0;
    // Doubles the capacity until the request fits, capped at REGEX_MAX_PROGRAM; e.g. capacity 32
    // with out 30 and n 9 needs 39, so it grows to 64. It fails with REG_TOO_BIG only once the cap
    // itself is too small, and it relies on the nonzero starting capacity that
    // regex_compile_internal sets.
    uint64_t capacity = p->program_capacity;
    while (capacity < static_cast<uint64_t>(st.out) + n) {
        if (capacity >= REGEX_MAX_PROGRAM)
            return REG_TOO_BIG;
        capacity *= 2;
        if (capacity > REGEX_MAX_PROGRAM)
            capacity = REGEX_MAX_PROGRAM;
    }
    // If realloc fails, the old program stays with the pattern and REG_ESPACE is returned.
    void *grown = std::realloc(p->program, capacity);
    if (grown == nullptr)
        return REG_ESPACE;
    p->program = static_cast<unsigned char *>(grown);
    p->program_capacity = static_cast<uint32_t>(capacity);
    return 0;
}

// Writes without a bounds check; every caller reserves the bytes first with ensure_room.
void emit(compile_state &st, unsigned char byte)
{
    st.pattern->program[st.out++] = byte;
}

// Writes at WRITE_AT instruction OP whose offset, counted as if the
// instruction stood at PLACE, lands on TARGET.
int encode_jump(compile_state &st, int64_t write_at, unsigned char op, int64_t place,
                int64_t target)
{
    // The offset is relative to the end of the 3-byte jump: a jump placed at 10 aiming at 20
    // stores 7, and one at 6 aiming at 0 stores -9. Anything outside a signed 16-bit offset fails
    // as REG_TOO_BIG.
    int64_t offset = target - (place + 3);
    if (offset < INT16_MIN || offset > INT16_MAX)
        return REG_TOO_BIG;
    st.pattern->program[write_at] = op;
    regex_put_number(st.pattern->program + write_at + 1, static_cast<int>(offset));
    return 0;
}

int store_jump(compile_state &st, int64_t place, unsigned char op, int64_t target)
{
    return encode_jump(st, place, op, place, target);
}

// Opens a gap of N bytes at PLACE (room already ensured).
void open_gap(compile_state &st, int64_t place, uint32_t n)
{
    // The N gap bytes keep stale contents until the caller overwrites them. Offsets remembered
    // past PLACE now fall N bytes short, which is why callers drop pending_literal after opening a
    // gap.
    unsigned char *program = st.pattern->program;
    std::memmove(program + place + n, program + place, st.out - place);
    st.out += n;
}

bool next_is_repetition_or_interval(const compile_state &st)
{
    // Looks at the raw next bytes for the start of a repetition or interval in the current syntax
    // (a '^' also counts). compile_ordinary then keeps the preceding character in a literal of its
    // own, for the operator to wrap.
    int next = peek(st, 0);
    if (next == '*' || next == '^')
        return true;
    if (!has(st, SYNTAX_ESCAPED_PLUS_QMARK) && (next == '+' || next == '?'))
        return true;
    if (has(st, SYNTAX_ESCAPED_PLUS_QMARK) && next == '\\' &&
        (peek(st, 1) == '+' || peek(st, 1) == '?'))
        return true;
    if (has(st, SYNTAX_INTERVALS)) {
        if (has(st, SYNTAX_PLAIN_BRACES) && next == '{')
            return true;
        if (!has(st, SYNTAX_PLAIN_BRACES) && next == '\\' && peek(st, 1) == '{')
            return true;
    }
    return false;
}

// An ordinary character: extends the pending literal or starts a new one.
int compile_ordinary(compile_state &st, unsigned char c)
{
    // This pointer is used only for the checks; the write after ensure_room goes through
    // st.pattern->program, since the buffer may have moved.
    unsigned char *program = st.pattern->program;
    // A literal is op_literal, a count byte and that many bytes. It is extended only when nothing
    // was emitted after it, the count is below 255 and no operator follows. So "abc" becomes one
    // literal of count 3, but "ab*" gives literal a plus a separate literal b, so the star applies
    // to b alone.
    if (st.pending_literal != NONE &&
        st.pending_literal + 1 + program[st.pending_literal] == st.out &&
        program[st.pending_literal] < 255 && !next_is_repetition_or_interval(st)) {
        if (int error = ensure_room(st, 1))
            return error;
        emit(st, c);
        st.pattern->program[st.pending_literal]++;
        return 0;
    }
    if (int error = ensure_room(st, 3))
        return error;
    // Each new literal is an item that a following repetition may wrap.
    st.last_start = st.out;
    emit(st, op_literal);
    st.pending_literal = st.out;
    emit(st, 1);
    emit(st, c);
    return 0;
}

// An instruction of one byte that a repetition may apply to (or not).
int compile_simple(compile_state &st, unsigned char op, bool is_item)
{
    if (int error = ensure_room(st, 1))
        return error;
    if (is_item)
        st.last_start = st.out;
    emit(st, op);
    return 0;
}

// Compiles '*', '+' and '?' (plain or escaped, per syntax) and merges a run of them into one
// repetition; on entry pos is just past the first operator.
int compile_repetition(compile_state &st, unsigned char op_char)
{
    // With no item before it, the operator is an error under SYNTAX_BAD_LEADING_REPEAT. Without
    // SYNTAX_FREE_REPEATS it is a literal; with it, the run is consumed and nothing is emitted.
    if (st.last_start == NONE) {
        if (has(st, SYNTAX_BAD_LEADING_REPEAT))
            return REG_BADRPT;
        if (!has(st, SYNTAX_FREE_REPEATS))
            return compile_ordinary(st, fold(st, op_char));
    }
    bool zero_ok = false;
    bool many_ok = false;
    size_t last_op = st.pos - 1;
    unsigned char c = op_char;
    for (;;) {
        // Across the run, any operator but '+' allows zero times and any but '?' allows many; e.g.
        // "a+?" ends with both set and compiles like "a*".
        zero_ok |= c != '+';
        many_ok |= c != '?';
        int next = peek(st, 0);
        if (next == '*' || (!has(st, SYNTAX_ESCAPED_PLUS_QMARK) && (next == '+' || next == '?'))) {
            c = static_cast<unsigned char>(next);
            st.pos++;
        } else if (has(st, SYNTAX_ESCAPED_PLUS_QMARK) && next == '\\') {
            int after = peek(st, 1);
            // A backslash that ends the pattern is REG_EESCAPE here. A backslash before any other
            // byte ends the run without being consumed.
            if (after < 0)
                return REG_EESCAPE;
            if (after != '+' && after != '?')
                break;
            c = static_cast<unsigned char>(after);
            st.pos += 2;
        } else {
            break;
        }
        last_op = st.pos - 1;
    }
    if (st.last_start == NONE)
        return 0;
    // The worst case is a '+': back jump, try jump and dummy try, 9 bytes. A '?' needs only its
    // 3-byte try jump.
    if (int error = ensure_room(st, many_ok ? 9 : 6))
        return error;
    bool keep_pos = false;
    if (many_ok) {
        // keep_pos holds for a '.' starred right before a newline when '.' does not match newline.
        // The back jump then goes straight to the item, never back through a try jump, and the
        // single try in front is op_try_jump_keep_pos.
        keep_pos = last_op > 0 && fold(st, st.text[last_op - 1]) == '.' && zero_ok &&
                   peek(st, 0) == '\n' && !has(st, SYNTAX_DOT_NEWLINE);
        // The back jump sits at out and moves up by 3 with the insertion below.
        int64_t target = keep_pos ? st.last_start + 3 : st.last_start;
        if (int error = encode_jump(st, st.out, keep_pos ? op_jump : op_maybe_drop_try_jump,
                                    st.out + 3, target))
            return error;
        st.out += 3;
    }
    // Inserts the try jump in front of the item, aimed past the item and back jump. For "a*" at
    // offset 0 the program becomes try_jump(+6), literal a, back jump(-9): 9 bytes.
    open_gap(st, st.last_start, 3);
    if (int error =
            store_jump(st, st.last_start, keep_pos ? op_try_jump_keep_pos : op_try_jump, st.out))
        return error;
    // For '+', a dummy try jump in front jumps to last_start + 6, past the try jump, so the item
    // is entered once before zero times is offered. The later jumps need no patching, because both
    // ends of each moved by 3.
    if (!zero_ok) {
        open_gap(st, st.last_start, 3);
        store_jump(st, st.last_start, op_dummy_try_jump, st.last_start + 6);
    }
    // The literal is now wrapped by jumps, so a following character must start a new literal.
    st.pending_literal = NONE;
    return 0;
}

// Reads decimal digits; -1 when there are none.
int read_bound(compile_state &st)
{
    int value = -1;
    while (st.pos < st.length) {
        unsigned char c = fold(st, st.text[st.pos]);
        if (c < '0' || c > '9')
            break;
        if (value < 0)
            value = 0;
        // Digits after the value passes REGEX_MAX_REPEAT are still consumed but no longer grow it.
        // An oversized bound thus stays above the limit, and compile_interval rejects it with
        // REG_BADBR.
        if (value <= REGEX_MAX_REPEAT)
            value = value * 10 + (c - '0');
        st.pos++;
    }
    return value;
}

int compile_interval(compile_state &st)
{
    // pos is just past the opening brace; resume lets an invalid interval be reread as plain text.
    size_t resume = st.pos;
    int lower = read_bound(st);
    // "{n}" gives lower = upper = n and "{n,}" takes REGEX_MAX_REPEAT as upper. "{,n}" has no
    // lower bound and is invalid.
    int upper = lower;
    if (peek(st, 0) == ',') {
        st.pos++;
        upper = read_bound(st);
        if (upper < 0)
            upper = REGEX_MAX_REPEAT;
    }
    bool closed = false;
    bool ended = false;
    if (has(st, SYNTAX_PLAIN_BRACES)) {
        if (peek(st, 0) < 0)
            ended = true;
        else if (peek(st, 0) == '}') {
            closed = true;
            st.pos++;
        }
    } else {
        if (peek(st, 0) < 0 || (peek(st, 0) == '\\' && peek(st, 1) < 0))
            ended = true;
        else if (peek(st, 0) == '\\' && peek(st, 1) == '}') {
            closed = true;
            st.pos += 2;
        }
    }
    bool literal = false;
    // A missing lower bound, lower > upper or no closing brace is REG_EBRACE if the pattern ran
    // out, otherwise REG_BADBR. Under SYNTAX_BAD_INTERVAL_LITERAL the brace becomes a literal
    // instead.
    if (lower < 0 || lower > upper || !closed) {
        if (!has(st, SYNTAX_BAD_INTERVAL_LITERAL))
            return ended ? REG_EBRACE : REG_BADBR;
        literal = true;
    } else if (st.last_start == NONE) {
        if (has(st, SYNTAX_BAD_LEADING_REPEAT) && !has(st, SYNTAX_BAD_INTERVAL_LITERAL))
            return REG_BADRPT;
        // With nothing to repeat under SYNTAX_FREE_REPEATS, the interval wraps an empty item
        // starting at out.
        if (has(st, SYNTAX_FREE_REPEATS))
            st.last_start = st.out;
        else
            literal = true;
    }
    if (literal) {
        // Rewinds to just past the brace, so the bounds text is compiled as ordinary characters
        // after the literal '{'.
        st.pos = resume;
        return compile_ordinary(st, '{');
    }
    if (upper > REGEX_MAX_REPEAT)
        return REG_BADBR;
    int64_t start = st.last_start;
    st.pending_literal = NONE;
    // "{0}" and "{0,0}" insert a jump in front that skips the item; the item's bytes stay in the
    // program.
    if (upper == 0) {
        if (int error = ensure_room(st, 3))
            return error;
        open_gap(st, start, 3);
        return store_jump(st, start, op_jump, st.out);
    }
    // For upper > 1 the layout is set_count, set_count, count_try, item, count_jump. For upper 1
    // the first set_count and the count_jump are left out. Each is 5 bytes: op, 16-bit offset and
    // 16-bit number.
    uint32_t before = upper > 1 ? 15 : 10;
    uint32_t after = upper > 1 ? 5 : 0;
    if (int error = ensure_room(st, before + after))
        return error;
    open_gap(st, start, before);
    // Read after ensure_room, which may move the program; open_gap never reallocates.
    unsigned char *program = st.pattern->program;
    int64_t count_try = start + before - 5;
    int64_t count_jump = st.out;
    st.out += after;
    int64_t set_try = count_try - 5;
    // count_jump jumps back to count_try and carries upper-1; the set_count at start points at
    // count_jump's number (offset +3) with the same value. E.g. "a{2,3}" with the literal at 0:
    // set_count at 0 targets 21, set_count at 5 targets 13, count_try at 10 targets 23, the item
    // sits at 15..18 and count_jump at 18 stores -11.
    if (upper > 1) {
        if (int error = store_jump(st, count_jump, op_count_jump, count_try))
            return error;
        regex_put_number(program + count_jump + 3, upper - 1);
        if (int error = store_jump(st, start, op_set_count, count_jump + 3))
            return error;
        regex_put_number(program + start + 3, upper - 1);
    }
    // count_try exits to the end of the whole construct and carries lower. The set_count at
    // set_try points at that number, with lower as its value.
    if (int error = store_jump(st, count_try, op_count_try, st.out))
        return error;
    regex_put_number(program + count_try + 3, lower);
    if (int error = store_jump(st, set_try, op_set_count, count_try + 3))
        return error;
    regex_put_number(program + set_try + 3, lower);
    return 0;
}

void set_bit(unsigned char *bitmap, unsigned c)
{
    bitmap[c / 8] |= static_cast<unsigned char>(1u << (c % 8));
}

// The C locale's classification of byte C by class name.
bool class_holds(const char *name, int c)
{
    if (c >= 128)
        return false;
    // Dispatches on as few letters as tell the names apart: "alnum"/"alpha" by the third letter
    // and "print"/"punct" by the second. Any name reaching default is taken as xdigit, so only
    // names from class_names may be passed.
    switch (name[0]) {
    case 'a':
        return name[2] == 'n' ? std::isalnum(c) : std::isalpha(c);
    case 'b':
        return std::isblank(c);
    case 'c':
        return std::iscntrl(c);
    case 'd':
        return std::isdigit(c);
    case 'g':
        return std::isgraph(c);
    case 'l':
        return std::islower(c);
    case 'p':
        return name[1] == 'r' ? std::isprint(c) : std::ispunct(c);
    case 's':
        return std::isspace(c);
    case 'u':
        return std::isupper(c);
    default:
        return std::isxdigit(c);
    }
}

const char *const class_names[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                   "lower", "print", "punct", "space", "upper", "xdigit"};

// "[:", "[=" or "[." inside a list; pos is at the ':', '=' or '.'.
int compile_list_bracket(compile_state &st, unsigned char *bitmap, int *range_start,
                         bool *had_class)
{
    // The name runs up to the first delimiter followed by ']'; found is false if the pattern ends
    // first.
    unsigned char delim = st.text[st.pos++];
    if (st.pos == st.length)
        return REG_EBRACK;
    size_t close = st.pos;
    while (close + 1 < st.length && !(st.text[close] == delim && st.text[close + 1] == ']'))
        close++;
    bool found = close + 1 < st.length;
    size_t length = close - st.pos;
    // A name longer than its limit (6 fits "xdigit") is treated as empty. An empty class name
    // fails as REG_ECTYPE; an empty "[=" or "[." falls through to the literal handling below.
    size_t max_length = delim == ':' ? 6 : delim == '=' ? 5 : 128;
    if (length > max_length)
        length = 0;
    if (found && (delim == ':' || length > 0)) {
        // Room for the 128-byte limit of "[." plus the NUL.
        char name[129];
        for (size_t i = 0; i < length; i++)
            name[i] = static_cast<char>(fold(st, st.text[st.pos + i]));
        name[length] = '\0';
        if (delim == ':') {
            const char *known = nullptr;
            for (const char *candidate : class_names)
                if (std::strcmp(candidate, name) == 0)
                    known = candidate;
            if (known == nullptr)
                return REG_ECTYPE;
            // Under case folding, "upper" and "lower" both take the letters of either case.
            bool either_case =
                st.table && (std::strcmp(known, "upper") == 0 || std::strcmp(known, "lower") == 0);
            for (int c = 0; c < 256; c++)
                if (either_case ? class_holds("upper", c) || class_holds("lower", c)
                                : class_holds(known, c))
                    set_bit(bitmap, static_cast<unsigned>(c));
            *had_class = true;
        } else {
            // Only single-byte elements exist: "[.a.]" and "[=a=]" add 'a', and longer names give
            // REG_ECOLLATE. After "[.a.]" the byte may start a range; after "[=a=]" it may not.
            if (length > 1)
                return REG_ECOLLATE;
            unsigned char c = static_cast<unsigned char>(name[0]);
            set_bit(bitmap, c);
            *had_class = delim == '=';
            *range_start = delim == '=' ? NO_RANGE_START : c;
        }
        // The list still needs its own closing ']' after "x]", so reaching the end here is
        // REG_EBRACK.
        st.pos = close + 2;
        if (st.pos == st.length)
            return REG_EBRACK;
        return 0;
    }
    // With no closing delimiter and bracket, '[' and the delimiter are plain members, and the
    // delimiter may start a range.
    set_bit(bitmap, '[');
    set_bit(bitmap, delim);
    *range_start = delim;
    *had_class = false;
    return 0;
}

// pos is just past '['. The list compiles to op_set or op_not_set, a length byte and up to 32
// bitmap bytes, one bit per byte value.
int compile_list(compile_state &st)
{
    if (st.pos == st.length)
        return REG_EBRACK;
    bool negate = st.text[st.pos] == '^';
    if (negate)
        st.pos++;
    // 34 bytes covers the largest list. The bitmap pointer below stays valid because nothing in
    // the loop reserves more program.
    if (int error = ensure_room(st, 34))
        return error;
    int64_t start = st.out;
    st.last_start = start;
    emit(st, negate ? op_not_set : op_set);
    emit(st, 32);
    unsigned char *bitmap = st.pattern->program + st.out;
    std::memset(bitmap, 0, 32);
    st.out += 32;
    // Marking newline in a negated list's bitmap keeps "[^...]" from matching it.
    if (negate && has(st, SYNTAX_NOT_LIST_NEWLINE))
        set_bit(bitmap, '\n');
    size_t first = st.pos;
    int range_start = NO_RANGE_START;
    bool had_class = false;
    for (;;) {
        if (st.pos == st.length)
            return REG_EBRACK;
        size_t element = st.pos;
        unsigned char c = fetch(st);
        if (has(st, SYNTAX_LIST_ESCAPES) && c == '\\') {
            if (st.pos == st.length)
                return REG_EESCAPE;
            set_bit(bitmap, fetch(st));
            continue;
        }
        // A ']' as the first element (after any '^') is a member, not the end: "[]a]" holds ']'
        // and 'a'.
        if (c == ']' && element != first)
            break;
        // A class or equivalence cannot start a range, so a '-' after one is REG_ERANGE unless it
        // is last.
        if (had_class && c == '-' && peek(st, 0) != ']')
            return REG_ERANGE;
        // A '-' after a finished element uses range_start, which the last single member or "[.x.]"
        // set. After a range it is NO_RANGE_START, so "[a-c-e]" adds an empty range for "-e", or
        // fails under SYNTAX_NO_EMPTY_RANGES. A '-' first or just before ']' is a plain member.
        if (c == '-' && element != first && peek(st, 0) != ']') {
            const unsigned char *cursor = st.text + st.pos;
            int error = regex_compile_range(range_start, &cursor, st.text + st.length, st.table,
                                            st.syntax, bitmap);
            st.pos = static_cast<size_t>(cursor - st.text);
            range_start = NO_RANGE_START;
            if (error)
                return error;
            continue;
        }
        // The usual "a-z" case, starting from the folded byte just read.
        if (peek(st, 0) == '-' && peek(st, 1) != ']') {
            st.pos++;
            const unsigned char *cursor = st.text + st.pos;
            int error =
                regex_compile_range(c, &cursor, st.text + st.length, st.table, st.syntax, bitmap);
            st.pos = static_cast<size_t>(cursor - st.text);
            range_start = NO_RANGE_START;
            if (error)
                return error;
            continue;
        }
        if (has(st, SYNTAX_CLASS_BRACKETS) && c == '[' &&
            (peek(st, 0) == ':' || peek(st, 0) == '=' || peek(st, 0) == '.')) {
            if (int error = compile_list_bracket(st, bitmap, &range_start, &had_class))
                return error;
            continue;
        }
        had_class = false;
        set_bit(bitmap, c);
        range_start = c;
    }
    // Trailing zero bitmap bytes are dropped and the length byte records what remains; "[a]" sets
    // bit 97 in byte 12, so 13 bytes are kept.
    unsigned length = 32;
    while (length > 0 && bitmap[length - 1] == 0)
        length--;
    st.pattern->program[start + 1] = static_cast<unsigned char>(length);
    st.out = static_cast<uint32_t>(start + 2 + length);
    return 0;
}

int open_group(compile_state &st)
{
    // The frame stack doubles when full. re_nsub and the group number count every opening in
    // order, but groups past REGEX_MAX_GROUP get no open or close instructions.
    if (st.stack_size == st.stack_capacity) {
        void *grown = std::realloc(st.stack, 2 * st.stack_capacity * sizeof(group_frame));
        if (grown == nullptr)
            return REG_ESPACE;
        st.stack = static_cast<group_frame *>(grown);
        st.stack_capacity *= 2;
    }
    st.pattern->re_nsub++;
    uint32_t n = ++st.highest_group;
    group_frame &frame = st.stack[st.stack_size++];
    frame.alt_start = st.alt_start;
    frame.pending_exit_jump = st.pending_exit_jump;
    frame.last_start = st.out;
    frame.count_offset = NONE;
    frame.group = n;
    // Emits op_group_open, the group number and a count byte of inner groups, which close_group
    // fills in.
    if (n <= REGEX_MAX_GROUP) {
        if (int error = ensure_room(st, 3))
            return error;
        emit(st, op_group_open);
        emit(st, static_cast<unsigned char>(n));
        frame.count_offset = st.out;
        emit(st, 0);
    }
    // The group body starts a fresh alternative with nothing to repeat, so a leading '*' inside it
    // counts as a leading repeat.
    st.pending_exit_jump = NONE;
    st.last_start = NONE;
    st.alt_start = st.out;
    st.pending_literal = NONE;
    return 0;
}

int close_group(compile_state &st)
{
    // With no group open, a closing parenthesis is a literal under SYNTAX_LONE_RPAREN_LITERAL and
    // an error otherwise.
    if (st.stack_size == 0) {
        if (has(st, SYNTAX_LONE_RPAREN_LITERAL))
            return compile_ordinary(st, ')');
        return REG_UNMATCHED_RPAREN;
    }
    // When the group held alternatives, the last exit placeholder is aimed at an op_push_dummy_try
    // emitted at the group's end.
    if (st.pending_exit_jump != NONE) {
        if (int error = ensure_room(st, 1))
            return error;
        emit(st, op_push_dummy_try);
        if (int error = store_jump(st, st.pending_exit_jump, op_alt_exit_jump, st.out - 1))
            return error;
    }
    // Restores the outer alternative, and makes the whole group, from its open instruction, the
    // item for a following repetition.
    group_frame frame = st.stack[--st.stack_size];
    st.alt_start = frame.alt_start;
    st.pending_exit_jump = frame.pending_exit_jump;
    st.last_start = frame.last_start;
    st.pending_literal = NONE;
    if (frame.group <= REGEX_MAX_GROUP) {
        // inner counts the groups opened since this one, capped at REGEX_MAX_GROUP; in "(a(b)(c))"
        // group 1 closes with highest 3, so inner is 2. The same count goes into the open
        // instruction and the close.
        uint32_t highest = st.highest_group < REGEX_MAX_GROUP ? st.highest_group : REGEX_MAX_GROUP;
        unsigned char inner = static_cast<unsigned char>(highest - frame.group);
        st.pattern->program[frame.count_offset] = inner;
        if (int error = ensure_room(st, 3))
            return error;
        emit(st, op_group_close);
        emit(st, static_cast<unsigned char>(frame.group));
        emit(st, inner);
    }
    return 0;
}

int compile_alternation(compile_state &st)
{
    if (int error = ensure_room(st, 6))
        return error;
    // Inserts a try jump in front of the alternative just ended. It aims past that alternative and
    // past the new 3-byte exit placeholder, at where the next alternative starts.
    open_gap(st, st.alt_start, 3);
    if (int error = store_jump(st, st.alt_start, op_try_jump, st.out + 3))
        return error;
    // The previous placeholder lies before alt_start, so the gap does not move it. It is patched
    // to jump to the new placeholder, and the exits chain until close_group or compile_pattern
    // patches the last one.
    if (st.pending_exit_jump != NONE)
        if (int error = store_jump(st, st.pending_exit_jump, op_alt_exit_jump, st.out))
            return error;
    st.pending_exit_jump = st.out;
    std::memset(st.pattern->program + st.out, 0, 3);
    st.out += 3;
    st.last_start = NONE;
    st.pending_literal = NONE;
    st.alt_start = st.out;
    return 0;
}

int compile_backref(compile_state &st, unsigned char digit)
{
    // A reference above every group opened so far is REG_ESUBREG. A reference to a group still
    // open compiles as the literal digit, so inside "\(a\1\)" the \1 is the byte '1'.
    uint32_t n = static_cast<uint32_t>(digit - '0');
    if (n > st.highest_group)
        return REG_ESUBREG;
    for (size_t i = 0; i < st.stack_size; i++)
        if (st.stack[i].group == n)
            return compile_ordinary(st, fold(st, digit));
    if (int error = ensure_room(st, 2))
        return error;
    st.last_start = st.out;
    emit(st, op_backref);
    emit(st, static_cast<unsigned char>(n));
    return 0;
}

// A backslash and the byte after it. The byte is looked at as written so
// that folding case never turns "\W" into "\w" or "\B" into "\b".
int compile_escape(compile_state &st)
{
    if (st.pos == st.length)
        return REG_EESCAPE;
    unsigned char c = st.text[st.pos++];
    bool escape_ops = !has(st, SYNTAX_NO_ESCAPE_OPS);
    switch (c) {
    case '(':
        if (has(st, SYNTAX_PLAIN_PARENS))
            break;
        st.after_open_or_bar = true;
        return open_group(st);
    case ')':
        if (has(st, SYNTAX_PLAIN_PARENS))
            break;
        return close_group(st);
    case '|':
        if (has(st, SYNTAX_PLAIN_BAR) || has(st, SYNTAX_LIMITED_OPS))
            break;
        st.after_open_or_bar = true;
        return compile_alternation(st);
    case '{':
        if (!has(st, SYNTAX_INTERVALS) || has(st, SYNTAX_PLAIN_BRACES))
            break;
        return compile_interval(st);
    case '+':
    case '?':
        if (!has(st, SYNTAX_ESCAPED_PLUS_QMARK))
            break;
        return compile_repetition(st, c);
    case 'w':
    case 'W':
        if (!escape_ops)
            break;
        return compile_simple(st, c == 'w' ? op_word_char : op_not_word_char, true);
    case '<':
    case '>':
    case 'b':
    case 'B':
    case '`':
    case '\'':
        if (!escape_ops)
            break;
        return compile_simple(st,
                              c == '<'   ? op_word_start
                              : c == '>' ? op_word_end
                              : c == 'b' ? op_word_boundary
                              : c == 'B' ? op_not_word_boundary
                              : c == '`' ? op_text_start
                                         : op_text_end,
                              false);
    default:
        // Digits 1 to 9 are back references unless SYNTAX_NO_BACKREFS; "\0" and any other escape
        // not handled above stand for the byte itself.
        if (c >= '1' && c <= '9' && !has(st, SYNTAX_NO_BACKREFS))
            return compile_backref(st, c);
        break;
    }
    // "\(" and "\|" let a following '^' be an anchor even where they are literal.
    if (c == '(' || c == '|') {
        int error = compile_ordinary(st, c);
        st.after_open_or_bar = true;
        return error;
    }
    return compile_ordinary(st, fold(st, c));
}

bool dollar_is_anchor(const compile_state &st)
{
    // '$' is an anchor at the pattern end, anywhere under SYNTAX_FREE_ANCHORS, or just before a
    // group close or bar as the syntax spells them; otherwise it is literal.
    if (st.pos == st.length || has(st, SYNTAX_FREE_ANCHORS))
        return true;
    if (has(st, SYNTAX_PLAIN_PARENS) ? peek(st, 0) == ')'
                                     : peek(st, 0) == '\\' && peek(st, 1) == ')')
        return true;
    return has(st, SYNTAX_PLAIN_BAR) ? peek(st, 0) == '|'
                                     : peek(st, 0) == '\\' && peek(st, 1) == '|';
}

int compile_token(compile_state &st)
{
    // '^' anchors at the pattern start or right after a group open or bar. The flag is cleared
    // before each token, so it reaches only the next token.
    bool caret_may_anchor = st.pos == 0 || st.after_open_or_bar;
    st.after_open_or_bar = false;
    unsigned char c = fetch(st);
    switch (c) {
    case '^':
        if (caret_may_anchor || has(st, SYNTAX_FREE_ANCHORS))
            return compile_simple(st, op_line_start, false);
        break;
    case '$':
        if (dollar_is_anchor(st))
            return compile_simple(st, op_line_end, false);
        break;
    case '.':
        return compile_simple(st, op_any, true);
    case '*':
        return compile_repetition(st, c);
    case '+':
    case '?':
        if (has(st, SYNTAX_ESCAPED_PLUS_QMARK) || has(st, SYNTAX_LIMITED_OPS))
            break;
        return compile_repetition(st, c);
    case '[':
        return compile_list(st);
    case '(':
        if (!has(st, SYNTAX_PLAIN_PARENS))
            break;
        st.after_open_or_bar = true;
        return open_group(st);
    case ')':
        if (!has(st, SYNTAX_PLAIN_PARENS))
            break;
        return close_group(st);
    case '\n':
        // A newline separates alternatives only under SYNTAX_NEWLINE_ALT, and unlike '|' it does
        // not let a following '^' anchor.
        if (!has(st, SYNTAX_NEWLINE_ALT) || has(st, SYNTAX_LIMITED_OPS))
            break;
        return compile_alternation(st);
    case '|':
        if (!has(st, SYNTAX_PLAIN_BAR) || has(st, SYNTAX_LIMITED_OPS))
            break;
        st.after_open_or_bar = true;
        return compile_alternation(st);
    case '{':
        if (!has(st, SYNTAX_INTERVALS) || !has(st, SYNTAX_PLAIN_BRACES))
            break;
        return compile_interval(st);
    case '\\':
        return compile_escape(st);
    default:
        break;
    }
    return compile_ordinary(st, c);
}

int compile_pattern(compile_state &st)
{
    while (st.pos < st.length)
        if (int error = compile_token(st))
            return error;
    // The last top-level alternative's exit placeholder jumps to the program end.
    if (st.pending_exit_jump != NONE)
        if (int error = store_jump(st, st.pending_exit_jump, op_alt_exit_jump, st.out))
            return error;
    // Checked only after every token compiled, so an unclosed group reports REG_EPAREN.
    if (st.stack_size > 0)
        return REG_EPAREN;
    if (has(st, SYNTAX_FIRST_MATCH)) {
        if (int error = ensure_room(st, 1))
            return error;
        emit(st, op_accept);
    }
    // program_length is set only on success; regex_compile_internal cleared it beforehand.
    st.pattern->program_length = st.out;
    return 0;
}

}  // namespace

int regex_compile_range(int start, const unsigned char **cursor, const unsigned char *end,
                        const unsigned char *case_fold_table, uint32_t syntax,
                        unsigned char *bitmap)
{
    // Adds the range from START to the next pattern byte, consuming that byte through CURSOR; a
    // missing end is REG_ERANGE.
    if (*cursor == end)
        return REG_ERANGE;
    int last = *(*cursor)++;
    // Both ends are folded first, START only when it is a byte, and each byte in between is set in
    // its folded form. A reversed range such as "z-a" adds nothing, or fails under
    // SYNTAX_NO_EMPTY_RANGES.
    if (case_fold_table) {
        if (start < 256)
            start = case_fold_table[start];
        last = case_fold_table[last];
    }
    if (start > last)
        return (syntax & SYNTAX_NO_EMPTY_RANGES) ? REG_ERANGE : 0;
    for (int c = start; c <= last; c++)
        set_bit(bitmap, case_fold_table ? case_fold_table[c] : static_cast<unsigned>(c));
    return 0;
}

int regex_compile_internal(const char *text, size_t length, uint32_t syntax, regex_t *pattern)
{
    compile_state st = {};
    // The group stack starts with 32 frames and is freed on every return after it has been
    // allocated.
    st.stack_capacity = 32;
    st.stack = static_cast<group_frame *>(std::malloc(st.stack_capacity * sizeof(group_frame)));
    if (st.stack == nullptr)
        return REG_ESPACE;
    pattern->syntax = syntax;
    pattern->re_nsub = 0;
    pattern->program_length = 0;
    // The program is about to change, so any fastmap computed earlier no longer applies.
    pattern->fastmap_current = 0;
    pattern->text_not_line_start = 0;
    pattern->text_not_line_end = 0;
    regex_build_word_table();
    // An existing program buffer is reused with its capacity; only a pattern with none gets 32
    // bytes, and with a null program realloc acts as malloc.
    if (pattern->program_capacity == 0) {
        void *program = std::realloc(pattern->program, 32);
        if (program == nullptr) {
            std::free(st.stack);
            return REG_ESPACE;
        }
        pattern->program = static_cast<unsigned char *>(program);
        pattern->program_capacity = 32;
    }
    st.pattern = pattern;
    st.text = reinterpret_cast<const unsigned char *>(text);
    st.length = length;
    st.syntax = syntax;
    // Case folding uses whatever table the caller left in the pattern; when it is null, bytes are
    // compiled as written.
    st.table = pattern->case_fold_table;
    st.pending_literal = NONE;
    st.last_start = NONE;
    // The top-level alternative begins at program offset 0.
    st.alt_start = 0;
    st.pending_exit_jump = NONE;
    int error = compile_pattern(st);
    std::free(st.stack);
    return error;
}

}  // namespace orv
