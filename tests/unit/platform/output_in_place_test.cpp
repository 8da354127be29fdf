// Outputs written in place (a file with a second link): the text goes
// through files on disk and is copied in pieces, so that the memory a
// process uses stays the same whatever the size of the text; and the old
// text a parent keeps for such a file is written back once it changed.
#include "platform/output_file.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace orv;

class OutputInPlace : public ::testing::Test {
protected:
    std::string linked_file(const char *name, const std::string &text)
    {
        std::string path = scratch_.path() + "/" + name;
        std::ofstream(path) << text;
        EXPECT_EQ(link(path.c_str(), (path + ".link").c_str()), 0);
        return path;
    }

    static std::string contents(const std::string &name)
    {
        std::ifstream in(name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    orv::test::scratch_dir scratch_{"orv-output-in-place-"};
};

long peak_kilobytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// 256 MB written in place, over an old text of 64 MB, raise the peak of a
// fresh process by far less than either.
TEST_F(OutputInPlace, MemoryStaysFlatWhateverTheSize)
{
    constexpr long kTextMegabytes = 256;
    std::string name = linked_file("big.o", std::string(64 << 20, 'o'));
    pid_t child = fork();
    if (child == 0) {
        static char piece[1 << 16];
        std::fill(std::begin(piece), std::end(piece), 'n');
        long before = peak_kilobytes();
        moxit_output out;
        if (!moxit_output_open(name.c_str(), &out))
            _exit(2);
        for (long i = 0; i < kTextMegabytes * 16; i++)
            std::fwrite(piece, 1, sizeof piece, out.stream);
        if (moxit_output_commit(&out) != moxit_output_result::written)
            _exit(3);
        _exit(peak_kilobytes() - before < 16 * 1024 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat after;
    ASSERT_EQ(stat((name + ".link").c_str(), &after), 0);
    EXPECT_EQ(after.st_size, kTextMegabytes << 20);
    EXPECT_EQ(after.st_nlink, 2u);
}

// The kept text of a file written in place goes back once the file changed.
TEST_F(OutputInPlace, KeptTextIsWrittenBack)
{
    std::string name = linked_file("prog", "old text\n");
    moxit_kept_text kept;
    ASSERT_TRUE(moxit_output_keep_text(name.c_str(), &kept));
    std::ofstream(name) << "a longer new text\n";
    moxit_output_restore_text(&kept, name.c_str());
    moxit_output_release_text(&kept);
    EXPECT_EQ(contents(name), "old text\n");
    EXPECT_EQ(contents(name + ".link"), "old text\n");

    // A lone file is replaced, not written in place: nothing to keep.
    std::string lone = scratch_.path() + "/lone";
    std::ofstream(lone) << "x";
    EXPECT_FALSE(moxit_output_keep_text(lone.c_str(), &kept));
}

}  // namespace
