// Translation of installation-relative prefixes: the standard prefix and its
// keys, "/../" removal and the platform's canonical form of "/dev/env/" names.
#include "driver/prefix_translation.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/known_directories.h"
#include "driver/run_state_installation.h"
#include "platform/files.h"
#include "support/held_blocks.h"
#include "support/paths.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

const char default_standard_prefix[] = "/dev/env/MOXDIR";

// How many keys in a row expand_key_prefix follows before it gives up on a
// value that keeps naming a key.
static const int KEY_EXPANSION_LIMIT = 100;

char *expand_key_prefix(installation_state &installation, char *text)
{
    held_blocks &held = installation.prefix_held;
    hold_block(held, text);
    for (int depth = 0; text[0] == '@' || text[0] == '$'; depth++) {
        size_t key_length = std::strcspn(text + 1, "/\\");
        char *key = held_copy(held, text + 1, key_length);
        char *variable = static_cast<char *>(hold_block(
            held, text[0] == '@' ? join_strings(key, "_ROOT", nullptr) : strdup_or_exit(key)));
        if (depth == KEY_EXPANSION_LIMIT)
            fatal_error(UNKNOWN_LOCATION, "installation prefix in %qs refers to itself", variable);

        const char *value = std::getenv(variable);
        if (value == nullptr && text[0] == '@')
            value = installation.standard_prefix;
        if (value == nullptr)
            value = default_standard_prefix;
        char *expanded = static_cast<char *>(
            hold_block(held, join_strings(value, text + 1 + key_length, nullptr)));
        drop_held_block(held, variable);
        drop_held_block(held, key);
        drop_held_block(held, text);
        text = expanded;
    }
    return static_cast<char *>(unhold_block(held, text));
}

// NAME ends in a separator. The prefixes relocated in one run mostly share
// their leading directories (the installation's bin directory above all),
// so a directory seen to be searchable is not asked about again.
static bool directory_searchable(installation_state &installation, const char *name)
{
    size_t length = std::strlen(name);
    if (searchable_directory_known(installation, name, length))
        return true;
    if (moxit_access(name, MOXIT_X_OK) != 0)
        return false;
    note_searchable_directory(installation, name, length);
    return true;
}

// Removes "DIR/../" wherever DIR cannot be searched: such a name could not
// be opened through DIR anyway. Stops at the first ".." whose directory can
// be searched, and at one that has no plain component before it.
static void remove_dot_dot(installation_state &installation, char *result)
{
    char *p = result;
    while ((p = std::strchr(p, '.')) != nullptr) {
        if (!(p[1] == '.' && is_dir_separator(p[2]) && p != result && is_dir_separator(p[-1]))) {
            p++;
            continue;
        }
        *p = '\0';
        bool searchable = directory_searchable(installation, result);
        *p = '.';
        if (searchable)
            return;

        // Back to the start of the component before the "..", stepping over
        // "." components and repeated separators.
        char *dest = p;
        do {
            --dest;
            while (dest != result && is_dir_separator(*dest))
                --dest;
            while (dest != result && !is_dir_separator(dest[-1]))
                --dest;
        } while (dest != result && *dest == '.');
        if (*dest == '.' || is_dir_separator(*dest))
            return;

        const char *source = p + 3;
        while (is_dir_separator(*source))
            ++source;
        std::memmove(dest, source, std::strlen(source) + 1);
        p = dest;
    }
}

char *relocate_path(installation_state &installation, const char *path, const char *component)
{
    const char *standard_prefix = installation.standard_prefix;
    size_t prefix_length = std::strlen(standard_prefix);
    char *result;
    if (component != nullptr && path_compare_n(path, standard_prefix, prefix_length) == 0 &&
        (path[prefix_length] == '\0' || is_dir_separator(path[prefix_length]))) {
        const char *rest = path + prefix_length;
        result = component[0] == '$' ? join_strings(component, rest, nullptr)
                                     : join_strings("@", component, rest, nullptr);
        result = expand_key_prefix(installation, result);
    } else {
        result = strdup_or_exit(path);
    }

    remove_dot_dot(installation, result);

    if (std::strncmp(result, "/dev/env/", 9) == 0) {
        char canonical[MOXIT_FIXPATH_MAX];
        // A name the platform cannot make canonical (it would not fit) is
        // kept as it is.
        if (moxit_fixpath(result, canonical) == 0) {
            size_t length = std::strlen(canonical);
            bool slash = length > 0 && canonical[length - 1] == '/';
            free(result);
            result = join_strings(canonical, slash ? "" : "/", nullptr);
        }
    }

    for (char *c = result; *c != '\0'; c++)
        if (*c == '\\')
            *c = '/';
    return result;
}

void set_standard_prefix(installation_state &installation, const char *text, size_t length)
{
    if (installation.standard_prefix != default_standard_prefix)
        free(const_cast<char *>(installation.standard_prefix));
    installation.standard_prefix = strndup_or_exit(text, length);
}

}  // namespace orv
