// The specs-file reader: named entries, compilers-table rows, the link
// command and the directives "%include", "%include_noerr" and "%rename".
#include "driver/specs_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "diagnostics/report.h"
#include "driver/compilers_table.h"
#include "driver/named_specs.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "platform/read_files.h"
#include "support/chartab.h"
#include "support/held_blocks.h"
#include "support/xalloc.h"

namespace orv {

// How deeply specs files may include one another; a file that includes
// itself reaches the limit instead of recursing until the stack runs out.
static const int SPECS_INCLUDE_LIMIT = 100;

const char *skip_spec_blanks(const char *position)
{
    const char *p = position;
    for (;;) {
        // At three newlines in a row the scan stops on the second one. For example, "NAME:"
        // followed by "\n\n\n" lands here, and read_entry's body loop then ends at once with an
        // empty body.
        if (p[0] == '\n' && p[1] == '\n' && p[2] == '\n')
            return p + 1;
        if (*p == '\n' || *p == ' ' || *p == '\t') {
            p++;
        } else if (*p == '#') {
            // A comment runs to its newline, which is stepped over. At the end of the text the
            // scan stops on the NUL, and the next pass returns it.
            while (*p != '\0' && *p != '\n')
                p++;
            if (*p == '\n')
                p++;
        } else {
            return p;
        }
    }
}

// Ends the run because FILE_NAME cannot be read, its descriptor FD (when
// one is open) closed first: a process that goes on after the fatal error
// (one that catches it) keeps no descriptor for it.
[[noreturn]] static void unreadable_specs_file(int fd, const char *file_name)
{
    // errno is saved across the close, so the message's %m reports the failed open, fstat or read
    // rather than anything the close did.
    const int error = errno;
    if (fd >= 0)
        moxit_close(fd);
    errno = error;
    fatal_error(UNKNOWN_LOCATION, "cannot read spec file %qs: %m", file_name);
}

// The whole file as a NUL-terminated text, held by RUN; the read count ends
// it.
static char *read_specs_text(run_state &run, const char *file_name)
{
    int fd = moxit_open(file_name, MOXIT_O_RDONLY | MOXIT_O_TEXT);
    moxit_stat_record status;
    // With fd < 0 the fstat is skipped and nothing is closed before the fatal error.
    if (fd < 0 || moxit_fstat(fd, &status) != 0)
        unreadable_specs_file(fd, file_name);
    // No output of the run may replace it.
    moxit_note_read_identity(status.device, status.inode);

    // The size comes from fstat, but a read may deliver fewer bytes. The loop stops at end of
    // file, and the count actually read, not the size, places the NUL.
    size_t size = static_cast<size_t>(status.size);
    char *text = static_cast<char *>(hold_block(run.storage.held, malloc_or_exit(size + 1)));
    size_t count = 0;
    while (count < size) {
        ssize_t got = moxit_read(fd, text + count, size - count);
        if (got < 0)
            unreadable_specs_file(fd, file_name);
        if (got == 0)
            break;
        count += static_cast<size_t>(got);
    }
    text[count] = '\0';
    moxit_close(fd);
    return text;
}

// Line ends made newlines: a carriage return after a newline, or before one,
// is dropped; any other becomes a newline.
static char *normalise_line_ends(const char *text)
{
    // The output is never longer than the input, because each '\r' is either dropped or turned
    // into one '\n'. For example, "a\r\nb" and "a\rb" both become "a\nb".
    char *result = static_cast<char *>(malloc_or_exit(std::strlen(text) + 1));
    char *out = result;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p != '\r') {
            *out++ = *p;
        } else if (!(p > text && p[-1] == '\n') && p[1] != '\n') {
            *out++ = '\n';
        }
    }
    *out = '\0';
    return result;
}

static bool is_blank_or_tab(char c)
{
    return c == ' ' || c == '\t';
}

static const char *skip_blanks_and_tabs(const char *p)
{
    while (is_blank_or_tab(*p))
        p++;
    return p;
}

static long position_in(const char *buffer, const char *p)
{
    return static_cast<long>(p - buffer);
}

// "%include <NAME>" or "%include_noerr <NAME>": P follows the directive
// word, LINE_END is the newline (or end) of the line.
static void read_included_file(run_state &run, const char *buffer, const char *p,
                               const char *line_end, bool required, bool user_defined)
{
    p = skip_blanks_and_tabs(p);
    // The name must follow '<' after blanks, and the line's last character must be '>'.
    if (*p != '<' || line_end[-1] != '>')
        fatal_error(UNKNOWN_LOCATION, "specs %%include syntax malformed after %ld characters",
                    position_in(buffer, p) + 2);

    held_blocks &held = run.storage.held;
    // This is the text between '<' and the final '>': "%include <x.specs>" gives "x.specs".
    char *name = held_copy(held, p + 1, static_cast<size_t>(line_end - 1 - (p + 1)));
    // The file is looked for on the startfile search path with read access. If it is not found, a
    // required include reads the bare name so the read failure is fatal, while %include_noerr only
    // notes it under verbose.
    char *found = static_cast<char *>(hold_block(
        held, locate_file_on_prefixes(run.installation, &run.installation.startfile_search_path,
                                      name, MOXIT_R_OK, true)));
    if (found != nullptr)
        load_specs_file(run, found, false, user_defined);
    else if (required)
        load_specs_file(run, name, false, user_defined);
    else if (verbose_flag)
        notice_to_stream(stderr, "could not find specs file %s\n", name);
    drop_held_block(held, found);
    drop_held_block(held, name);
}

