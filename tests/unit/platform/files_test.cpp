/*
 * Tests the moxit file layer: expansion of names that start with "/dev/env/", including
 * "~default~" forms, nested and looping chains, the depth limit and result buffer bounds;
 * fixpath's canonical absolute forms and length limits; and the access, open, stream, stat,
 * directory, realpath and remove wrappers. Those wrappers expand names, take their own mode and
 * flag numbers, hand back close-on-exec descriptors and report every "/proc" name as absent. The
 * FilesTest fixture points ORV_FILES_DIR at a scratch directory, so "/dev/env/ORV_FILES_DIR/..."
 * names reach real files. Each test unsets the variables it set, because every test in the process
 * shares one environment.
 */
#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace orv;

// Gives the expansion, or "error N" on failure. " dirty" is added when the buffer's first byte is
// not empty, so a case expecting exactly error_text(N) also proves that a failed call clears the
// result.
std::string expand(const char *name)
{
    char result[MOXIT_NAME_MAX];
    // Cleared so that the errno reported belongs to this call and not to an earlier one.
    errno = 0;
    if (moxit_expand_name(name, result, sizeof result) != 0)
        return std::string("error ") + std::to_string(errno) + (result[0] == '\0' ? "" : " dirty");
    return result;
}

// Same pattern for moxit_fixpath, which takes no size, so the buffer must be MOXIT_FIXPATH_MAX
// bytes.
std::string fixpath(const char *name)
{
    char result[MOXIT_FIXPATH_MAX];
    errno = 0;
    if (moxit_fixpath(name, result) != 0)
        return std::string("error ") + std::to_string(errno) + (result[0] == '\0' ? "" : " dirty");
    return result;
}

std::string error_text(int error)
{
    return "error " + std::to_string(error);
}

std::string current_directory()
{
    char directory[4096];
    EXPECT_NE(getcwd(directory, sizeof directory), nullptr);
    return directory;
}

struct variable_setting {
    const char *name;
    const char *value;  // null: unset
};

// Applies the settings in order, replacing existing values. Cases share one environment, so each
// case lists every variable its result depends on instead of relying on what earlier cases left.
void apply(std::initializer_list<variable_setting> settings)
{
    for (const variable_setting &s : settings) {
        if (s.value == nullptr)
            unsetenv(s.name);
        else
            setenv(s.name, s.value, 1);
    }
}

