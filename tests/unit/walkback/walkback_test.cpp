/*
 * Drives the walkback library through its C interface: making a state and how its load fails,
 * walking the stack with a skip count and an early stop, the sort, the growable buffer, and the
 * file-reading helpers. Each test passes an error_log as the data of both the frame callback and
 * the error callback, then checks the frames counted and the messages with their errnum values.
 * Load failures are reported once with a specific message, after which lookups report only "failed
 * to read executable information" with -1. Temporary files come from temp_template and mkstemp and
 * are unlinked at the end of each test.
 */
#include "walkback/walkback.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "walkback/pe_image.h"

namespace orv {
namespace {

// The walk passes the same data to the frame and the error callbacks.
struct error_log {
    std::vector<std::string> messages;
    std::vector<int> numbers;
    int frames = 0;
    // count_frame returns 7 on reaching this many frames, a value the walk must pass back.
    int stop_after = 0;  // 0: never stop
};

void record_error(void *data, const char *message, int errnum)
{
    error_log *log = static_cast<error_log *>(data);
    log->messages.push_back(message);
    log->numbers.push_back(errnum);
}

int count_frame(void *data, uintptr_t, const char *, int, const char *)
{
    error_log *log = static_cast<error_log *>(data);
    log->frames++;
    // 7 is arbitrary but nonzero and not 1, so the test can tell the callback's result was
    // returned unchanged.
    return log->stop_after != 0 && log->frames == log->stop_after ? 7 : 0;
}

TEST(WalkbackState, NewStateHoldsNameAndFlag)
{
    error_log log;
    // Making a state only records its arguments: no load has happened yet, so pc_to_line is still
    // null and nothing is reported.
    walkback_state *state = walkback_new_state("prog", 1, record_error, &log);
    ASSERT_NE(state, nullptr);
    EXPECT_STREQ(state->file_name, "prog");
    EXPECT_EQ(state->threaded, 1);
    EXPECT_EQ(state->pc_to_line, nullptr);
    EXPECT_EQ(state->load_failed, 0);
    EXPECT_TRUE(log.messages.empty());
    std::free(state);
}

// Without a file name every candidate lies under "/proc/", which the
// platform does not have: one plain message, then the quiet -1 reports.
TEST(WalkbackState, NoExecutableIsReportedOnceAndNoFrameIsPassed)
{
    error_log log;
    walkback_state *state = walkback_new_state(nullptr, 0, record_error, &log);
    // Result 0 with no frames: every frame lookup fails, so count_frame is never called.
    int result = walkback_trace_stack(state, 0, count_frame, record_error, &log);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log.frames, 0);
    ASSERT_GE(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0], "libwalkback could not find executable to open");
    EXPECT_EQ(log.numbers[0], 0);
    for (size_t i = 1; i < log.messages.size(); i++) {
        EXPECT_EQ(log.messages[i], "failed to read executable information");
        EXPECT_EQ(log.numbers[i], -1);
    }
    EXPECT_EQ(state->load_failed, 1);
    std::free(state);
}

TEST(WalkbackState, MissingNamedExecutableReportsItsNameWithEnoent)
{
    error_log log;
    walkback_state *state =
        walkback_new_state("/nonexistent/walkback-test.exe", 0, record_error, &log);
    // The second lookup does not retry the load: it adds only the -1 message, leaving exactly two.
    EXPECT_EQ(walkback_pc_to_line(state, 0x1000, count_frame, record_error, &log), 0);
    EXPECT_EQ(walkback_pc_to_line(state, 0x1000, count_frame, record_error, &log), 0);
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0], "/nonexistent/walkback-test.exe");
    EXPECT_EQ(log.numbers[0], ENOENT);
    EXPECT_EQ(log.messages[1], "failed to read executable information");
    EXPECT_EQ(log.numbers[1], -1);
    std::free(state);
}

TEST(WalkbackState, AnImageThatIsNotCoffFailsTheLoad)
{
    std::string name = orv::test::temp_template("walkback-elf-");
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    // 128 bytes beginning with the ELF magic and zeros after it.
    std::vector<char> bytes(128, 0);
    std::memcpy(bytes.data(), "\177ELF", 4);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 128);
    close(fd);
    error_log log;
    walkback_state *state = walkback_new_state(name.c_str(), 0, record_error, &log);
    // walkback_load_self returns 0 on failure, and the message is the only one reported.
    EXPECT_EQ(walkback_load_self(state, record_error, &log), 0);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "executable file is not COFF");
    EXPECT_EQ(state->load_failed, 1);
    std::free(state);
    unlink(name.c_str());
}

