// The multilib texts, the choice of the multilib directories and the test
// whether a multilib option is in force.
#include "driver/multilib.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/run_state.h"
#include "driver/switches.h"
#include "support/block_pool.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// The build's multilib lists, joined by assemble_multilib_tables.
static const char *const build_multilib_select[] = {". ;", nullptr};
// Each empty list joins to the empty text "".
static const char *const build_multilib_matches[] = {nullptr};
static const char *const build_multilib_exclusions[] = {nullptr};
static const char *const build_multilib_reuse[] = {nullptr};
static const char *const build_multilib_defaults[] = {nullptr};

// The concatenation of PIECES, finished on the multilib obstack OB;
// SEPARATOR (or nothing) between two pieces.
static const char *join_pieces(obstack *ob, const char *const *pieces, const char *separator)
{
    // Example: the pieces {"a", "b"} with separator " " become "a b"; with no separator they
    // become "ab".
    for (int i = 0; pieces[i] != nullptr; i++) {
        if (i > 0 && separator != nullptr)
            obstack_grow(ob, separator, std::strlen(separator));
        obstack_grow(ob, pieces[i], std::strlen(pieces[i]));
    }
    // The NUL is grown before the object is finished, so the result is a C string. An empty list
    // gives "".
    obstack_1grow(ob, '\0');
    return static_cast<const char *>(obstack_finish(ob));
}

void assemble_multilib_texts(run_state &run)
{
    obstack *ob = &run.storage.multilib_obstack;
    // The multilib texts, and later the parsed default options, live on this obstack, so they last
    // as long as it does.
    obstack_setup(ob, 0, 0, pool_chunk_alloc, pool_chunk_free);
    named_specs_state &specs = run.named_specs;
    // ". ;" is a single entry: directory "." with an empty rule. evaluate_rule finds ';' at once
    // and reports that the rule holds, so this entry always matches.
    specs.spec_text_multilib = join_pieces(ob, build_multilib_select, nullptr);
    specs.spec_text_multilib_matches = join_pieces(ob, build_multilib_matches, nullptr);
    specs.spec_text_multilib_exclusions = join_pieces(ob, build_multilib_exclusions, nullptr);
    specs.spec_text_multilib_reuse = join_pieces(ob, build_multilib_reuse, nullptr);
    // Only the defaults are joined with spaces. The other lists are concatenated as they are, and
    // each of their pieces carries its own ';' terminators.
    specs.spec_text_multilib_defaults = join_pieces(ob, build_multilib_defaults, " ");
}

// One entry of the cache: an option text in force.
struct multilib_switch_entry {
    // The option text, compared by length only. It points into another text and need not end in a
    // NUL.
    const char *text;
    const char *replacement;
    int length;
    int replacement_length;
};

static const char *text_or_empty(const char *text)
{
    // A multilib spec whose text was never set reads as empty, so the parsers below see no entries
    // for it.
    return text != nullptr ? text : "";
}

[[noreturn]] static void invalid_matches(const char *matches)
{
    fatal_error(UNKNOWN_LOCATION, "multilib spec %qs is invalid", matches);
}

// Adds the default option D when its group of the `multilib_options` text
// has no alternative in force.
static void add_default_if_unopposed(run_state &run, const multilib_default_option &d)
{
    specs_state &specs = run.specs;
    // Groups are separated by spaces, and the alternatives inside a group by '/'. Example:
    // "m32/m64 mfoo" holds the groups "m32/m64" and "mfoo".
    const char *groups = text_or_empty(run.named_specs.spec_text_multilib_options);
    const char *q = groups;
    while (*q != '\0') {
        while (*q == ' ')
            q++;
        const char *group = q;
        while (*q != ' ' && *q != '\0')
            q++;
        const char *group_end = q;
        // Is D one of the group's alternatives?
        bool member = false;
        // Example: for D "m64" and the group "m32/m64", the alternative "m32" fails and "m64"
        // matches by length and text, so member becomes true.
        for (const char *a = group; a < group_end;) {
            const char *a_end = a;
            while (a_end < group_end && *a_end != '/')
                a_end++;
            if (a_end - a == d.length &&
                std::strncmp(a, d.text, static_cast<size_t>(d.length)) == 0)
                member = true;
            // Steps past the '/' but never beyond group_end, so the last alternative ends the
            // loop.
            a = a_end < group_end ? a_end + 1 : a_end;
        }
        // When D belongs to no group, the outer loop runs out and no entry is added for it.
        if (!member)
            continue;
        for (const char *a = group; a < group_end;) {
            const char *a_end = a;
            while (a_end < group_end && *a_end != '/')
                a_end++;
            // The cache pointer is already set, so this call does not rebuild the cache. It sees
            // the command-line entries and any default added before this one.
            if (multilib_switch_used(run, a, static_cast<int>(a_end - a)) != 0)
                return;
            a = a_end < group_end ? a_end + 1 : a_end;
        }
        // build_switch_cache reserved one slot for each default, so this write stays inside the
        // buffer.
        specs.multilib_switch_cache[specs.multilib_switch_cache_count++] = {d.text, nullptr,
                                                                            d.length, 0};
        // Only the first group that contains D is considered.
        return;
    }
}

