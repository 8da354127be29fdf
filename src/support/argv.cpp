#include "support/argv.h"

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "support/chartab.h"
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

// The whole text of a response file in a new string, or null when it cannot
// be read (the argument then stays as it is).
static char *read_response_file(const char *name)
{
    std::FILE *file = moxit_fopen(name, "r");
    if (file == nullptr)
        return nullptr;
    char *buffer = nullptr;
    long size;
    if (std::fseek(file, 0, SEEK_END) == 0 && (size = std::ftell(file)) >= 0 &&
        std::fseek(file, 0, SEEK_SET) == 0) {
        buffer = static_cast<char *>(malloc_or_exit(static_cast<size_t>(size) + 1));
        // Text-mode reads may shrink the count: only a read error fails.
        const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), file);
        if (std::ferror(file)) {
            std::free(buffer);
            buffer = nullptr;
        } else {
            buffer[got] = '\0';
        }
    }
    std::fclose(file);
    return buffer;
}

void argv_expand_at_files(int *argc, char ***argv)
{
    char **const original = *argv;
    int remaining = AT_FILE_LIMIT;

    for (int i = 1; i < *argc;) {
        const char *arg = (*argv)[i];
        if (arg[0] != '@') {
            i++;
            continue;
        }
        if (--remaining == 0) {
            std::fprintf(stderr, "%s: error: too many @-files encountered\n", (*argv)[0]);
            exit_with_cleanup(1);
        }
        const char *name = arg + 1;
        moxit_stat_record st;
        if (moxit_stat(name, &st) != 0) {
            i++;
            continue;
        }
        if (moxit_s_isdir(st.mode)) {
            std::fprintf(stderr, "%s: error: @-file refers to a directory\n", (*argv)[0]);
            exit_with_cleanup(1);
        }
        char *text = read_response_file(name);
        if (text == nullptr) {
            i++;
            continue;
        }
        char **inserted = *skip_whitespace(text) == '\0' ? nullptr : argv_from_string(text);
        std::free(text);
        const size_t n = argv_length(inserted);

        if (*argv == original)
            *argv = argv_copy(*argv);
        std::free((*argv)[i]);
        *argv = static_cast<char **>(
            realloc_or_exit(*argv, (static_cast<size_t>(*argc) + n + 1) * sizeof(char *)));
        // Move the arguments after I, terminator included, to make room.
        std::memmove(*argv + i + n, *argv + i + 1,
                     (static_cast<size_t>(*argc) - static_cast<size_t>(i)) * sizeof(char *));
        for (size_t k = 0; k < n; k++)
            (*argv)[static_cast<size_t>(i) + k] = inserted[k];
        std::free(inserted);
        *argc += static_cast<int>(n) - 1;
        // I stays: the inserted arguments are examined next.
    }
}

}  // namespace orv