TEST(WalkbackState, APeImageWithoutDebugSectionsHasNoLineInformation)
{
    std::string name = orv::test::temp_template("walkback-pe-");
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    // The least that passes the header checks: "MZ", offset 0x80 at 0x3c, and the PE signature
    // there; all other fields are zero, so there are no sections and no symbols.
    std::vector<unsigned char> bytes(256, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3c] = 0x80;
    std::memcpy(&bytes[0x80], "PE\0\0", 4);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 256);
    close(fd);
    error_log log;
    walkback_state *state = walkback_new_state(name.c_str(), 0, record_error, &log);
    EXPECT_EQ(walkback_pc_to_line(state, 0x1000, count_frame, record_error, &log), 0);
    // Both lookups are switched to the no-information versions, but only the line lookup ran, so
    // only its message appears.
    EXPECT_EQ(state->pc_to_line, pe_no_line_info);
    EXPECT_EQ(state->pc_to_symbol, pe_no_symbol_info);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "no debug info in PE/COFF executable");
    EXPECT_EQ(log.numbers[0], -1);
    std::free(state);
    unlink(name.c_str());
}

// The walk's own frame is skipped; with skip 2 the first frame reported is
// the fourth the unwinder visits. Compared with a walk of skip 0 from the
// same place, two fewer frames are reported.
__attribute__((noinline)) int frames_after_skip(int skip)
{
    walkback_state state = {};
    // A lambda without captures converts to the function pointer; it reports one frame per pc, so
    // the count equals the frames the walk visits.
    state.pc_to_line = [](walkback_state *, uintptr_t pc, walkback_frame_fn frame_fn,
                          walkback_error_fn,
                          void *data) { return frame_fn(data, pc, "f", 1, "fn"); };
    error_log log;
    walkback_trace_stack(&state, skip, count_frame, record_error, &log);
    return log.frames;
}

TEST(WalkbackTrace, SkipPassesOverFrames)
{
    int all = frames_after_skip(0);
    EXPECT_GT(all, 2);
    // Skipping 2 must remove exactly two frames from the same walk.
    EXPECT_EQ(frames_after_skip(2), all - 2);
}

TEST(WalkbackTrace, NonZeroFrameResultEndsTheWalk)
{
    walkback_state state = {};
    state.pc_to_line = [](walkback_state *, uintptr_t pc, walkback_frame_fn frame_fn,
                          walkback_error_fn,
                          void *data) { return frame_fn(data, pc, "f", 1, "fn"); };
    error_log log;
    log.stop_after = 2;
    // The walk stops at the second frame and returns the callback's 7.
    EXPECT_EQ(walkback_trace_stack(&state, 0, count_frame, record_error, &log), 7);
    EXPECT_EQ(log.frames, 2);
}

int compare_ints(const void *a, const void *b)
{
    int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    // Gives -1, 0 or 1 by comparison rather than subtraction, which could overflow.
    return x < y ? -1 : x > y;
}

int compare_first(const void *a, const void *b)
{
    // Gets a pointer to the start of a pair, so only the first int is compared.
    return compare_ints(a, b);
}

TEST(WalkbackSort, SortsAndExchangesEqualPairs)
{
    std::vector<int> values = {5, 3, 9, 1, 1, 8, 2, 7, 6, 4, 0, 3};
    walkback_sort(values.data(), values.size(), sizeof(int), compare_ints);
    EXPECT_EQ(values, (std::vector<int>{0, 1, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9}));

    // Equal keys: the test expects this sort to swap the two pairs, so stability must not be
    // assumed.
    int pairs[2][2] = {{1, 10}, {1, 20}};
    walkback_sort(pairs, 2, sizeof pairs[0], compare_first);
    EXPECT_EQ(pairs[0][1], 20);
    EXPECT_EQ(pairs[1][1], 10);

    int one = 4;
    walkback_sort(&one, 1, sizeof one, compare_ints);
    // One element and a null base with zero count are both accepted and change nothing.
    walkback_sort(nullptr, 0, sizeof one, compare_ints);
    EXPECT_EQ(one, 4);
}