static void build_switch_cache(run_state &run)
{
    specs_state &specs = run.specs;
    // The pairs "OPTION REPLACEMENT;" of the matches text.
    const char *matches = text_or_empty(run.named_specs.spec_text_multilib_matches);
    // One pair per ';'. The extra slot receives a last pair that has no ';' after it. That pair is
    // parsed but not counted, because pairs_found only rises while it is below pair_count.
    int pair_count = 0;
    for (const char *q = matches; *q != '\0'; q++)
        if (*q == ';')
            pair_count++;
    multilib_switch_entry *pairs = static_cast<multilib_switch_entry *>(
        malloc_or_exit(static_cast<size_t>(pair_count + 1) * sizeof(multilib_switch_entry)));
    int pairs_found = 0;
    for (const char *q = matches; *q != '\0';) {
        multilib_switch_entry &pair = pairs[pairs_found];
        pair.text = q;
        // The option part runs up to a space. Reaching the end first is fatal. The buffer is freed
        // first because invalid_matches does not return.
        while (*q != ' ') {
            if (*q == '\0') {
                std::free(pairs);  // the run ends: nothing is held across the report
                invalid_matches(matches);
            }
            q++;
        }
        pair.length = static_cast<int>(q - pair.text);
        // The replacement starts after the single space and runs to ';' or the end. A space inside
        // it is fatal.
        pair.replacement = ++q;
        while (*q != ';' && *q != '\0') {
            if (*q == ' ') {
                std::free(pairs);
                invalid_matches(matches);
            }
            q++;
        }
        pair.replacement_length = static_cast<int>(q - pair.replacement);
        if (pairs_found < pair_count)
            pairs_found++;
        if (*q == ';')
            q++;
    }

    // Each switch adds at most one entry (the inner loop breaks on its first match), and each
    // default adds at most one. The minimum of 1 keeps the allocation nonzero when there are no
    // switches.
    int room = (run.parsed.switches.count > 0 ? run.parsed.switches.count : 1) +
               specs.multilib_default_count;
    specs.multilib_switch_cache = static_cast<multilib_switch_entry *>(
        malloc_or_exit(static_cast<size_t>(room) * sizeof(multilib_switch_entry)));
    specs.multilib_switch_cache_count = 0;
    for (int i = 0; i < run.parsed.switches.count; i++) {
        const switch_record &record = run.parsed.switches.entries[i];
        if ((record.live_flags & SWITCH_IGNORE) != 0)
            continue;
        int length = static_cast<int>(std::strlen(record.text));
        // The cache stores the replacement, not the switch as written. Example: with the pair
        // "mabi=64 m64;" and the switch "mabi=64", the entry "m64" is cached, and later look-ups
        // ask for "m64".
        for (int j = 0; j < pairs_found; j++) {
            if (pairs[j].length == length &&
                std::strncmp(record.text, pairs[j].text, static_cast<size_t>(length)) == 0) {
                specs.multilib_switch_cache[specs.multilib_switch_cache_count++] = {
                    pairs[j].replacement, nullptr, pairs[j].replacement_length, 0};
                break;
            }
        }
    }
    std::free(pairs);

    // Defaults come after all command-line entries, so a default is dropped when any alternative
    // of its group was given. multilib_default_count must already be set by parse_default_options.
    for (int i = 0; i < specs.multilib_default_count; i++)
        add_default_if_unopposed(run, specs.multilib_default_options[i]);
}