// With ORV_V unset or empty, "/dev/env/ORV_V~/def~/bin" takes the text between the tildes as the
// value and gives "/def/bin"; with ORV_V set to "/set" the default is skipped and the result is
// "/set/bin". A default with no closing tilde, as in "~/unclosed", runs to the end of the name.
TEST(ExpandName, Table)
{
    struct expand_case {
        std::initializer_list<variable_setting> environment;
        const char *name;
        std::string expected;
    };
    // In "/dev/env/ORV_V~/dev/env/ORV_W~/w~~/x" the first closing tilde ends ORV_W's default "/w"
    // and the second ends ORV_V's default. The result therefore follows the first variable that is
    // set: "/w/x" with neither, "/ww/x" with only ORV_W, "/v/x" with ORV_V. A cycle of values
    // gives ELOOP, but a name repeated inside its own default is no loop.
    const expand_case cases[] = {
        {{{"ORV_V", "/opt/x"}}, "/dev/env/ORV_V/bin", "/opt/x/bin"},
        {{{"ORV_V", "/opt/x"}}, "/dev/env/ORV_V", "/opt/x"},
        {{{"ORV_V", "c:/moxit"}}, "/dev/env/ORV_V\\bin", "c:/moxit\\bin"},
        {{{"ORV_V", nullptr}}, "/dev/env/ORV_V/bin", "/bin"},
        {{{"ORV_V", ""}}, "/dev/env/ORV_V/bin", "/bin"},
        {{{"ORV_V", nullptr}}, "/dev/env/ORV_V", ""},
        // Defaults: used when the variable is unset or empty.
        {{{"ORV_V", nullptr}}, "/dev/env/ORV_V~/def~/bin", "/def/bin"},
        {{{"ORV_V", ""}}, "/dev/env/ORV_V~/def~/bin", "/def/bin"},
        {{{"ORV_V", "/set"}}, "/dev/env/ORV_V~/def~/bin", "/set/bin"},
        {{{"ORV_V", nullptr}}, "/dev/env/ORV_V~~/bin", "/bin"},
        {{{"ORV_V", nullptr}}, "/dev/env/ORV_V~/unclosed", "/unclosed"},
        // A default holding a name with its own default.
        {{{"ORV_V", nullptr}, {"ORV_W", nullptr}}, "/dev/env/ORV_V~/dev/env/ORV_W~/w~~/x", "/w/x"},
        {{{"ORV_V", nullptr}, {"ORV_W", "/ww"}}, "/dev/env/ORV_V~/dev/env/ORV_W~/w~~/x", "/ww/x"},
        {{{"ORV_V", "/v"}, {"ORV_W", "/ww"}}, "/dev/env/ORV_V~/dev/env/ORV_W~/w~~/x", "/v/x"},
        // A value that names another variable.
        {{{"ORV_V", "/dev/env/ORV_W/sub"}, {"ORV_W", "/base"}}, "/dev/env/ORV_V/f", "/base/sub/f"},
        // Loops end.
        {{{"ORV_V", "/dev/env/ORV_W"}, {"ORV_W", "/dev/env/ORV_V"}},
         "/dev/env/ORV_V",
         error_text(ELOOP)},
        {{{"ORV_V", "/dev/env/ORV_V/x"}}, "/dev/env/ORV_V", error_text(ELOOP)},
        {{{"ORV_V", nullptr}}, "/dev/env/ORV_V~/dev/env/ORV_V~/d~~", "/d"},
        {{{"ORV_V", "/v"}}, "/dev/env/ORV_V~/dev/env/ORV_V~/d~~", "/v"},
        // Only a name that starts with "/dev/env/" is special.
        {{{"ORV_V", "/v"}}, "/dev/envORV_V", "/dev/envORV_V"},
        {{{"ORV_V", "/v"}}, "/tmp/dev/env/ORV_V", "/tmp/dev/env/ORV_V"},
        {{{"ORV_V", "/v"}}, "relative/name", "relative/name"},
        {{{"ORV_V", "/v"}}, "", ""},
        {{{"ORV_V", "/v"}}, "/dev/null", "/dev/null"},
    };
    for (const expand_case &c : cases) {
        SCOPED_TRACE(c.name);
        apply(c.environment);
        EXPECT_EQ(expand(c.name), c.expected);
    }
    // Later tests must not see the table's last values.
    unsetenv("ORV_V");
    unsetenv("ORV_W");
}

