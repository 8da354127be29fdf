// Outputs whose names are as long as the host takes: a name of
// MOXIT_NAME_MAX - 1 bytes is written, whether it is spelled so or reached
// through a link, and a longer one is refused with ENAMETOOLONG, leaving
// nothing behind; an existing file whose name leaves no room for a
// temporary's beside it is written in place.
#include "platform/files.h"
#include "platform/output_file.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace orv;

class OutputFileNames : public ::testing::Test {
protected:
    // A folder below the scratch folder whose absolute name leaves exactly
    // ROOM bytes for "/" and a file name within MOXIT_NAME_MAX - 1.
    std::string deep_folder(size_t room)
    {
        std::string folder = scratch_.path();
        size_t length = MOXIT_NAME_MAX - 1 - room;
        while (folder.size() < length) {
            size_t part = std::min<size_t>(200, length - folder.size() - 1);
            if (length - folder.size() - 1 - part == 1)
                part--;  // no part of no characters after this one
            folder += "/" + std::string(part, 'd');
            if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
                ADD_FAILURE() << "mkdir: " << std::strerror(errno);
        }
        EXPECT_EQ(folder.size(), length);
        return folder;
    }

    static std::string contents(const std::string &name)
    {
        std::string text;
        if (std::FILE *file = std::fopen(name.c_str(), "r")) {
            for (int c; (c = std::fgetc(file)) != EOF;)
                text += char(c);
            std::fclose(file);
        }
        return text;
    }

    // The names in FOLDER, "." and ".." aside.
    static int entries(const std::string &folder)
    {
        int count = 0;
        if (DIR *dir = opendir(folder.c_str())) {
            while (dirent *entry = readdir(dir))
                count +=
                    std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
            closedir(dir);
        }
        return count;
    }

    orv::test::scratch_dir scratch_{"orv-output-names-"};
};

TEST_F(OutputFileNames, ANameAsLongAsTheHostTakesIsWritten)
{
    std::string folder = deep_folder(10);
    std::string name = folder + "/" + std::string(9, 'o');
    ASSERT_EQ(name.size(), MOXIT_NAME_MAX - 1);
    moxit_output out;
    ASSERT_TRUE(moxit_output_open(name.c_str(), &out)) << std::strerror(errno);
    std::fputs("new\n", out.stream);
    EXPECT_EQ(moxit_output_commit(&out), moxit_output_result::written) << std::strerror(errno);
    EXPECT_EQ(contents(name), "new\n");
    EXPECT_EQ(entries(folder), 1);
}

TEST_F(OutputFileNames, ALongerNameIsRefused)
{
    std::string folder = deep_folder(10);
    std::string name = folder + "/" + std::string(10, 'o');
    ASSERT_EQ(name.size(), MOXIT_NAME_MAX);
    moxit_output out;
    errno = 0;
    EXPECT_FALSE(moxit_output_open(name.c_str(), &out));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(out.stream, nullptr);
    EXPECT_EQ(entries(folder), 0);
}

TEST_F(OutputFileNames, ALinkIsFollowedToTheLongestName)
{
    // A relative link in the deep folder: the folder's name, '/' and the
    // text the link holds make the name of the file it leads to.
    std::string folder = deep_folder(10);
    std::string link = folder + "/l";
    struct {
        const char *text;  // the link's text
        bool written;
    } cases[] = {
        {"ooooooooo", true},    // MOXIT_NAME_MAX - 1 bytes
        {"oooooooooo", false},  // one more
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(symlink(c.text, link.c_str()), 0);
        moxit_output out;
        errno = 0;
        bool opened = moxit_output_open(link.c_str(), &out);
        EXPECT_EQ(opened, c.written);
        if (opened) {
            std::fputs("linked\n", out.stream);
            EXPECT_EQ(moxit_output_commit(&out), moxit_output_result::written);
            EXPECT_EQ(contents(folder + "/" + c.text), "linked\n");
            EXPECT_EQ(unlink((folder + "/" + c.text).c_str()), 0);
        } else {
            EXPECT_EQ(errno, ENAMETOOLONG);
        }
        struct stat status;
        EXPECT_EQ(lstat(link.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        EXPECT_EQ(unlink(link.c_str()), 0);
        EXPECT_EQ(entries(folder), 0);
    }
}

// A temporary beside a file is named ".NAME.XXXXXX", eight bytes longer
// than the file's name: an existing file whose name leaves less room than
// that is overwritten in place, as one with a second link is, rather than
// failing the run at the end; one that leaves the room is replaced by a new
// file.
TEST_F(OutputFileNames, AnExistingFileWithNoRoomForATemporaryIsWrittenInPlace)
{
    struct {
        size_t room;  // the bytes left for "/" and the name of 9 bytes
        bool in_place;
    } cases[] = {{10, true}, {17, true}, {18, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.room);
        std::string folder = deep_folder(c.room);
        std::string name = folder + "/" + std::string(9, 'o');
        {
            std::FILE *old = std::fopen(name.c_str(), "w");
            ASSERT_NE(old, nullptr);
            std::fputs("a longer old text\n", old);
            std::fclose(old);
        }
        struct stat before, after;
        ASSERT_EQ(stat(name.c_str(), &before), 0);
        moxit_output out;
        ASSERT_TRUE(moxit_output_open(name.c_str(), &out)) << std::strerror(errno);
        std::fputs("new\n", out.stream);
        EXPECT_EQ(moxit_output_commit(&out), moxit_output_result::written) << std::strerror(errno);
        EXPECT_EQ(contents(name), "new\n");
        ASSERT_EQ(stat(name.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.in_place);
        EXPECT_EQ(entries(folder), 1);
        EXPECT_EQ(unlink(name.c_str()), 0);
    }
}

}  // namespace
