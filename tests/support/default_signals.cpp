// Linked into every unit test program: the signals that the tests' children
// are made to die by start at their default actions. A program started in
// the background by a non-interactive shell ignores SIGINT and SIGQUIT, one
// started by python3 ignores SIGPIPE, and an ignored signal stays ignored
// in every child the program starts.
#include <csignal>
#include <initializer_list>

namespace {

struct default_signals {
    default_signals()
    {
        for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2}) {
            struct sigaction current = {};
            if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
                struct sigaction deflt = {};
                deflt.sa_handler = SIG_DFL;
                sigaction(signal, &deflt, nullptr);
            }
        }
    }
} const at_start;

}  // namespace
