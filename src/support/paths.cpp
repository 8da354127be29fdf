/*
 * Implements the platform's file-name rules: case-folding comparison and hashing in which both
 * separators match, base names, canonical names through the platform's realpath, and thin wrappers
 * over its descriptor and stream calls. split_path_components breaks a name into pieces that each
 * keep their trailing separators. The relocation path builds on it. relocation_program_name finds
 * the running program on PATH and optionally resolves its links. relocated_prefix_core then splits
 * that name and both configured prefixes. It rebuilds the target from three parts: the program's
 * directory, one "../" for each bin-prefix component not shared with the target, and the target's
 * unshared tail.
 */
#include "support/paths.h"

#include <cstdlib>
#include <cstring>

#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "support/chartab.h"

namespace orv {

bool is_dir_separator(unsigned char c)
{
    return c == '/' || c == '\\';
}

// A byte as file names compare it: letters folded, '/' taken as '\\'.
static unsigned char path_fold(unsigned char c)
{
    // Both sides are folded before they are compared, so "a/B" and "A\\b" match and the order
    // returned is that of the folded bytes.
    return c == '/' ? '\\' : char_to_lower(c);
}

int path_compare_n(const char *a, const char *b, size_t n)
{
    // Stops at the first folded difference or at a terminator both share. When one name is a
    // prefix of the other, its NUL differs from the other's next byte: "lib" against "lib/x" gives
    // '\0' - '\\', a negative result.
    for (size_t i = 0; i < n; i++) {
        const unsigned char ca = path_fold(static_cast<unsigned char>(a[i]));
        const unsigned char cb = path_fold(static_cast<unsigned char>(b[i]));
        // Both unsigned bytes promote to int, so the difference keeps its sign instead of
        // wrapping.
        if (ca != cb)
            return ca - cb;
        if (ca == '\0')
            return 0;
    }
    return 0;
}

int path_compare(const char *a, const char *b)
{
    // SIZE_MAX acts as no limit: the loop always ends at a difference or a shared terminator
    // first.
    return path_compare_n(a, b, SIZE_MAX);
}

bool path_equal(const char *a, const char *b)
{
    return path_compare(a, b) == 0;
}

uint32_t path_hash(const char *name)
{
    uint32_t h = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; p++) {
        // Separators fold to '/' here but to '\\' in path_fold. Either way every separator maps to
        // one byte and letters are lowered, so names that path_compare finds equal produce the
        // same byte sequence.
        const unsigned char c = char_to_lower(*p == '\\' ? '/' : *p);
        // The unsigned arithmetic wraps modulo 2^32, so long names cannot overflow into undefined
        // behaviour.
        h = h * 67 + c - 113;
    }
    return h;
}

bool same_canonical_path(const char *a, const char *b)
{
    char *real_a = real_path_copy(a);
    char *real_b = real_path_copy(b);
    // A copy that could not be made counts as a mismatch. Because real_path_copy falls back to the
    // name itself, two unresolvable names still compare by their text.
    const bool same = real_a != nullptr && real_b != nullptr && path_compare(real_a, real_b) == 0;
    std::free(real_a);
    std::free(real_b);
    return same;
}

const char *path_basename(const char *name)
{
    // The drive is skipped before the scan, so "c:file" gives "file" even though it has no
    // separator.
    if (char_is_letter(static_cast<unsigned char>(name[0])) && name[1] == ':')
        name += 2;
    const char *base = name;
    // base moves past every separator. "c:\\dir/x.txt" gives "x.txt", and a name ending in a
    // separator gives the empty string at its end.
    for (const char *p = name; *p != '\0'; p++)
        if (is_dir_separator(static_cast<unsigned char>(*p)))
            base = p + 1;
    return base;
}

const char *unix_path_basename(const char *name)
{
    const char *slash = std::strrchr(name, '/');
    return slash != nullptr ? slash + 1 : name;
}

char *real_path_copy(const char *name)
{
    // The result may point into this stack buffer, so it is duplicated before the frame ends.
    char resolved[MOXIT_NAME_MAX];
    const char *result = moxit_realpath(name, resolved);
    return strdup(result != nullptr ? result : name);
}

bool descriptor_is_open(int fd)
{
    // A descriptor counts as open exactly when querying its flags succeeds.
    return moxit_descriptor_flags(fd) != -1;
}

std::FILE *open_file_stream(const char *name, const char *mode)
{
    return moxit_fopen(name, mode);
}

