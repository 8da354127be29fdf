// Runs a command, then prints how it ended on standard output:
// "status: exit N" or "status: signal SIGNAME". Always exits 0, so that a lit
// RUN line can check an exact exit status or signal with FileCheck.
// (A program rather than a script: the tests start it for most RUN lines.)
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: status COMMAND [ARGUMENT...]\n");
        return 1;
    }
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("status: fork");
        return 1;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "status: cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("status: waitpid");
            return 1;
        }
    }
    if (WIFSIGNALED(status)) {
        const char *name = sigabbrev_np(WTERMSIG(status));
        if (name != nullptr)
            std::printf("status: signal SIG%s\n", name);
        else
            std::printf("status: signal %d\n", WTERMSIG(status));
    } else {
        std::printf("status: exit %d\n", WEXITSTATUS(status));
    }
    return 0;
}