// Each ORV_CHAINi names ORV_CHAIN(i+1), so expanding ORV_CHAIN0 walks the chain one variable at a
// time.
TEST(ExpandName, DepthBound)
{
    // A chain of MOXIT_EXPAND_DEPTH names expands; one more fails.
    for (int i = 0; i < MOXIT_EXPAND_DEPTH; i++) {
        std::string name = "ORV_CHAIN" + std::to_string(i);
        std::string value = "/dev/env/ORV_CHAIN" + std::to_string(i + 1);
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::string last = "ORV_CHAIN" + std::to_string(MOXIT_EXPAND_DEPTH);
    unsetenv(last.c_str());
    // Ending the chain here with "/end" leaves exactly MOXIT_EXPAND_DEPTH variables, ORV_CHAIN0
    // through ORV_CHAIN(D-1), which must expand to "/end/x".
    setenv(("ORV_CHAIN" + std::to_string(MOXIT_EXPAND_DEPTH - 1)).c_str(), "/end", 1);
    EXPECT_EQ(expand("/dev/env/ORV_CHAIN0/x"), "/end/x");
    // Pointing ORV_CHAIN(D-1) on to ORV_CHAIN(D), which holds "/end", makes D+1 variables, one
    // past the limit. The overlong chain fails with ELOOP, as a true loop does.
    setenv(("ORV_CHAIN" + std::to_string(MOXIT_EXPAND_DEPTH - 1)).c_str(),
           ("/dev/env/" + last).c_str(), 1);
    setenv(last.c_str(), "/end", 1);
    EXPECT_EQ(expand("/dev/env/ORV_CHAIN0/x"), error_text(ELOOP));
    for (int i = 0; i <= MOXIT_EXPAND_DEPTH; i++)
        unsetenv(("ORV_CHAIN" + std::to_string(i)).c_str());
}

// A result longer than MOXIT_NAME_MAX fails with ENAMETOOLONG, whether the length comes from a
// variable's value or from the literal name.
TEST(ExpandName, LongResultsFailCleanly)
{
    std::string huge(MOXIT_NAME_MAX + 10, 'a');
    setenv("ORV_V", huge.c_str(), 1);
    EXPECT_EQ(expand("/dev/env/ORV_V"), error_text(ENAMETOOLONG));
    EXPECT_EQ(expand(("/" + huge).c_str()), error_text(ENAMETOOLONG));

    // The result buffer's size bounds the result; nothing is written past it.
    setenv("ORV_V", "/0123456789", 1);
    // Four bytes beyond the 12 passed as the size are filled with '#', so any write past the
    // stated size shows.
    char small[12 + 4];
    std::memset(small, '#', sizeof small);
    errno = 0;
    // "/0123456789/x" needs 13 characters plus the terminator, 14 bytes, which is more than the 12
    // allowed. The call fails and only clears the first byte.
    EXPECT_EQ(moxit_expand_name("/dev/env/ORV_V/x", small, 12), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(small[0], '\0');
    for (std::size_t i = 12; i < sizeof small; i++)
        EXPECT_EQ(small[i], '#');
    // "/0123456789" is 11 characters plus the terminator, exactly 12 bytes, so it fits.
    EXPECT_EQ(moxit_expand_name("/dev/env/ORV_V", small, 12), 0);
    EXPECT_STREQ(small, "/0123456789");
    unsetenv("ORV_V");
}

// Backslashes become slashes; ".", empty components and a trailing slash drop out; ".." removes
// the component before it and stops at the root. A relative name is placed under the current
// directory, and letter case is kept.
TEST(Fixpath, CanonicalForms)
{
    std::string cwd = current_directory();
    setenv("ORV_V", "/opt/moxit", 1);
    EXPECT_EQ(fixpath("/a/./b//c/../d/"), "/a/b/d");
    EXPECT_EQ(fixpath("\\a\\b\\"), "/a/b");
    EXPECT_EQ(fixpath("/"), "/");
    EXPECT_EQ(fixpath("/../.."), "/");
    EXPECT_EQ(fixpath("x/y"), cwd + "/x/y");
    EXPECT_EQ(fixpath("."), cwd);
    // The variable is expanded before ".." is applied, so "/opt/moxit/lib/orv/../../bin/" reduces
    // to "/opt/moxit/bin".
    EXPECT_EQ(fixpath("/dev/env/ORV_V/lib/orv/../../bin/"), "/opt/moxit/bin");
    EXPECT_EQ(fixpath("/dev/env/ORV_UNSET_HERE~/d~/lib"), "/d/lib");
    EXPECT_EQ(fixpath("/Mixed/Case"), "/Mixed/Case");
    unsetenv("ORV_V");
}

TEST(Fixpath, LongNamesFailWithoutOverflow)
{
    // The result buffer is exactly MOXIT_FIXPATH_MAX bytes, so any write past it
    // is caught by the address sanitizer; a guard byte catches it otherwise.
    std::unique_ptr<char[]> buffer(new char[MOXIT_FIXPATH_MAX + 1]);
    buffer[MOXIT_FIXPATH_MAX] = '#';

    std::string fits = "/" + std::string(MOXIT_FIXPATH_MAX - 2, 'a');  // 259 bytes
    // "/" plus MOXIT_FIXPATH_MAX-2 letters plus the terminator fills the buffer exactly: the
    // longest result that fits.
    ASSERT_EQ(moxit_fixpath(fits.c_str(), buffer.get()), 0);
    EXPECT_EQ(std::string(buffer.get()), fits);

    // One more letter leaves no room for the terminator, so the call fails with ENAMETOOLONG and
    // clears the first byte.
    std::string too_long = fits + "b";
    errno = 0;
    EXPECT_EQ(moxit_fixpath(too_long.c_str(), buffer.get()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(buffer[0], '\0');

    std::string huge(20000, 'c');
    // A very long relative name, and 1000 components making 4000 bytes, both fail rather than
    // being cut short.
    EXPECT_EQ(fixpath(huge.c_str()), error_text(ENAMETOOLONG));
    std::string many_components;
    for (int i = 0; i < 1000; i++)
        many_components += "/abc";
    EXPECT_EQ(fixpath(many_components.c_str()), error_text(ENAMETOOLONG));

    // A long form that ".." brings back under the limit is fine.
    std::string shortened = "/" + std::string(400, 'a') + "/../b";
    // The limit applies to the result, not to the name given: 406 characters reduce to "/b".
    EXPECT_EQ(fixpath(shortened.c_str()), "/b");

    // A long value through "/dev/env/".
    setenv("ORV_V", ("/" + std::string(300, 'v')).c_str(), 1);
    // The 301-byte value plus "/x" passes the limit only once it is expanded.
    EXPECT_EQ(fixpath("/dev/env/ORV_V/x"), error_text(ENAMETOOLONG));
    unsetenv("ORV_V");
    // The guard byte covers the two calls that wrote into buffer; the other calls use fixpath's
    // own array.
    EXPECT_EQ(buffer[MOXIT_FIXPATH_MAX], '#');
}

class FilesTest : public ::testing::Test {
protected:
    orv::test::scratch_dir scratch_{"orv-files-"};
    std::string directory_;

    void SetUp() override
    {
        directory_ = scratch_.path();
        setenv("ORV_FILES_DIR", directory_.c_str(), 1);
        // With umask 022, a file created with mode 0600 keeps exactly that mode, which
        // OpenFlagsAreTranslated checks.
        umask(022);
    }

    void TearDown() override { unsetenv("ORV_FILES_DIR"); }

    std::string path(const char *name) { return directory_ + "/" + name; }

    // The chmod after writing sets the mode exactly even when the file already existed, because
    // open's mode applies only on creation.
    void write_file(const char *name, const char *text, mode_t mode)
    {
        std::string full = path(name);
        int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
        close(fd);
        chmod(full.c_str(), mode);
    }

    // Reads at most 256 bytes. It returns "<missing>" when the file cannot be opened, which tells
    // an absent file from an empty one.
    std::string read_file(const char *name)
    {
        std::string full = path(name);
        int fd = ::open(full.c_str(), O_RDONLY);
        if (fd < 0)
            return "<missing>";
        char text[256];
        ssize_t length = read(fd, text, sizeof text);
        close(fd);
        return std::string(text, length > 0 ? length : 0);
    }
};

// Mode 14 passes for the executable tool and the directory but gives EACCES for plain data. A
// missing file gives ENOENT for every mode, and 16 is refused with EINVAL.
TEST_F(FilesTest, AccessModes)
{
    write_file("data", "x", 0644);
    write_file("tool", "#!/bin/sh\n", 0755);
    std::string data = path("data");
    std::string tool = path("tool");
    std::string missing = path("missing");
    struct access_case {
        std::string name;
        int mode;
        int expected_error;  // 0: success
    };
    const access_case cases[] = {
        {data, MOXIT_F_OK, 0},
        {data, MOXIT_R_OK, 0},
        {data, MOXIT_W_OK, 0},
        {data, MOXIT_R_OK | MOXIT_W_OK, 0},
        {data, MOXIT_X_OK, EACCES},
        {data, 14, EACCES},
        {tool, MOXIT_X_OK, 0},
        {tool, 14, 0},
        {directory_, 14, 0},
        {missing, MOXIT_F_OK, ENOENT},
        {missing, MOXIT_R_OK, ENOENT},
        {missing, 14, ENOENT},
        {"/dev/env/ORV_FILES_DIR/tool", MOXIT_X_OK, 0},
        {"/dev/env/ORV_FILES_DIR/missing", MOXIT_R_OK, ENOENT},
        {"/dev/null", MOXIT_R_OK | MOXIT_W_OK, 0},
        {data, 16, EINVAL},
    };
    for (const access_case &c : cases) {
        SCOPED_TRACE(c.name + " mode " + std::to_string(c.mode));
        errno = 0;
        int result = moxit_access(c.name.c_str(), c.mode);
        if (c.expected_error == 0) {
            EXPECT_EQ(result, 0);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(errno, c.expected_error);
        }
    }
}

TEST_F(FilesTest, OpenFlagsAreTranslated)
{
    // 0x306 is read-write | binary | create | exclusive; on the host 0x200 would
    // be O_TRUNC, so an existing file must stay intact.
    write_file("kept", "content", 0644);
    std::string kept = path("kept");
    errno = 0;
    // The file exists, so the exclusive create fails with EEXIST. Its text still reads "content",
    // which shows the number was translated rather than handed to the host open.
    EXPECT_EQ(moxit_open(kept.c_str(), 0x306, 0600), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file("kept"), "content");

    std::string fresh = path("fresh");
    int fd = moxit_open(fresh.c_str(), MOXIT_O_RDWR | MOXIT_O_BINARY | MOXIT_O_CREAT | MOXIT_O_EXCL,
                        0600);
    ASSERT_GE(fd, 0);
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(write(fd, "abc", 3), 3);
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    char text[4] = {};
    EXPECT_EQ(read(fd, text, 3), 3);  // opened for reading too
    EXPECT_STREQ(text, "abc");
    // The opened descriptor carries close-on-exec, which moxit_descriptor_flags reports as
    // FD_CLOEXEC; once the descriptor is closed, the call fails with EBADF.
    int flags = moxit_descriptor_flags(fd);
    EXPECT_GE(flags, 0);
    EXPECT_NE(flags & FD_CLOEXEC, 0);
    close(fd);
    errno = 0;
    EXPECT_EQ(moxit_descriptor_flags(fd), -1);
    EXPECT_EQ(errno, EBADF);

    // 0x905: write-only | create | truncate | binary.
    fd = moxit_open(kept.c_str(), 0x905, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "new", 3), 3);
    close(fd);
    EXPECT_EQ(read_file("kept"), "new");

    // Appending through a "/dev/env/" name adds "+" after the "new" written above, without
    // truncating.
    fd = moxit_open("/dev/env/ORV_FILES_DIR/kept", MOXIT_O_WRONLY | MOXIT_O_APPEND | MOXIT_O_TEXT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "+", 1), 1);
    close(fd);
    EXPECT_EQ(read_file("kept"), "new+");

    // A read-only open does not write, and unknown bits are refused.
    fd = moxit_open(kept.c_str(), MOXIT_O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "x", 1), -1);
    close(fd);
    errno = 0;
    EXPECT_EQ(moxit_open(kept.c_str(), MOXIT_O_RDONLY | 0x2000), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    // A flags value of 3 is refused with EINVAL as well.
    EXPECT_EQ(moxit_open(kept.c_str(), 3), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(moxit_open(path("missing").c_str(), MOXIT_O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);

    fd = moxit_open("/dev/null", MOXIT_O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "gone", 4), 4);
    close(fd);
}

// moxit_fopen expands "/dev/env/" names, accepts "t" and "b" in the mode and returns a stream
// whose descriptor has close-on-exec set.
TEST_F(FilesTest, Streams)
{
    std::FILE *stream = moxit_fopen("/dev/env/ORV_FILES_DIR/stream", "wt");
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(fcntl(moxit_stream_descriptor(stream), F_GETFD) & FD_CLOEXEC, 0);
    std::fputs("line\n", stream);
    std::fclose(stream);
    stream = moxit_fopen(path("stream").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    char line[16] = {};
    EXPECT_NE(std::fgets(line, sizeof line, stream), nullptr);
    std::fclose(stream);
    EXPECT_STREQ(line, "line\n");
    errno = 0;
    EXPECT_EQ(moxit_fopen(path("missing").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);

    // Reopening: the name is expanded; a failure leaves the stream closed.
    write_file("other", "other\n", 0644);
    stream = moxit_fopen(path("stream").c_str(), "r");
    ASSERT_NE(stream, nullptr);
    stream = moxit_freopen("/dev/env/ORV_FILES_DIR/other", "rt", stream);
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(std::fgets(line, sizeof line, stream), nullptr);
    EXPECT_STREQ(line, "other\n");
    errno = 0;
    // Reopening onto a "/proc" name fails with ENOENT. The test neither uses nor closes the stream
    // afterwards, since the failed reopen has closed it.
    EXPECT_EQ(moxit_freopen("/proc/self/exe", "r", stream), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// record.mode uses moxit's own type bits: a regular file has none set, a directory has 0x3000 and
// "/dev/null" has MOXIT_S_IFCHR. The permission bits and the byte size match the host file.
TEST_F(FilesTest, StatTypeBits)
{
    write_file("data", "12345", 0644);
    moxit_stat_record record;
    ASSERT_EQ(moxit_stat("/dev/env/ORV_FILES_DIR/data", &record), 0);
    EXPECT_EQ(record.mode & MOXIT_S_IFMT, 0u);
    EXPECT_TRUE(moxit_s_isreg(record.mode));
    EXPECT_EQ(record.mode & 0777, 0644u);
    EXPECT_EQ(record.size, 5);
    ASSERT_EQ(moxit_stat(directory_.c_str(), &record), 0);
    EXPECT_EQ(record.mode & MOXIT_S_IFMT, 0x3000u);
    EXPECT_TRUE(moxit_s_isdir(record.mode));
    ASSERT_EQ(moxit_stat("/dev/null", &record), 0);
    EXPECT_EQ(record.mode & MOXIT_S_IFMT, unsigned(MOXIT_S_IFCHR));
    errno = 0;
    EXPECT_EQ(moxit_stat(path("missing").c_str(), &record), -1);
    EXPECT_EQ(errno, ENOENT);

    // moxit_fstat on a descriptor and moxit_stat on the name must agree on inode, device and
    // modification time.
    int fd = ::open(path("data").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    moxit_stat_record by_descriptor;
    ASSERT_EQ(moxit_fstat(fd, &by_descriptor), 0);
    close(fd);
    ASSERT_EQ(moxit_stat(path("data").c_str(), &record), 0);
    EXPECT_EQ(by_descriptor.inode, record.inode);
    EXPECT_EQ(by_descriptor.device, record.device);
    EXPECT_EQ(by_descriptor.modification_time, record.modification_time);
}

TEST_F(FilesTest, DirectoriesRealPathsAndRemoval)
{
    write_file("data", "x", 0644);
    ASSERT_EQ(symlink(path("data").c_str(), path("link").c_str()), 0);

    DIR *dir = moxit_opendir("/dev/env/ORV_FILES_DIR");
    ASSERT_NE(dir, nullptr);
    int entries = 0;
    while (readdir(dir) != nullptr)
        entries++;
    closedir(dir);
    EXPECT_EQ(entries, 4);  // ".", "..", data, link

    char resolved[MOXIT_NAME_MAX];
    // Given a buffer, moxit_realpath fills and returns it, and the link resolves to the same text
    // that the host realpath gives for its target.
    ASSERT_EQ(moxit_realpath("/dev/env/ORV_FILES_DIR/link", resolved), resolved);
    char expected[MOXIT_NAME_MAX];
    ASSERT_NE(realpath(path("data").c_str(), expected), nullptr);
    EXPECT_STREQ(resolved, expected);
    // Given null, it returns an allocated copy, which is released with std::free.
    char *allocated = moxit_realpath(path("link").c_str(), nullptr);
    ASSERT_NE(allocated, nullptr);
    EXPECT_STREQ(allocated, expected);
    std::free(allocated);
    errno = 0;
    EXPECT_EQ(moxit_realpath(path("missing").c_str(), resolved), nullptr);
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(moxit_remove("/dev/env/ORV_FILES_DIR/link"), 0);
    // Removing the link above left its target in place, so removing data now succeeds; a second
    // removal gives ENOENT.
    EXPECT_EQ(moxit_remove(path("data").c_str()), 0);
    EXPECT_EQ(read_file("data"), "<missing>");
    errno = 0;
    EXPECT_EQ(moxit_remove(path("data").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Every spelling that reaches "/proc" is absent to each wrapper: through "//", ".", "..", or a
// "/dev/env/" default. Open and access give ENOENT, and stat, fopen, opendir and realpath fail.
TEST_F(FilesTest, ProcNamesDoNotExist)
{
    moxit_stat_record record;
    char resolved[MOXIT_NAME_MAX];
    const char *names[] = {"/proc/self/exe",
                           "/proc",
                           "/proc/",
                           "//proc/./self/exe",
                           "/tmp/../proc/self/exe",
                           "/dev/env/ORV_PROC~/proc~/self/exe"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        errno = 0;
        EXPECT_EQ(moxit_open(name, MOXIT_O_RDONLY), -1);
        EXPECT_EQ(errno, ENOENT);
        errno = 0;
        EXPECT_EQ(moxit_access(name, MOXIT_F_OK), -1);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(moxit_stat(name, &record), -1);
        EXPECT_EQ(moxit_fopen(name, "r"), nullptr);
        EXPECT_EQ(moxit_opendir(name), nullptr);
        EXPECT_EQ(moxit_realpath(name, resolved), nullptr);
    }
    // A link into "/proc" resolves to a name that does not exist either.
    errno = 0;
    EXPECT_EQ(moxit_realpath("/dev/fd", resolved), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // A relative name seen from the root directory.
    std::string cwd = current_directory();
    // moxit_forget_working_directory follows each chdir, so the relative name is resolved from "/"
    // and later tests resolve from the original directory.
    ASSERT_EQ(chdir("/"), 0);
    moxit_forget_working_directory();
    errno = 0;
    int fd = moxit_open("proc/self/exe", MOXIT_O_RDONLY);
    // errno is saved before chdir, which may change it.
    int error = errno;
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    moxit_forget_working_directory();
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, ENOENT);
    // Names that merely contain "proc" are ordinary.
    write_file("proc", "x", 0644);
    EXPECT_EQ(moxit_access(path("proc").c_str(), MOXIT_R_OK), 0);
}

}  // namespace