std::FILE *open_fd_stream(int fd, const char *mode)
{
    return moxit_fdopen(fd, mode);
}

std::FILE *reopen_file_stream(const char *name, const char *mode, std::FILE *stream)
{
    return moxit_freopen(name, mode, stream);
}

void disable_stream_locking(std::FILE *) {}

void free_path_components(char **components)
{
    // Accepting null lets every failure path free whatever it holds.
    if (components == nullptr)
        return;
    // Only the strings before the null terminator are freed, which is what makes a partly filled
    // array safe to release.
    for (char **p = components; *p != nullptr; p++)
        std::free(*p);
    std::free(components);
}

// Length of the drive component "X:" followed by a separator, or 0.
static size_t drive_component_length(const char *path)
{
    // "c:\\x" gives 3. "c:x" gives 0, leaving "c:x" as one ordinary component.
    return path[0] != '\0' && path[1] == ':' &&
                   is_dir_separator(static_cast<unsigned char>(path[2]))
               ? 3
               : 0;
}

// The end of the component that starts at P: past the run of separators that
// ends it, or at the end of the path.
static const char *component_end(const char *p)
{
    // From the 'u' of "usr//lib", this loop stops at the first '/' and the next one passes both
    // slashes, returning the 'l'. A leading separator forms a component of its own: "/usr" gives
    // "/" and then "usr".
    while (*p != '\0' && !is_dir_separator(static_cast<unsigned char>(*p)))
        p++;
    while (is_dir_separator(static_cast<unsigned char>(*p)))
        p++;
    return p;
}

char **split_path_components(const char *path, int *count)
{
    // *count is written only on success.
    if (path == nullptr || path[0] == '\0')
        return nullptr;

    const size_t drive = drive_component_length(path);
    size_t total = drive != 0 ? 1 : 0;
    // This counting pass steps exactly as the filling pass below does, so the array is allocated
    // once at its final size.
    for (const char *p = path + drive; *p != '\0'; p = component_end(p))
        total++;

    // The slots beyond the count leave room for the null written after the last component.
    char **components = static_cast<char **>(std::malloc((total + 2) * sizeof(char *)));
    if (components == nullptr)
        return nullptr;
    size_t made = 0;
    // A terminator kept after every stored entry lets free_path_components release the array at
    // any point of failure.
    components[0] = nullptr;
    if (drive != 0) {
        components[made] = strndup(path, drive);
        if (components[made] == nullptr) {
            free_path_components(components);
            return nullptr;
        }
        components[++made] = nullptr;
    }
    for (const char *p = path + drive; *p != '\0';) {
        const char *end = component_end(p);
        components[made] = strndup(p, static_cast<size_t>(end - p));
        if (components[made] == nullptr) {
            free_path_components(components);
            return nullptr;
        }
        components[++made] = nullptr;
        p = end;
    }
    *count = static_cast<int>(made);
    return components;
}

// The program's name as found on PATH, in a new string; null when it is not
// found there (or memory runs out, which the caller treats alike). PATH is the
// host's variable: its elements are separated by ':', as the host's own
// search splits them, so a program found through PATH finds its siblings.
static char *find_on_path(const char *program)
{
    const char *path = std::getenv("PATH");
    // Without PATH the caller keeps the program name as given.
    if (path == nullptr)
        return nullptr;
    const size_t path_length = std::strlen(path);
    // The largest candidate is a whole PATH element plus an added '/' (path_length + 1, and at
    // least 2 for "./"), then the program, the ".exe" suffix and the NUL, which take 4 + 1 bytes.
    const size_t size = (path_length + 1 < 2 ? 2 : path_length + 1) + std::strlen(program) + 5;
    char *candidate = static_cast<char *>(std::malloc(size));
    if (candidate == nullptr)
        return nullptr;
    const char *element = path;
    for (;;) {
        const char *end = std::strchr(element, ':');
        const size_t length =
            end != nullptr ? static_cast<size_t>(end - element) : std::strlen(element);
        char *q = candidate;
        // An empty element, as in "::" or a leading ':', stands for the current directory.
        if (length == 0) {
            std::memcpy(q, "./", 2);
            q += 2;
        } else {
            std::memcpy(q, element, length);
            q += length;
            // A separator already ending the element is not doubled.
            if (!is_dir_separator(static_cast<unsigned char>(q[-1])))
                *q++ = '/';
        }
        std::strcpy(q, program);
        bool found = moxit_access(candidate, MOXIT_X_OK) == 0;
        if (!found) {
            // The suffix goes at q's string end, after the program name, and is tried only when
            // the bare name is not executable.
            std::strcat(q, ".exe");
            found = moxit_access(candidate, MOXIT_X_OK) == 0;
        }
        moxit_stat_record st;
        // Directories that merely carry execute permission are rejected.
        if (found && moxit_stat(candidate, &st) == 0 && moxit_s_isreg(st.mode))
            return candidate;
        if (end == nullptr)
            break;
        element = end + 1;
    }
    std::free(candidate);
    return nullptr;
}

