// Implements driver/spec_interp.h.
// Braced conditions %{...}: atoms (switch names, suffix tests ".S",
// language tests ",S", spec-function calls), negation, alternatives '|',
// bodies after ':', n-way choices separated by ';' with an empty "otherwise"
// alternative, ordered output '&', and %* substitution in bodies.
#include <cstring>

#include "diagnostics/report.h"
#include "driver/compilers_table.h"
#include "driver/run_state.h"
#include "driver/spec_interp.h"
#include "driver/switches.h"
#include "support/held_blocks.h"
#include "support/xalloc.h"

namespace orv {

// The characters an atom may hold. '.', ',' and '=' count, so only a leading '.' or ',' selects a
// suffix or language test. '\\' counts so that the scan in interpret_braced_spec can step over the
// escaped character. '*' does not count, so "o*" stops before the star.
static bool is_atom_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '+' || c == '=' || c == ',' || c == '.' || c == '@' || c == '\\';
}

// Skips only spaces and tabs; a newline is left in place and fails later as a delimiter.
static const char *skip_blanks(const char *p)
{
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

// The switch test of an atom NAME (LENGTH bytes), exact or (STARRED) as a
// prefix; "DX" also matches -D X given as two words.
static bool switch_matches(parsed_state &parsed, const char *name, size_t length, bool starred)
{
    // First test: the record's text equals NAME, or starts with it when STARRED, and
    // switch_is_live is asked with the prefix length or -1. Second test: a -D or -U record whose
    // argument is a separate word. For atom "DX" (length 2), text "D" with args[0] "X" matches
    // because name[0] is 'D', args[0] starts with "X" and args[0][1] is '\0'.
    for (int i = 0; i < parsed.switches.count; i++) {
        const switch_record &record = parsed.switches.entries[i];
        if (std::strncmp(record.text, name, length) == 0 &&
            (starred || record.text[length] == '\0') &&
            switch_is_live(parsed, i, starred ? static_cast<int>(length) : -1))
            return true;
        if (record.args != nullptr && (record.text[0] == 'D' || record.text[0] == 'U') &&
            length > 0 && record.text[0] == name[0] &&
            std::strncmp(record.args[0], name + 1, length - 1) == 0 &&
            (starred || (record.text[1] == '\0' && record.args[0][length - 1] == '\0')) &&
            switch_is_live(parsed, i, starred ? 1 : -1))
            return true;
    }
    return false;
}

// The language test: the key "@LANG" of CURRENT, the current row, names NAME.
static bool language_matches(const compiler_entry *current, const char *name, size_t length)
{
    // A missing row or an empty suffix never matches. The first character of the key is skipped.
    // With the key "@c++", the atom "c++" (length 3) matches, but "c" does not, because the
    // lengths differ.
    if (current == nullptr || current->suffix == nullptr || current->suffix[0] == '\0')
        return false;
    const char *language = current->suffix + 1;
    return std::strlen(language) == length && std::strncmp(language, name, length) == 0;
}

// Ordered output: marks every live switch that the atom names.
static void mark_matching_switches(parsed_state &parsed, const char *name, size_t length,
                                   bool starred)
{
    // Uses the same exact-or-prefix rule as the first test of switch_matches, but not its two-word
    // -D/-U form. A mark stays set until emit_marked_switches clears it.
    for (int i = 0; i < parsed.switches.count; i++) {
        switch_record &record = parsed.switches.entries[i];
        if (std::strncmp(record.text, name, length) == 0 &&
            (starred || record.text[length] == '\0') &&
            switch_is_live(parsed, i, starred ? static_cast<int>(length) : -1))
            record.emit_mark = 1;
    }
}

// Emits in the order of the switch table, not in the order of the atoms. Each mark is cleared
// before its switch is emitted, so a later ordered group starts with no marks.
void spec_interpreter::emit_marked_switches()
{
    for (int i = 0; i < run_.parsed.switches.count; i++) {
        if (run_.parsed.switches.entries[i].emit_mark != 0) {
            run_.parsed.switches.entries[i].emit_mark = 0;
            emit_switch(i, false);
        }
    }
}

// The body at P (after ':'), which ends at ';' or '}' of its level. When
// MATCHED it is interpreted, with %* once per live switch that starts with
// the atom. Returns the position of the ';' or '}', or null on failure.
const char *spec_interpreter::interpret_body(const char *p, const char *atom, size_t atom_length,
                                             bool group_starred, bool matched)
{
    const char *body = p;
    int nesting = 1;
    bool has_substitution = false;
    for (;; p++) {
        // Jumps straight to the next '{', '}', ';' or '%'; strcspn stops at '\0' too.
        p += std::strcspn(p, "{};%");  // the other characters change nothing here
        // Nested braces are counted so that their ';' and '}' do not end this body.
        if (*p == '{') {
            nesting++;
        } else if (*p == '}') {
            // The '}' that brings nesting to zero closes the enclosing condition; p is returned
            // pointing at it.
            if (--nesting == 0)
                break;
        } else if (*p == ';' && nesting == 1) {
            break;
        } else if (*p == '%' && p[1] == '*' && nesting == 1) {
            has_substitution = true;
        } else if (*p == '\0') {
            // Reaching the terminator before the body ends makes the spec fatally invalid.
            fatal_error(UNKNOWN_LOCATION, "braced spec body %qs is invalid", body);
        }
    }
    const char *body_end = p;
    // Trailing blanks are trimmed, so "a: -x ;" runs as "-x".
    while (body_end > body && (body_end[-1] == ' ' || body_end[-1] == '\t'))
        body_end--;
    // %* needs every atom of the group to be starred. This is checked before MATCHED is looked at,
    // so a bad body fails even when it would be skipped.
    if (has_substitution && !group_starred)
        fatal_error(UNKNOWN_LOCATION, "braced spec body %qs is invalid", body);
    // An unmatched body is only scanned and never interpreted.
    if (!matched)
        return p;

    // The body is copied so that it ends in a NUL of its own; the copy is dropped on every return
    // path below.
    char *text = held_copy(run_.storage.held, body, static_cast<size_t>(body_end - body));
    if (!has_substitution) {
        if (interpret(text, false, nullptr) < 0) {
            drop_held_block(run_.storage.held, text);
            return nullptr;
        }
    } else {
        // The body runs once for each live switch that starts with ATOM, with the rest of that
        // switch's text as the %* value. For example, atom "W" and switch "Wall" give "all".
        for (int i = 0; i < run_.parsed.switches.count; i++) {
            const char *switch_text = run_.parsed.switches.entries[i].text;
            if (std::strncmp(switch_text, atom, atom_length) == 0 &&
                switch_is_live(run_.parsed, i, static_cast<int>(atom_length))) {
                if (interpret(text, false, switch_text + atom_length) < 0) {
                    drop_held_block(run_.storage.held, text);
                    return nullptr;
                }
                // After each pass the switch goes to emit_switch, and the suffix that a %. in the
                // body set is reset so it does not carry over to the next switch.
                emit_switch(i, true);
                suffix_substitution_ = nullptr;
            }
        }
    }
    drop_held_block(run_.storage.held, text);
    return p;
}

// P is just after '{'; the return value is just after the closing '}'. ordered_set and
// disjunct_set record whether '&' or '|'/':' was seen, because the two may not be mixed.
// group_matched covers the current '|' group, and n_way_matched covers the earlier ';' groups.
// remembered is the first matching atom, used for %*.
const char *spec_interpreter::interpret_braced_spec(const char *p)
{
    const char *start = p;
    bool ordered_set = false;
    bool disjunct_set = false;
    bool n_way_choice = false;
    bool group_matched = false;
    // Starts true and is cleared by any unstarred atom of the group.
    bool group_starred = true;
    bool n_way_matched = false;
    bool must_be_last = false;
    const char *remembered = nullptr;
    size_t remembered_length = 0;
    // The atoms' copies without backslashes are the blocks held after this.
    const uint32_t unescaped = held_mark(run_.storage.held);

    do {
        // Only the closing '}' may follow the "otherwise" alternative.
        if (must_be_last)
            goto invalid;

        {
            // The atom.
            p = skip_blanks(p);
            bool negated = false;
            if (*p == '!') {
                negated = true;
                p = skip_blanks(p + 1);
            }
            bool function = false;
            bool function_matched = false;
            bool suffix_test = false;
            bool language_test = false;
            bool starred = false;
            const char *atom = nullptr;
            size_t atom_length = 0;
            // A %:function call serves as an atom; whether it matched becomes its truth value.
            if (p[0] == '%' && p[1] == ':') {
                function = true;
                p = call_spec_function(p + 2, &function_matched, nullptr);
                if (p == nullptr) {
                    drop_held_since(run_.storage.held, unescaped);
                    return nullptr;
                }
            } else {
                if (*p == '.') {
                    suffix_test = true;
                    p++;
                } else if (*p == ',') {
                    language_test = true;
                    p++;
                }
                atom = p;
                bool escaped = false;
                // A backslash takes the next character whatever it is; only a backslash at the
                // very end of the text is fatal.
                while (is_atom_char(*p)) {
                    if (*p == '\\') {
                        p++;
                        if (*p == '\0')
                            fatal_error(UNKNOWN_LOCATION, "braced spec %qs ends in escape", start);
                        escaped = true;
                    }
                    p++;
                }
                atom_length = static_cast<size_t>(p - atom);
                // The atom is rebuilt without backslashes. For example, "x\*y" (4 bytes) becomes
                // "x*y" with atom_length 3.
                if (escaped) {
                    char *copy = static_cast<char *>(
                        hold_block(run_.storage.held, malloc_or_exit(atom_length + 1)));
                    size_t n = 0;
                    for (const char *q = atom; q < p; q++) {
                        if (*q == '\\')
                            q++;
                        copy[n++] = *q;
                    }
                    copy[n] = '\0';
                    atom = copy;
                    atom_length = n;
                }
                // A trailing '*' turns the test into a prefix test.
                if (*p == '*') {
                    starred = true;
                    p++;
                }
            }
            p = skip_blanks(p);

            // The delimiter.
            switch (*p) {
            // A lone atom such as "%{o}" also arrives here at '}': its switches are marked and
            // emitted at once. With '&', marks from several atoms gather and are all emitted at
            // the final '}'.
            case '&':
            case '}':
                ordered_set = true;
                if (disjunct_set || n_way_choice || negated || suffix_test || language_test ||
                    function || atom_length == 0)
                    goto invalid;
                mark_matching_switches(run_.parsed, atom, atom_length, starred);
                if (*p == '}')
                    emit_marked_switches();
                break;

            case '|':
            case ':':
                disjunct_set = true;
                if (ordered_set)
                    goto invalid;
                // An empty atom that is not a function is the "otherwise" alternative, as in
                // "%{a:X;:Y}". It is only valid right after a ';', with ':' and no modifiers. Its
                // body runs only when no earlier group matched.
                if (!function && atom_length == 0) {
                    // The "otherwise" alternative of an n-way choice.
                    if (!n_way_choice || group_matched || *p == '|' || negated || suffix_test ||
                        language_test || starred)
                        goto invalid;
                    must_be_last = true;
                    group_matched = !n_way_matched;
                    group_starred = false;
                } else {
                    // Suffix and language tests cannot be starred.
                    if ((suffix_test || language_test) && starred)
                        goto invalid;
                    if (!starred)
                        group_starred = false;
                    // Tests are skipped once this group or an earlier group has matched, so
                    // remembered keeps the first matching atom.
                    if (!n_way_matched && !group_matched) {
                        bool result;
                        if (function)
                            result = function_matched;
                        else if (suffix_test)
                            result =
                                std::strlen(run_.interpreter.input_suffix_text) == atom_length &&
                                std::strncmp(run_.interpreter.input_suffix_text, atom,
                                             atom_length) == 0;
                        else if (language_test)
                            result = language_matches(run_.compilation.current_compiler, atom,
                                                      atom_length);
                        else
                            result = switch_matches(run_.parsed, atom, atom_length, starred);
                        // A true result with no '!', or a false result with '!', counts as a
                        // match.
                        if (result != negated) {
                            group_matched = true;
                            remembered = atom;
                            remembered_length = atom_length;
                        }
                    }
                }
                // After '|' nothing runs here; the loop moves on to the next atom of the same
                // group.
                if (*p == ':') {
                    p = interpret_body(p + 1, remembered, remembered_length, group_starred,
                                       group_matched && !n_way_matched);
                    if (p == nullptr) {
                        drop_held_since(run_.storage.held, unescaped);
                        return nullptr;
                    }
                    // A ';' starts a new group. In "%{a:X;b:Y;:Z}" with a live -a, X runs,
                    // n_way_matched becomes true, b is never tested, and Z is skipped.
                    if (*p == ';') {
                        n_way_choice = true;
                        n_way_matched = n_way_matched || group_matched;
                        group_matched = false;
                        group_starred = true;
                        remembered = nullptr;
                        remembered_length = 0;
                    }
                }
                break;

            default:
                goto invalid;
            }
        }
    } while (*p++ != '}');

    drop_held_since(run_.storage.held, unescaped);
    return p;

invalid:
    // Reports the character at which the condition went wrong.
    fatal_error(UNKNOWN_LOCATION, "braced spec %qs is invalid at %qc", start, *p);
}

}  // namespace orv
