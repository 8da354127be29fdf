/*
 * Tests for the moxit_ descriptor and stream wrappers. They cover a plain read and a stdio read
 * that continue past signal interruptions, a stream opened over a descriptor, seeking, output held
 * until release or until another stream flushes, release failures that repeat, and close errors.
 * The interrupter helper installs a non-restarting SIGUSR1 handler, signals the test thread five
 * times 40 ms apart from a second thread, then writes text to the pipe. Its destructor joins that
 * thread and restores the old handler, so its scope ends before the pipe is closed.
 */
#include "platform/descriptor_io.h"
#include "stream_text.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace orv;

// The handler only has to exist, so that SIGUSR1 interrupts blocking calls instead of ending the
// process.
void on_signal(int) {}

// Interrupts the calling thread's blocking calls with SIGUSR1 (whose handler
// does not restart them) a few times, then writes TEXT to FD.
class interrupter {
public:
    interrupter(int fd, const char *text)
    {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = on_signal;  // no SA_RESTART: the call fails with EINTR
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &saved_);
        pthread_t target = pthread_self();
        // The lambda copies fd, text and target. text must outlive the thread, which holds for the
        // string literals passed here.
        thread_ = std::thread([=] {
            for (int i = 0; i < 5; i++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                pthread_kill(target, SIGUSR1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            ssize_t written = write(fd, text, std::strlen(text));
            (void)written;
        });
    }
    ~interrupter()
    {
        thread_.join();
        sigaction(SIGUSR1, &saved_, nullptr);
    }

private:
    struct sigaction saved_;
    std::thread thread_;
};

TEST(DescriptorIo, InterruptedReadIsMadeAgain)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    char buffer[8] = {};
    {
        interrupter signals(fds[1], "data");
        // Reads at most 7 bytes, keeping the last zero byte as terminator. Getting all 4 bytes of
        // "data" requires moxit_read to retry after every EINTR.
        EXPECT_EQ(moxit_read(fds[0], buffer, sizeof buffer - 1), 4);
    }
    EXPECT_STREQ(buffer, "data");
    EXPECT_EQ(moxit_close(fds[0]), 0);
    EXPECT_EQ(moxit_close(fds[1]), 0);
}

TEST(DescriptorIo, StreamReadsAgainWhatASignalInterrupted)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::FILE *stream = moxit_fdopen(fds[0], "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(moxit_stream_descriptor(stream), fds[0]);
    char line[16] = {};
    {
        interrupter signals(fds[1], "line\n");
        EXPECT_NE(std::fgets(line, sizeof line, stream), nullptr);
    }
    EXPECT_STREQ(line, "line\n");
    EXPECT_EQ(std::ferror(stream), 0);
    // Closing the stream closes its descriptor.
    EXPECT_EQ(std::fclose(stream), 0);
    // fcntl returns -1 for a descriptor that is no longer open.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
    moxit_close(fds[1]);
}

TEST(DescriptorIo, StreamWritesAndSeeks)
{
    std::string name = orv::test::temp_template("descriptor_io_test.");
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    // Unlinking right after mkstemp means the file disappears once the stream is closed.
    unlink(name.c_str());
    std::FILE *stream = moxit_fdopen(fd, "w+");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fputs("12345", stream), 1);
    EXPECT_EQ(std::fseek(stream, 1, SEEK_SET), 0);
    EXPECT_EQ(std::ftell(stream), 1);
    // Reading '2' at offset 1 shows that the written bytes are visible after the seek.
    EXPECT_EQ(std::fgetc(stream), '2');
    EXPECT_EQ(std::fclose(stream), 0);
}

TEST(DescriptorIo, HeldStreamWritesBeforeAnyOtherStreamAndAtRelease)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // With the read end non-blocking, available_text can come back empty instead of waiting.
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    // held gets its own duplicate descriptor, so the two streams write to the same pipe and each
    // fclose closes only its own copy.
    std::FILE *held = moxit_fdopen(dup(fds[1]), "w");
    std::FILE *other = moxit_fdopen(fds[1], "w");
    ASSERT_NE(held, nullptr);
    ASSERT_NE(other, nullptr);
    // With held unbuffered, any text missing from the pipe was kept back by moxit_hold_stream, not
    // by stdio buffering.
    std::setvbuf(held, nullptr, _IONBF, 0);
    ASSERT_TRUE(moxit_hold_stream(held));
    std::fputs("held 1, ", held);
    std::fputs("held 2, ", held);
    EXPECT_EQ(orv::test::available_text(fds[0]), "");
    std::fputs("other, ", other);
    EXPECT_EQ(orv::test::available_text(fds[0]), "");  // still in the other stream's buffer
    std::fflush(other);
    // Flushing the other stream first writes out the held text, so the pipe shows it ahead of
    // "other, ".
    EXPECT_EQ(orv::test::available_text(fds[0]), "held 1, held 2, other, ");
    // Released, the stream writes straight through until held again.
    std::fputs("direct, ", held);
    ASSERT_TRUE(moxit_hold_stream(held));
    std::fputs("held 3", held);
    EXPECT_EQ(orv::test::available_text(fds[0]), "direct, ");
    EXPECT_TRUE(moxit_release_stream(held));
    EXPECT_EQ(orv::test::available_text(fds[0]), "held 3");
    // A second release with nothing held still succeeds.
    EXPECT_TRUE(moxit_release_stream(held));
    std::fclose(held);
    std::fclose(other);
    moxit_close(fds[0]);
}

TEST(DescriptorIo, HeldTextThatCannotBeWrittenFailsEveryRelease)
{
    // Every write to /dev/full fails with ENOSPC.
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    std::FILE *stream = moxit_fdopen(fd, "w");
    ASSERT_NE(stream, nullptr);
    std::setvbuf(stream, nullptr, _IONBF, 0);
    ASSERT_TRUE(moxit_hold_stream(stream));
    EXPECT_EQ(std::fputs("lost", stream), 1);  // held: no failure yet
    errno = 0;
    EXPECT_FALSE(moxit_release_stream(stream));
    EXPECT_EQ(errno, ENOSPC);
    // The held text is still pending after a failed release, so the next release fails the same
    // way.
    EXPECT_FALSE(moxit_release_stream(stream));
    EXPECT_EQ(errno, ENOSPC);
    std::fclose(stream);
}

TEST(DescriptorIo, CloseFailsOnlyForABadDescriptor)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(moxit_close(fds[0]), 0);
    errno = 0;
    // The descriptor was already closed, so a second close reports EBADF.
    EXPECT_EQ(moxit_close(fds[0]), -1);
    EXPECT_EQ(errno, EBADF);
    moxit_close(fds[1]);
}

}  // namespace