int multilib_switch_used(run_state &run, const char *text, int length)
{
    specs_state &specs = run.specs;
    // The cache is built on the first call and reused until multilib_switch_cache_release clears
    // it.
    if (specs.multilib_switch_cache == nullptr)
        build_switch_cache(run);
    for (int i = 0; i < specs.multilib_switch_cache_count; i++)
        if (specs.multilib_switch_cache[i].length == length &&
            std::strncmp(specs.multilib_switch_cache[i].text, text, static_cast<size_t>(length)) ==
                0)
            return 1;
    return 0;
}

void multilib_switch_cache_release(specs_state &specs)
{
    // Resetting the pointer to null makes the next multilib_switch_used call build the cache
    // again.
    std::free(specs.multilib_switch_cache);
    specs.multilib_switch_cache = nullptr;
    specs.multilib_switch_cache_count = 0;
}

// Whether TEXT (LENGTH bytes) is one of the default options.
bool is_default_option(const specs_state &specs, const char *text, int length)
{
    for (int i = 0; i < specs.multilib_default_count; i++)
        if (specs.multilib_default_options[i].length == length &&
            std::strncmp(specs.multilib_default_options[i].text, text,
                         static_cast<size_t>(length)) == 0)
            return true;
    return false;
}

static void parse_default_options(run_state &run)
{
    specs_state &specs = run.specs;
    const char *defaults = text_or_empty(run.named_specs.spec_text_multilib_defaults);
    // The first pass only counts the space- or tab-separated words, to size the array. The +1
    // keeps the allocation nonzero when there are none.
    int count = 0;
    for (const char *p = defaults; *p != '\0';) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0')
            break;
        count++;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            p++;
    }
    size_t bytes = static_cast<size_t>(count + 1) * sizeof(multilib_default_option);
    specs.multilib_default_options =
        static_cast<multilib_default_option *>(obstack_alloc(&run.storage.multilib_obstack, bytes));
    specs.multilib_default_count = 0;
    for (const char *p = defaults; *p != '\0';) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '\0')
            break;
        const char *start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            p++;
        // Example: "m64 mhard" gives {"m64", 3} and {"mhard", 5}.
        specs.multilib_default_options[specs.multilib_default_count++] = {
            start, static_cast<int>(p - start)};
    }
}

// Evaluates the options of one rule from P up to its ';' (every option must
// hold, '!' negating; WITH_DEFAULTS: a default option holds). *WITHOUT_DEFAULTS
// (when given) tells whether every option held on its own. Returns the
// position of the ';', or null when the text ends first.
static const char *evaluate_rule(run_state &run, const char *p, bool with_defaults, bool *holds,
                                 bool *without_defaults)
{
    bool ok = true;
    bool ok_alone = true;
    while (*p != ';') {
        if (*p == '\0')
            return nullptr;
        // After the first failing option, the rest of the rule is skipped one character at a time
        // up to ';'. Reaching the end while skipping still returns null.
        if (!ok) {
            p++;
            continue;
        }
        const char *option = p;
        while (*p != ' ' && *p != ';') {
            if (*p == '\0')
                return nullptr;
            p++;
        }
        bool negated = *option == '!';
        if (negated)
            option++;
        int length = static_cast<int>(p - option);
        // LENGTH excludes the '!', so the look-up uses the bare option name.
        ok = multilib_switch_used(run, option, length) != 0;
        if (negated)
            ok = !ok;
        if (!ok)
            ok_alone = false;
        // A default option counts as holding even when it is not in force or is negated, but
        // ok_alone stays false. Example: with defaults "m64" and the rule "m64;" without -m64,
        // *holds is true and *without_defaults is false.
        if (with_defaults && is_default_option(run.specs, option, length))
            ok = true;
        if (*p == ' ')
            p++;
    }
    *holds = ok;
    if (without_defaults != nullptr)
        *without_defaults = ok_alone;
    return p;
}

// True when some exclusion rule holds (then there is no multilib).
static bool multilib_excluded(run_state &run)
{
    const char *exclusions = text_or_empty(run.named_specs.spec_text_multilib_exclusions);
    // Rules may be separated by newlines, and each must end in ';'. A rule that runs into the end
    // of the text is fatal.
    for (const char *p = exclusions; *p != '\0';) {
        if (*p == '\n') {
            p++;
            continue;
        }
        bool holds;
        p = evaluate_rule(run, p, false, &holds, nullptr);
        if (p == nullptr)
            fatal_error(UNKNOWN_LOCATION, "multilib exclusions %qs is invalid", exclusions);
        if (holds)
            return true;
        // Steps past the ';' of the rule just evaluated.
        p++;
    }
    return false;
}

