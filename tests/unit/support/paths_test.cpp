/*
 * Unit tests for the path helpers: comparing and hashing names with case and separators folded,
 * taking basenames, splitting names into components, resolving names through symbolic links,
 * opening streams (including "/dev/env/" names), and working out a relocated installation prefix
 * from where the program runs. Tests that touch the file system build their trees in a
 * scratch_dir. Tests that depend on an environment variable wrap it in an env_override, so the
 * variable is put back when the test ends. Every malloc'd string result passes through take, which
 * frees it.
 */
#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "scratch_dir.h"
#include "support/paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace orv;

namespace {

// A scratch folder that makes files and folders in itself.
struct scratch_dir : orv::test::scratch_dir {
    // Passes "paths_test" to the base, and the helpers below build full names with the base's
    // file(), so each returns a name the calls under test can take as it is.
    scratch_dir() : orv::test::scratch_dir("paths_test") {}
    // Creates or truncates the file with the given mode, as filtered by the process umask, and
    // closes it at once; only the name is returned.
    std::string make_file(const std::string &name, mode_t mode) const
    {
        const std::string full = file(name);
        const int fd = ::creat(full.c_str(), mode);
        EXPECT_GE(fd, 0) << full;
        close(fd);
        return full;
    }
    // Makes one directory level with mode 0755; its parent must already exist, which is why tests
    // make "inst" before "inst/bin".
    std::string make_dir(const std::string &name) const
    {
        const std::string full = file(name);
        EXPECT_EQ(mkdir(full.c_str(), 0755), 0) << full;
        return full;
    }
};

// Sets or unsets an environment variable for the life of the object.
struct env_override {
    std::string name;
    std::string old;
    bool had;
    // Records whether the variable existed and its old text before changing it; a null value
    // unsets the variable instead of setting it. The destructor uses had to choose between
    // restoring the old text and unsetting.
    env_override(const char *n, const char *value) : name(n)
    {
        const char *v = std::getenv(n);
        had = v != nullptr;
        if (had)
            old = v;
        if (value != nullptr)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~env_override()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// A null result becomes the text "<null>", so an EXPECT_EQ against an expected path fails with a
// readable value instead of building a string from a null pointer.
std::string take(char *s)
{
    std::string text = s != nullptr ? s : "<null>";
    std::free(s);
    return text;
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

}  // namespace

TEST(Paths, Compare)
{
    EXPECT_EQ(path_compare("C:\\ORV\\Bin", "c:/orv/bin"), 0);
    EXPECT_TRUE(path_equal("a/B\\c", "A\\b/C"));
    EXPECT_LT(path_compare("a/b", "a/c"), 0);
    EXPECT_EQ(path_compare("ab", "a"), 'b');
    EXPECT_EQ(path_compare("a", "ab"), -'b');
    // A separator counts as '\\' (0x5c): below the letters, above the digits.
    EXPECT_EQ(path_compare("a/", "aa"), '\\' - 'a');
    // '\\' is 92 and '1' is 49, so the difference is positive.
    EXPECT_GT(path_compare("a/", "a1"), 0);
    // Bytes compare unsigned.
    EXPECT_GT(path_compare("\xe9", "z"), 0);
    // path_compare_n stops after n bytes. With 0 nothing is compared, with 3 the differing fourth
    // byte is ignored, and with 100 the end of the shorter string ends the comparison.
    EXPECT_EQ(path_compare_n("abc", "xyz", 0), 0);
    EXPECT_EQ(path_compare_n("abcX", "ABCy", 3), 0);
    EXPECT_NE(path_compare_n("abcX", "ABCy", 4), 0);
    EXPECT_EQ(path_compare_n("ab", "AB", 100), 0);
    // A trailing separator is a real byte, so "a" and "a/" differ.
    EXPECT_FALSE(path_equal("a", "a/"));
}

TEST(Paths, HashAgreesWithCompare)
{
    // h = h * 67 + folded byte - 113, '\\' taken as '/'.
    EXPECT_EQ(path_hash(""), 0u);
    // Worked values of the formula: "a" gives 97 - 113 = -16, stored as the uint32_t 4294967280;
    // "/b" gives (47 - 113) * 67 + 98 - 113 = -4437, also taken modulo 2^32.
    EXPECT_EQ(path_hash("a"), static_cast<uint32_t>('a' - 113));
    EXPECT_EQ(path_hash("/b"), static_cast<uint32_t>(('/' - 113) * 67 + 'b' - 113));
    // Pairs that compare equal must hash equally, so the hash has to fold case and separators the
    // same way path_compare does.
    const char *pairs[][2] = {{"C:\\ORV\\Bin", "c:/orv/bin"}, {"/usr/Lib/X.o", "\\USR\\lib\\x.O"}};
    for (const auto &p : pairs) {
        ASSERT_EQ(path_compare(p[0], p[1]), 0);
        EXPECT_EQ(path_hash(p[0]), path_hash(p[1])) << p[0];
    }
    EXPECT_NE(path_hash("a/b"), path_hash("a/c"));
}

TEST(Paths, Basenames)
{
    const struct {
        const char *name, *base;
    } cases[] = {
        {"c:foo", "foo"},   {"a/b\\c", "c"}, {"dir/", ""}, {"x:", ""},     {"1:foo", "1:foo"},
        {"plain", "plain"}, {"", ""},        {"/", ""},    {"C:\\x", "x"}, {"c:/a/b.c", "b.c"},
    };
    // A leading letter and colon is a drive and is skipped, so "c:foo" gives "foo", but a digit
    // before the colon is not a drive, so "1:foo" stays whole. A name ending in a separator or a
    // drive has an empty basename.
    for (const auto &c : cases)
        EXPECT_STREQ(path_basename(c.name), c.base) << c.name;
    // The result points into the argument, not into a copy: for "dir/" it is the terminator at
    // offset 4.
    const char *dir = "dir/";
    EXPECT_EQ(path_basename(dir), dir + 4);
    // unix_path_basename splits only at '/', so backslashes and drive prefixes stay part of the
    // name.
    EXPECT_STREQ(unix_path_basename("a\\b/c\\d"), "c\\d");
    EXPECT_STREQ(unix_path_basename("c:x"), "c:x");
}

TEST(Paths, SplitComponents)
{
    const struct {
        const char *path;
        std::vector<std::string> parts;
    } cases[] = {
        {"c:\\a\\b", {"c:\\", "a\\", "b"}},
        {"/", {"/"}},
        {"a", {"a"}},
        {"usr//lib/x", {"usr//", "lib/", "x"}},
        {"/dev/env/MOXDIR/bin/", {"/", "dev/", "env/", "MOXDIR/", "bin/"}},
        {"c:", {"c:"}},
        {"c:x/y", {"c:x/", "y"}},
        {"\\\\//", {"\\\\//"}},
    };
    for (const auto &c : cases) {
        int count = -1;
        // Each component keeps the separators that follow it, and a run of separators stays with
        // the component before it. A drive prefix joins the first component, and a name made only
        // of separators is one component. The result is a null-terminated array whose length goes
        // to count, and it is released with free_path_components.
        char **parts = split_path_components(c.path, &count);
        ASSERT_NE(parts, nullptr) << c.path;
        EXPECT_EQ(count, static_cast<int>(c.parts.size())) << c.path;
        std::vector<std::string> got;
        for (char **p = parts; *p != nullptr; p++)
            got.push_back(*p);
        EXPECT_EQ(got, c.parts) << c.path;
        free_path_components(parts);
    }
    // For an empty or null path no array is made and count keeps its earlier value.
    int count = 7;
    EXPECT_EQ(split_path_components("", &count), nullptr);
    EXPECT_EQ(split_path_components(nullptr, &count), nullptr);
    EXPECT_EQ(count, 7);
}

TEST(Paths, CanonicalNames)
{
    scratch_dir dir;
    const std::string real = dir.make_dir("real");
    ASSERT_EQ(symlink(real.c_str(), (dir.path() + "/link").c_str()), 0);
    // The scratch directory's own path may pass through links, so the expected name is built from
    // its resolved form.
    char *resolved_dir = realpath(dir.path().c_str(), nullptr);
    const std::string canonical = std::string(resolved_dir) + "/real";
    std::free(resolved_dir);

    EXPECT_EQ(take(real_path_copy((dir.path() + "/link").c_str())), canonical);
    EXPECT_EQ(take(real_path_copy((dir.path() + "/link/../real/.").c_str())), canonical);
    // A name that cannot be resolved comes back unchanged.
    EXPECT_EQ(take(real_path_copy("/no/such/File")), "/no/such/File");
    // An empty name also comes back as an empty string, not as null.
    EXPECT_EQ(take(real_path_copy("")), "");

    EXPECT_TRUE(same_canonical_path((dir.path() + "/link").c_str(), real.c_str()));
    // Names that cannot be resolved are compared with case and separator folding, as in
    // path_compare.
    EXPECT_TRUE(same_canonical_path("/no/such/A", "\\no\\SUCH\\a"));
    // A link to a subdirectory does not match that subdirectory's parent.
    EXPECT_FALSE(same_canonical_path((dir.path() + "/link").c_str(), dir.path().c_str()));
}

TEST(Paths, StreamsAndDescriptors)
{
    scratch_dir dir;
    const std::string name = dir.path() + "/f";
    std::FILE *stream = open_file_stream(name.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    disable_stream_locking(stream);
    // The descriptor is taken before the reopen; the test checks it is no longer open once the
    // reopened stream is closed.
    const int fd = moxit_stream_descriptor(stream);
    EXPECT_TRUE(descriptor_is_open(fd));
    std::fputs("text", stream);
    stream = reopen_file_stream(name.c_str(), "r", stream);
    ASSERT_NE(stream, nullptr);
    char buffer[8] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, stream), 4u);
    EXPECT_STREQ(buffer, "text");
    std::fclose(stream);
    EXPECT_FALSE(descriptor_is_open(fd));
    EXPECT_FALSE(descriptor_is_open(-1));
    // Opening a file in a missing directory gives null.
    EXPECT_EQ(open_file_stream((dir.path() + "/missing/x").c_str(), "r"), nullptr);

    // "/dev/env/" names reach the file calls.
    env_override var("PATHS_TEST_FILE", name.c_str());
    // The variable holds the file's name, and both the open and the reopen follow it; the byte
    // read back is the 't' written above.
    stream = open_file_stream("/dev/env/PATHS_TEST_FILE", "r");
    ASSERT_NE(stream, nullptr);
    stream = reopen_file_stream("/dev/env/PATHS_TEST_FILE", "r", stream);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fgetc(stream), 't');
    std::fclose(stream);

