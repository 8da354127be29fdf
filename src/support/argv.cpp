#include "support/argv.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "platform/read_files.h"
#include "support/chartab.h"
#include "support/vec.h"
#include "support/xalloc.h"

namespace orv {

// Expansions of '@' arguments allowed in one call; the last one is refused.
static constexpr int AT_FILE_LIMIT = 2000;

static const char *skip_whitespace(const char *p)
{
    while (char_is_whitespace(static_cast<unsigned char>(*p)))
        p++;
    return p;
}

char **argv_from_string(const char *text)
{
    if (text == nullptr)
        return nullptr;
    char *buffer = static_cast<char *>(malloc_or_exit(std::strlen(text) + 1));
    size_t slots = 8;
    size_t count = 0;
    char **vector = static_cast<char **>(malloc_or_exit(slots * sizeof(char *)));
    vector[0] = nullptr;

    const char *p = text;
    do {
        p = skip_whitespace(p);
        bool in_single = false, in_double = false, escaped = false;
        char *q = buffer;
        for (; *p != '\0'; p++) {
            const char c = *p;
            if (escaped) {
                escaped = false;
                *q++ = c;
            } else if (c == '\\') {
                escaped = true;
            } else if (in_single) {
                if (c == '\'')
                    in_single = false;
                else
                    *q++ = c;
            } else if (in_double) {
                if (c == '"')
                    in_double = false;
                else
                    *q++ = c;
            } else if (char_is_whitespace(static_cast<unsigned char>(c))) {
                break;
            } else if (c == '\'') {
                in_single = true;
            } else if (c == '"') {
                in_double = true;
            } else {
                *q++ = c;
            }
        }
        *q = '\0';
        if (count >= slots - 1) {
            slots *= 2;
            vector = static_cast<char **>(realloc_or_exit(vector, slots * sizeof(char *)));
        }
        vector[count++] = strdup_or_exit(buffer);
        vector[count] = nullptr;
        p = skip_whitespace(p);
    } while (*p != '\0');

    std::free(buffer);
    return vector;
}

int argv_write(char *const *vector, std::FILE *stream)
{
    if (stream == nullptr)
        return 1;
    for (char *const *arg = vector; arg != nullptr && *arg != nullptr; arg++) {
        const char *s = *arg;
        if (*s == '\0' && std::fputs("\"\"", stream) == EOF)
            return 1;
        for (; *s != '\0'; s++) {
            const unsigned char c = static_cast<unsigned char>(*s);
            if ((char_is_whitespace(c) || c == '\\' || c == '\'' || c == '"') &&
                std::fputc('\\', stream) == EOF)
                return 1;
            if (std::fputc(c, stream) == EOF)
                return 1;
        }
        if (std::fputc('\n', stream) == EOF)
            return 1;
    }
    return 0;
}

char **argv_copy(char *const *vector)
{
    if (vector == nullptr)
        return nullptr;
    const size_t count = argv_length(vector);
    char **copy = static_cast<char **>(malloc_or_exit((count + 1) * sizeof(char *)));
    for (size_t i = 0; i < count; i++)
        copy[i] = strdup_or_exit(vector[i]);
    copy[count] = nullptr;
    return copy;
}

void argv_release(char **vector)
{
    if (vector == nullptr)
        return;
    for (char **p = vector; *p != nullptr; p++)
        std::free(*p);
    std::free(vector);
}

size_t argv_length(char *const *vector)
{
    size_t count = 0;
    if (vector != nullptr)
        while (vector[count] != nullptr)
            count++;
    return count;
}

// What the arguments read from response files may cost in one call: each
// counts its length and ARGUMENT_COST bytes of bookkeeping.
static constexpr size_t EXPANSION_LIMIT_MIB = 32;
static constexpr size_t ARGUMENT_COST = 32;

// The name that the program's messages begin with: the one it set for them,
// else ARGV0.
static const char *message_program_name(const char *argv0)
{
    return allocation_program_name[0] != '\0' ? allocation_program_name : argv0;
}

// The whole text of a response file in a new string, or null when it cannot
// be read (the argument then stays as it is) or when it is longer than the
// expansion limit (*TOO_LARGE is then set: the run ends, since its arguments
// could not be taken anyway). The file is read to its end in pieces, so a
// pipe or a FIFO is read as a regular file is.
static char *read_response_file(const char *name, bool *too_large)
{
    int fd = moxit_open(name, MOXIT_O_RDONLY);
    if (fd < 0)
        return nullptr;
    // No output of the run may replace it.
    moxit_stat_record status;
    if (moxit_fstat(fd, &status) == 0)
        moxit_note_read_identity(status.device, status.inode);
    size_t capacity = 4096;
    size_t length = 0;
    char *buffer = static_cast<char *>(malloc_or_exit(capacity + 1));
    for (;;) {
        const ssize_t got = moxit_read(fd, buffer + length, capacity - length);
        if (got < 0) {
            moxit_close(fd);
            std::free(buffer);
            return nullptr;
        }
        if (got == 0)
            break;
        length += size_t(got);
        if (length < capacity)
            continue;
        if (capacity > EXPANSION_LIMIT_MIB << 20) {
            moxit_close(fd);
            std::free(buffer);
            *too_large = true;
            return nullptr;
        }
        capacity += capacity / 2;
        buffer = static_cast<char *>(realloc_or_exit(buffer, capacity + 1));
    }
    moxit_close(fd);
    buffer[length] = '\0';
    return buffer;
}

// A growable vector of owned strings, null-terminated once finished.
struct argument_list {
    char **items;
    size_t count;
    size_t capacity;
};

static void argument_list_push(argument_list *list, char *text)
{
    if (list->count + 1 >= list->capacity) {
        list->capacity = list->capacity == 0 ? 16 : list->capacity * 2;
        list->items =
            static_cast<char **>(realloc_or_exit(list->items, list->capacity * sizeof(char *)));
    }
    list->items[list->count++] = text;
    list->items[list->count] = nullptr;
}

// A response file's arguments that are still to be examined.
struct pending_file {
    char **arguments;
    size_t next;
};

// What an expansion holds: the result built so far and the response files
// whose arguments are still to be examined.
struct expansion {
    argument_list result;
    vec<pending_file> *pending;
};

// Ends the run with the message of FORMAT (after the program's name, as
// ARGV0 gives it) and status 1. What the expansion holds is freed first, and
// so is TEXT (an argument that the expansion owns; may be null), so that an
// exit hook that returns to a caller leaves nothing behind.
[[noreturn]] static void end_expansion(expansion *state, char *text, const char *argv0,
                                       const char *format, ...)
{
    std::free(text);
    argv_release(state->result.items);
    for (uint32_t i = 0; i < vec_length(state->pending); i++) {
        pending_file &file = (*state->pending)[i];
        for (char **p = file.arguments + file.next; *p != nullptr; p++)
            std::free(*p);
        std::free(file.arguments);
    }
    vec_free(state->pending);
    char message[128];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%s: error: %s\n", message_program_name(argv0), message);
    exit_with_cleanup(1);
}

static const char TOO_LARGE_FORMAT[] = "@-files expand to more than %zu MiB";

void argv_expand_at_files(int *argc, char ***argv)
{
    char **const original = *argv;
    int remaining = AT_FILE_LIMIT;
    size_t cost = 0;
    bool expanded = false;

    // Each argument is examined once: the arguments of a response file are
    // examined where it stood, before the arguments after it, and the result
    // is built once from the front.
    expansion state = {{nullptr, 0, 0}, nullptr};
    argument_list &result = state.result;
    vec<pending_file> *&pending = state.pending;
    argument_list_push(&result, strdup_or_exit(original[0]));
    int next_original = 1;
    for (;;) {
        char *arg;
        bool owned;
        if (!vec_is_empty(pending)) {
            pending_file &file = vec_last(pending);
            arg = file.arguments[file.next];
            if (arg == nullptr) {
                std::free(file.arguments);
                vec_pop(pending);
                continue;
            }
            file.next++;
            owned = true;
        } else if (next_original < *argc) {
            arg = original[next_original++];
            owned = false;
        } else {
            break;
        }

        char *text = nullptr;
        if (arg[0] == '@') {
            char *owned_arg = owned ? arg : nullptr;
            if (--remaining == 0)
                end_expansion(&state, owned_arg, original[0], "too many @-files encountered");
            moxit_stat_record st;
            if (moxit_stat(arg + 1, &st) == 0) {
                if (moxit_s_isdir(st.mode))
                    end_expansion(&state, owned_arg, original[0], "@-file refers to a directory");
                bool too_large = false;
                text = read_response_file(arg + 1, &too_large);
                if (too_large)
                    end_expansion(&state, owned_arg, original[0], TOO_LARGE_FORMAT,
                                  EXPANSION_LIMIT_MIB);
            }
        }
        if (text == nullptr) {
            argument_list_push(&result, owned ? arg : strdup_or_exit(arg));
            continue;
        }

        char **inserted = *skip_whitespace(text) == '\0' ? nullptr : argv_from_string(text);
        std::free(text);
        if (owned)
            std::free(arg);
        expanded = true;
        if (inserted == nullptr)
            continue;
        vec_push(pending, pending_file{inserted, 0});
        for (char **p = inserted; *p != nullptr; p++)
            cost += std::strlen(*p) + ARGUMENT_COST;
        if (cost > EXPANSION_LIMIT_MIB << 20)
            end_expansion(&state, nullptr, original[0], TOO_LARGE_FORMAT, EXPANSION_LIMIT_MIB);
    }
    vec_free(pending);

    if (!expanded) {
        argv_release(result.items);
        return;
    }
    *argc = static_cast<int>(result.count);
    *argv = result.items;
}

}  // namespace orv