// The OS and multiarch parts of an entry's directory [START, END) after its
// first ':'. False when it has none.
static bool take_os_directories(installation_state &installation, const char *start,
                                const char *end)
{
    // An entry's directory has the form "dir:osdir:multiarch". Example: "lib64:../lib64:arch"
    // gives the OS directory "../lib64" and the multiarch directory "arch".
    const char *q = start;
    while (q < end && *q != ':')
        q++;
    if (q == end)
        return false;
    const char *q2 = q + 1;
    while (q2 < end && *q2 != ':')
        q2++;
    // An empty OS part, as in "d::arch" or "d:", becomes ".".
    if (q2 - q == 1)
        installation.multilib_os_dir = strdup_or_exit(".");
    else
        installation.multilib_os_dir = strndup_or_exit(q + 1, static_cast<size_t>(q2 - q - 1));
    // The multiarch directory is set only when a second ':' follows.
    if (q2 < end)
        installation.multiarch_dir = strndup_or_exit(q2 + 1, static_cast<size_t>(end - q2 - 1));
    return true;
}

void choose_multilib(run_state &run)
{
    // The defaults must be parsed first. The exclusions call multilib_switch_used, whose cache
    // build reads multilib_default_count.
    parse_default_options(run);
    // When an exclusion holds, no multilib, OS or multiarch directory is set.
    if (multilib_excluded(run))
        return;

    const char *select = text_or_empty(run.named_specs.spec_text_multilib);
    const char *reuse = text_or_empty(run.named_specs.spec_text_multilib_reuse);
    // The reuse entries are scanned after the select entries. The joined copy is kept in
    // multilib_entries during the scan and freed at the end.
    char *entries = run.specs.multilib_entries =
        reuse[0] != '\0' ? join_strings(select, reuse, nullptr) : strdup_or_exit(select);
    bool first = true;
    for (const char *p = entries; *p != '\0';) {
        if (*p == '\n') {
            p++;
            continue;
        }
        const char *directory = p;
        // Each entry is a directory, one space, then a rule ending in ';'. A missing space or a
        // missing ';' is fatal.
        while (*p != ' ') {
            if (*p == '\0')
                fatal_error(UNKNOWN_LOCATION, "multilib select %qs %qs is invalid", select, reuse);
            p++;
        }
        const char *directory_end = p;
        p++;
        bool holds;
        bool holds_alone;
        p = evaluate_rule(run, p, true, &holds, &holds_alone);
        if (p == nullptr)
            fatal_error(UNKNOWN_LOCATION, "multilib select %qs %qs is invalid", select, reuse);
        // The first entry whose rule holds, with defaults counted, gives multilib_dir. Only the
        // part before any ':' is kept, and "." leaves multilib_dir null.
        if (holds && first) {
            size_t length = static_cast<size_t>(directory_end - directory);
            if (length != 1 || directory[0] != '.') {
                const char *colon = static_cast<const char *>(std::memchr(directory, ':', length));
                if (colon != nullptr)
                    length = static_cast<size_t>(colon - directory);
                run.installation.multilib_dir = strndup_or_exit(directory, length);
            }
            first = false;
        }
        // The OS directories come from the first entry whose rule holds without defaults and whose
        // directory has a ':', and that entry ends the scan. Holding alone implies holding, so
        // this entry is never before the one that set multilib_dir.
        if (holds_alone && take_os_directories(run.installation, directory, directory_end))
            break;
        p++;
    }
    std::free(entries);
    run.specs.multilib_entries = nullptr;

    // With no multilib directory, an OS directory of "." is dropped as well. With a multilib
    // directory but no OS directory, the OS directory becomes a copy of it.
    if (run.installation.multilib_dir == nullptr && run.installation.multilib_os_dir != nullptr &&
        std::strcmp(run.installation.multilib_os_dir, ".") == 0) {
        std::free(run.installation.multilib_os_dir);
        run.installation.multilib_os_dir = nullptr;
    } else if (run.installation.multilib_dir != nullptr &&
               run.installation.multilib_os_dir == nullptr) {
        run.installation.multilib_os_dir = strdup_or_exit(run.installation.multilib_dir);
    }
}

}  // namespace orv