char *relocation_program_name(const char *program, bool resolve_links)
{
    if (program == nullptr)
        return nullptr;
    char *found = nullptr;
    // Only a bare name with no directory or drive part is searched, so "bin/tool" is used as
    // given.
    if (path_basename(program) == program)
        found = find_on_path(program);
    if (found != nullptr)
        program = found;
    char *full_name = resolve_links ? real_path_copy(program) : strdup(program);
    // found is freed only after the copy, since program may point into it.
    std::free(found);
    return full_name;
}

static char *relocated_prefix_core(const char *program, const char *bin_prefix,
                                   const char *target_prefix, bool resolve_links)
{
    if (bin_prefix == nullptr || target_prefix == nullptr)
        return nullptr;
    char *full_name = relocation_program_name(program, resolve_links);
    if (full_name == nullptr)
        return nullptr;

    int program_count = 0, bin_count = 0, target_count = 0;
    char **program_dirs = split_path_components(full_name, &program_count);
    // The full name is no longer needed once it is split.
    std::free(full_name);
    char **bin_dirs = split_path_components(bin_prefix, &bin_count);
    char **target_dirs = nullptr;
    char *result = nullptr;
    int common = 0;
    int limit;
    size_t length = 1;
    char *q;

    if (program_dirs == nullptr || bin_dirs == nullptr)
        goto done;
    program_count--;  // the last component is the program itself

    // A program without a directory (not found on PATH) gives no place to
    // relocate to: a prefix relative to the working directory would be wrong.
    if (program_count <= 0)
        goto done;
    // Only directory lists of equal length can name the same directory. Components are compared
    // with their separators included.
    if (program_count == bin_count) {
        int i = 0;
        while (i < program_count && path_compare(program_dirs[i], bin_dirs[i]) == 0)
            i++;
        if (i == program_count)
            goto done;  // running from the configured directory
    }

    target_dirs = split_path_components(target_prefix, &target_count);
    if (target_dirs == nullptr)
        goto done;
    // The shared leading part can be no longer than the shorter prefix.
    limit = bin_count < target_count ? bin_count : target_count;
    while (common < limit && path_compare(bin_dirs[common], target_dirs[common]) == 0)
        common++;
    if (common == 0)
        goto done;

    for (int i = 0; i < program_count; i++)
        length += std::strlen(program_dirs[i]);
    // Each unshared bin component is climbed with one "../" of three bytes. The 1 that length
    // starts with is the NUL.
    length += 3 * static_cast<size_t>(bin_count - common);
    for (int i = common; i < target_count; i++)
        length += std::strlen(target_dirs[i]);
    result = static_cast<char *>(std::malloc(length));
    if (result == nullptr)
        goto done;
    // For program "/opt/x/bin/tool", bin "/usr/local/bin" and target "/usr/local/share", common is
    // 3, and the result is "/opt/x/bin/" + "../" + "share" = "/opt/x/bin/../share".
    q = result;
    for (int i = 0; i < program_count; i++)
        q = stpcpy(q, program_dirs[i]);
    for (int i = common; i < bin_count; i++)
        q = stpcpy(q, "../");
    for (int i = common; i < target_count; i++)
        q = stpcpy(q, target_dirs[i]);
    *q = '\0';

done:
    free_path_components(program_dirs);
    free_path_components(bin_dirs);
    free_path_components(target_dirs);
    return result;
}

char *relocated_prefix(const char *program, const char *bin_prefix, const char *target_prefix)
{
    return relocated_prefix_core(program, bin_prefix, target_prefix, true);
}

char *relocated_prefix_no_resolve(const char *program, const char *bin_prefix,
                                  const char *target_prefix)
{
    return relocated_prefix_core(program, bin_prefix, target_prefix, false);
}

}  // namespace orv