// "%rename OLD NEW": P follows the directive word.
static void rename_spec(run_state &run, const char *buffer, const char *file_name, const char *p,
                        const char *line_end, bool user_defined)
{
    named_specs_state &specs = run.named_specs;
    p = skip_blanks_and_tabs(p);
    // Each name must start with a letter. The old name ends at whitespace and must be followed by
    // a blank or tab, so a line with only one name is fatal.
    if (!char_is_letter(static_cast<unsigned char>(*p)))
        fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters",
                    position_in(buffer, p));
    const char *old_name = p;
    while (p < line_end && !char_is_whitespace(static_cast<unsigned char>(*p)))
        p++;
    if (!is_blank_or_tab(*p))
        fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters",
                    position_in(buffer, p));
    int old_length = static_cast<int>(p - old_name);

    p = skip_blanks_and_tabs(p);
    if (!char_is_letter(static_cast<unsigned char>(*p)))
        fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters",
                    position_in(buffer, p));
    const char *new_name = p;
    while (p < line_end && !char_is_whitespace(static_cast<unsigned char>(*p)))
        p++;
    // The new name must end the line exactly; trailing blanks after it are fatal.
    if (p != line_end)
        fatal_error(UNKNOWN_LOCATION, "specs %%rename syntax malformed after %ld characters",
                    position_in(buffer, p));
    int new_length = static_cast<int>(p - new_name);

    held_blocks &held = run.storage.held;
    char *old_text_name = held_copy(held, old_name, static_cast<size_t>(old_length));
    char *new_text_name = held_copy(held, new_name, static_cast<size_t>(new_length));
    // The lookups use the buffer text with its length. The held copies are only for messages and
    // for define_spec.
    named_spec *old_spec = find_named_spec(specs, old_name, old_length);
    if (old_spec == nullptr)
        fatal_error(UNKNOWN_LOCATION, "specs %s spec was not found to be renamed", old_text_name);

    // Renaming a spec to its own name only checks that it exists.
    if (old_length != new_length || std::memcmp(old_name, new_name, old_length) != 0) {
        if (find_named_spec(specs, new_name, new_length) != nullptr)
            fatal_error(UNKNOWN_LOCATION,
                        "%s: attempt to rename spec %qs to already defined spec %qs", file_name,
                        old_text_name, new_text_name);
        if (verbose_flag)
            notice_to_stream(stderr, "rename spec %s to %s\n", old_text_name, new_text_name);
        // The new name takes the old text. The old slot keeps its name but is set to the literal
        // "", which is freed first if owned, so value_owned must be cleared.
        define_spec(specs, new_text_name, named_spec_text(old_spec), user_defined);
        if (old_spec->value_owned)
            free(const_cast<char *>(*old_spec->value_slot));
        *old_spec->value_slot = "";
        old_spec->value_owned = false;
    }
    drop_held_block(held, new_text_name);
    drop_held_block(held, old_text_name);
}

// A directive line starting at P; returns where the next line starts.
static const char *read_directive(run_state &run, const char *buffer, const char *file_name,
                                  const char *p, bool user_defined)
{
    // The line ends at its newline or at the NUL. The next line starts after the newline, if there
    // is one.
    const char *line_end = std::strchr(p, '\n');
    if (line_end == nullptr)
        line_end = p + std::strlen(p);
    const char *next = *line_end == '\n' ? line_end + 1 : line_end;

    static const char include[] = "%include";
    static const char include_noerr[] = "%include_noerr";
    static const char rename[] = "%rename";
    // Each directive word must be followed by a blank or tab. So "%include_noerr <f>" fails the
    // "%include" test (its ninth character is '_') and falls through to the next test.
    if (std::strncmp(p, include, sizeof include - 1) == 0 && is_blank_or_tab(p[sizeof include - 1]))
        read_included_file(run, buffer, p + sizeof include - 1, line_end, true, user_defined);
    else if (std::strncmp(p, include_noerr, sizeof include_noerr - 1) == 0 &&
             is_blank_or_tab(p[sizeof include_noerr - 1]))
        read_included_file(run, buffer, p + sizeof include_noerr - 1, line_end, false,
                           user_defined);
    else if (std::strncmp(p, rename, sizeof rename - 1) == 0 &&
             is_blank_or_tab(p[sizeof rename - 1]))
        rename_spec(run, buffer, file_name, p + sizeof rename - 1, line_end, user_defined);
    else
        fatal_error(UNKNOWN_LOCATION, "specs unknown %% command after %ld characters",
                    position_in(buffer, p));
    return next;
}

