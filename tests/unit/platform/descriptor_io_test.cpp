#include "platform/descriptor_io.h"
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
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
    moxit_close(fds[1]);
}

TEST(DescriptorIo, StreamWritesAndSeeks)
{
    std::string name = orv::test::temp_template("descriptor_io_test.");
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    unlink(name.c_str());
    std::FILE *stream = moxit_fdopen(fd, "w+");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fputs("12345", stream), 1);
    EXPECT_EQ(std::fseek(stream, 1, SEEK_SET), 0);
    EXPECT_EQ(std::ftell(stream), 1);
    EXPECT_EQ(std::fgetc(stream), '2');
    EXPECT_EQ(std::fclose(stream), 0);
}

TEST(DescriptorIo, CloseFailsOnlyForABadDescriptor)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(moxit_close(fds[0]), 0);
    errno = 0;
    EXPECT_EQ(moxit_close(fds[0]), -1);
    EXPECT_EQ(errno, EBADF);
    moxit_close(fds[1]);
}

}  // namespace