TEST(WalkbackGrowbuf, GrowsByTheDocumentedSteps)
{
    error_log log;
    walkback_growbuf buffer = {};
    ASSERT_NE(growbuf_reserve(nullptr, 10, record_error, &log, &buffer), nullptr);
    EXPECT_EQ(buffer.used, 10u);
    // The first reserve allocates 32 times its request: 320 bytes, 10 used, 310 spare.
    EXPECT_EQ(buffer.spare, 310u);  // 32 x 10 allocated
    ASSERT_NE(growbuf_reserve(nullptr, 400, record_error, &log, &buffer), nullptr);
    // 400 exceeds the 310 spare, and used + n = 410 is larger than 2 × 10 = 20, so the buffer
    // grows to exactly 410.
    EXPECT_EQ(buffer.used + buffer.spare, 410u);  // used + n beats 2 x used
    void *block = growbuf_detach(nullptr, &buffer, record_error, &log);
    EXPECT_NE(block, nullptr);
    // Detaching hands the block to the caller, who must free it, and empties the buffer; detaching
    // an empty buffer gives nullptr without a message.
    EXPECT_EQ(buffer.base, nullptr);
    EXPECT_EQ(buffer.used, 0u);
    std::free(block);
    EXPECT_EQ(growbuf_detach(nullptr, &buffer, record_error, &log), nullptr);
    EXPECT_TRUE(log.messages.empty());
}

// Above 4 KiB a full buffer grows by half its size, so that reading many
// small records costs linear time.
TEST(WalkbackGrowbuf, LargeBuffersGrowByHalf)
{
    error_log log;
    walkback_growbuf buffer = {};
    ASSERT_NE(growbuf_reserve(nullptr, 200, record_error, &log, &buffer), nullptr);
    ASSERT_NE(growbuf_reserve(nullptr, 6200, record_error, &log, &buffer), nullptr);
    // 200 × 32 = 6400 bytes allocated; 200 + 6200 uses them all.
    EXPECT_EQ(buffer.spare, 0u);  // 32 x 200 used up
    ASSERT_NE(growbuf_reserve(nullptr, 1, record_error, &log, &buffer), nullptr);
    // 6400 is above 4 KiB, so it grows by half: 6400 + 3200 = 9600.
    EXPECT_EQ(buffer.used + buffer.spare, 9600u);
    std::free(buffer.base);
    EXPECT_TRUE(log.messages.empty());
}

TEST(WalkbackFiles, ReadSpanReportsShortFilesAndHugeSizes)
{
    std::string name = orv::test::temp_template("walkback-span-");
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abcdef", 6), 6);
    close(fd);
    error_log log;
    int missing = -1;
    // missing is set to 0 when the file opens and to 1 when it does not exist.
    int descriptor = walkback_open_readonly(name.c_str(), record_error, &log, &missing);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(missing, 0);
    // The descriptor must be opened close-on-exec.
    EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);

    walkback_span span = {};
    ASSERT_EQ(walkback_read_span(nullptr, descriptor, 2, 3, record_error, &log, &span), 1);
    EXPECT_EQ(std::string(static_cast<const char *>(span.data), span.length), "cde");
    walkback_drop_span(nullptr, &span, record_error, &log);
    EXPECT_EQ(span.data, nullptr);

    // Bytes 4 to 14 of a 6-byte file: "file too short".
    EXPECT_EQ(walkback_read_span(nullptr, descriptor, 4, 10, record_error, &log, &span), 0);
    // A 2^32-byte length is rejected as "file size too large", a different message from a span
    // that runs past the end.
    EXPECT_EQ(walkback_read_span(nullptr, descriptor, 0, 0x100000000ull, record_error, &log, &span),
              0);
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0], "file too short");
    EXPECT_EQ(log.messages[1], "file size too large");
    EXPECT_EQ(walkback_close_fd(descriptor, record_error, &log), 1);
    // Closing the descriptor a second time fails, returns 0 and reports "close".
    EXPECT_EQ(walkback_close_fd(descriptor, record_error, &log), 0);
    EXPECT_EQ(log.messages.back(), "close");
    unlink(name.c_str());

    log.messages.clear();
    EXPECT_EQ(walkback_open_readonly(name.c_str(), record_error, &log, &missing), -1);
    // With a missing pointer, a file that does not exist only sets it to 1 and reports nothing;
    // without one, the file name is reported as the message.
    EXPECT_EQ(missing, 1);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(walkback_open_readonly(name.c_str(), record_error, &log, nullptr), -1);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], name);
}

}  // namespace
}  // namespace orv