    const int raw = ::open(name.c_str(), O_RDONLY);
    ASSERT_GE(raw, 0);
    // open_fd_stream wraps an existing descriptor; the fclose below is the only close made on raw.
    stream = open_fd_stream(raw, "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fgetc(stream), 't');
    std::fclose(stream);
}

TEST(Paths, RelocationOfAMovedInstallation)
{
    const char *bin = "/dev/env/MOXDIR/bin/";
    const char *target = "/dev/env/MOXDIR/lib/orv/";
    // bin and target share "/dev/env/MOXDIR/". bin has one more component, "bin/", so one "../" is
    // added after the program's directory, followed by the rest of the target, "lib/orv/".
    EXPECT_EQ(take(relocated_prefix("c:/tools/orv/bin/orv++.exe", bin, target)),
              "c:/tools/orv/bin/../lib/orv/");
    // The program name does not exist here, so resolving it changes nothing and both calls agree.
    // In the next case "/usr/local/orv/bin/" goes two components, "orv/" and "bin/", past the
    // shared "/usr/local/", hence two "../" before "lib/".
    EXPECT_EQ(take(relocated_prefix_no_resolve("c:/tools/orv/bin/orv++.exe", bin, target)),
              "c:/tools/orv/bin/../lib/orv/");
    // Two directories deeper in the bin prefix than shared with the target.
    EXPECT_EQ(take(relocated_prefix_no_resolve("/opt/x/bin/orv++", "/usr/local/orv/bin/",
                                               "/usr/local/lib/")),
              "/opt/x/bin/../../lib/");
    // The program runs from its configured directory: nothing to relocate,
    // letter case and separators notwithstanding.
    EXPECT_EQ(relocated_prefix_no_resolve("C:\\ORV\\BIN\\orv++.exe", "c:/orv/bin/", "c:/orv/lib/"),
              nullptr);
    // Bin and target prefixes share no leading component.
    EXPECT_EQ(relocated_prefix_no_resolve("/opt/orv++", "/a/bin/", "x/lib/"), nullptr);
    // An empty bin or target prefix also gives no result.
    EXPECT_EQ(relocated_prefix_no_resolve("/opt/orv++", "/a/bin/", ""), nullptr);
    EXPECT_EQ(relocated_prefix_no_resolve("/opt/orv++", "", "/a/lib/"), nullptr);
    // A null program, bin prefix or target prefix, or an empty program name, gives null.
    EXPECT_EQ(relocated_prefix(nullptr, bin, target), nullptr);
    EXPECT_EQ(relocated_prefix("/x/orv++", nullptr, target), nullptr);
    EXPECT_EQ(relocated_prefix("/x/orv++", bin, nullptr), nullptr);
    EXPECT_EQ(relocated_prefix("", bin, target), nullptr);
}

TEST(Paths, RelocationResolvesLinksOfTheProgram)
{
    scratch_dir dir;
    dir.make_dir("inst");
    dir.make_dir("inst/bin");
    dir.make_file("inst/bin/orv++", 0755);
    dir.make_dir("other");
    ASSERT_EQ(
        symlink((dir.path() + "/inst/bin/orv++").c_str(), (dir.path() + "/other/orv++").c_str()),
        0);
    char *resolved = realpath(dir.path().c_str(), nullptr);
    const std::string real_dir = resolved;
    std::free(resolved);
    const std::string link = dir.path() + "/other/orv++";
    // relocated_prefix follows the link other/orv++ to inst/bin/orv++ and starts from the resolved
    // directory, which lies under real_dir.
    EXPECT_EQ(take(relocated_prefix(link.c_str(), "/dev/env/MOXDIR/bin/", "/dev/env/MOXDIR/lib/")),
              real_dir + "/inst/bin/../lib/");
    // Without resolution, the link's own directory "other/" is the starting point.
    EXPECT_EQ(take(relocated_prefix_no_resolve(link.c_str(), "/dev/env/MOXDIR/bin/",
                                               "/dev/env/MOXDIR/lib/")),
              dir.path() + "/other/../lib/");

    // The name relocation starts from, found on PATH and resolved once.
    env_override path("PATH", (dir.path() + "/other").c_str());
    // With true, the PATH hit is returned resolved; with false, it is returned as found on PATH.
    EXPECT_EQ(take(relocation_program_name("orv++", true)), real_dir + "/inst/bin/orv++");
    EXPECT_EQ(take(relocation_program_name("orv++", false)), dir.path() + "/other/orv++");
    // A null name gives null.
    EXPECT_EQ(relocation_program_name(nullptr, true), nullptr);
}

TEST(Paths, RelocationSearchesPathForABareName)
{
    scratch_dir dir;
    dir.make_dir("a");
    dir.make_dir("b");
    dir.make_dir("c");
    dir.make_dir("a/orvprog");  // a directory is not the program
    dir.make_file("b/orvprog.exe", 0755);
    dir.make_file("c/orvprog", 0755);
    const char *bin = "/dev/env/MOXDIR/bin/";
    const char *target = "/dev/env/MOXDIR/lib/";
    const std::string a = dir.path() + "/a", b = dir.path() + "/b", c = dir.path() + "/c";

    {
        // The first element that holds the program, or the program with ".exe".
        env_override path("PATH", (a + ":" + b + "/:" + c).c_str());
        // PATH is a, b/, c. a holds only a directory, so b wins with orvprog.exe. b's element
        // already ends in '/', so no second separator is added, and its directory gets "../lib/"
        // appended.
        EXPECT_EQ(take(relocated_prefix_no_resolve("orvprog", bin, target)), b + "/../lib/");
    }
    {
        // An element without a trailing separator gets '/'.
        env_override path("PATH", ("/no/such:" + c).c_str());
        EXPECT_EQ(take(relocated_prefix_no_resolve("orvprog", bin, target)), c + "/../lib/");
    }
    {
        // An empty element stands for "./".
        char *old_cwd = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(c.c_str()), 0);
        // The working-directory forget call follows each chdir: once before the search and once
        // after the directory is restored.
        orv::moxit_forget_working_directory();
        env_override path("PATH", ("/no/such::" + a).c_str());
        // The empty element between "/no/such" and a matches in c, the current directory, so the
        // directory part is "./".
        EXPECT_EQ(take(relocated_prefix_no_resolve("orvprog", bin, target)), "./../lib/");
        ASSERT_EQ(chdir(old_cwd), 0);
        orv::moxit_forget_working_directory();
        std::free(old_cwd);
    }
    {
        // Not found: the name stays as given, which has no directory to
        // relocate to.
        env_override path("PATH", a.c_str());
        // a holds only a directory named orvprog, so the name stays bare. A bare name has no
        // directory to relocate from, with or without resolution.
        EXPECT_EQ(relocated_prefix_no_resolve("orvprog", bin, target), nullptr);
        EXPECT_EQ(relocated_prefix("orvprog", bin, target), nullptr);
    }
    {
        // A name with a directory part is not searched for.
        env_override path("PATH", c.c_str());
        // x/orvprog is not looked up on PATH even though c holds an orvprog; its own directory x/
        // is used.
        EXPECT_EQ(take(relocated_prefix_no_resolve("x/orvprog", bin, target)), "x/../lib/");
    }
    {
        // A very long PATH is handled all the same.
        std::string long_path(5000, ':');
        long_path += c;
        env_override path("PATH", long_path.c_str());
        EXPECT_EQ(take(relocated_prefix_no_resolve("orvprog", bin, target)), c + "/../lib/");
    }
}