// The body of an entry: backslash-newline pairs deleted, '#' comments
// removed up to (not including) their newline.
static char *entry_body(const char *start, const char *end)
{
    // Removing characters can only shorten the text, so the span's length plus one is enough.
    char *body = static_cast<char *>(malloc_or_exit(static_cast<size_t>(end - start) + 1));
    char *out = body;
    for (const char *p = start; p < end; p++) {
        // A backslash-newline pair is skipped as a whole: both characters are dropped.
        if (*p == '\\' && p + 1 < end && p[1] == '\n') {
            p++;
        } else if (*p == '#') {
            // The comment is skipped up to the character before its newline, so the loop's step
            // lands on the newline and copies it. For example, "a # x\nb" becomes "a \nb".
            while (p + 1 < end && p[1] != '\n')
                p++;
        } else {
            *out++ = *p;
        }
    }
    *out = '\0';
    return body;
}

// An entry "NAME: BODY" starting at P; returns where the body ends.
static const char *read_entry(run_state &run, const char *buffer, const char *p, bool user_defined)
{
    const char *name_start = p;
    // The name runs to the first ':'. A newline or the end before it is fatal.
    while (*p != ':') {
        if (*p == '\n' || *p == '\0')
            fatal_error(UNKNOWN_LOCATION, "specs file malformed after %ld characters",
                        position_in(buffer, p));
        p++;
    }
    const char *name_end = p;
    // Blanks and tabs before the ':' are trimmed from the name.
    while (name_end > name_start && is_blank_or_tab(name_end[-1]))
        name_end--;

    p = skip_spec_blanks(p + 1);
    // The body must have at least two characters left in the text, so a one-character body at the
    // very end is fatal.
    if (p[0] == '\0' || p[1] == '\0')
        fatal_error(UNKNOWN_LOCATION, "specs file malformed after %ld characters",
                    position_in(buffer, p));
    const char *body_start = p;
    // The body ends at a newline followed by another newline or by the end. The returned position
    // is that first newline.
    while (*p != '\0' && !(p[0] == '\n' && (p[1] == '\n' || p[1] == '\0')))
        p++;
    char *body = entry_body(body_start, p);
    char *name = strndup_or_exit(name_start, static_cast<size_t>(name_end - name_start));

    // The body goes to replace_link_command and is not freed here; only the name is. For a '*'
    // entry, both the name and the body are freed after define_spec.
    if (std::strcmp(name, "*link_command") == 0) {
        replace_link_command(run.named_specs, body);
        free(name);
    } else if (name[0] == '*') {
        define_spec(run.named_specs, name + 1, body, user_defined);
        free(body);
        free(name);
    } else {
        // A compilers-table row keeps both name and body, so neither is freed. An entry with an
        // empty name also sets the link command to a copy of its body.
        append_compiler_entry(run.specs, name, body);
        if (name[0] == '\0')
            replace_link_command(run.named_specs, strdup_or_exit(body));
    }
    return p;
}

void load_specs_file(run_state &run, const char *file_name, bool main_file, bool user_defined)
{
    // The depth is checked before it rises, so reading stops with a fatal error at the hundredth
    // nested file.
    if (run.specs.specs_include_depth == SPECS_INCLUDE_LIMIT)
        fatal_error(UNKNOWN_LOCATION, "specs file %qs is included too deeply", file_name);
    run.specs.specs_include_depth++;

    if (verbose_flag)
        notice_to_stream(stderr, "Reading specs from %s\n", file_name);
    held_blocks &held = run.storage.held;
    char *raw = read_specs_text(run, file_name);
    // The normalised copy replaces the raw text, and byte offsets in messages count into it.
    char *buffer = static_cast<char *>(hold_block(held, normalise_line_ends(raw)));
    drop_held_block(held, raw);

    const char *p = buffer;
    for (;;) {
        p = skip_spec_blanks(p);
        if (*p == '\0')
            break;
        // In the installation's main file a '%' line is read as an entry, not a directive.
        if (*p == '%' && !main_file)
            p = read_directive(run, buffer, file_name, p, user_defined);
        else
            p = read_entry(run, buffer, p, user_defined);
    }

    // This checks run-wide state after each file, included ones too. So a file passes if any
    // earlier read defined the link command, and an include read before any definition fails.
    if (run.named_specs.link_command == nullptr)
        fatal_error(UNKNOWN_LOCATION, "spec file has no spec for linking");
    drop_held_block(held, buffer);
    // The depth drops only on a normal return; every error above ends the run.
    run.specs.specs_include_depth--;
}

}  // namespace orv
