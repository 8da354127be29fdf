// A small coverage-guided fuzzing engine for the targets of this directory,
// built with the project's own toolchain. It drives libFuzzer's entry point
// (LLVMFuzzerTestOneInput, and LLVMFuzzerInitialize when a target has one)
// and takes libFuzzer's spelling of the options the project uses:
//
//   TARGET [-max_total_time=S] [-runs=N] [-seed=N] [-max_len=N] [-timeout=S]
//          [-rss_limit_mb=N] [-dict=FILE] [-merge=1] [CORPUS_DIR | INPUT_FILE]...
//
// Named files are run once each and nothing else (reproducing a finding).
// Otherwise the inputs of the corpus directories seed a loop that mutates
// inputs (with the words of the -dict= file, in libFuzzer's dictionary
// format, among the mutations) and keeps those that reach code no earlier
// input reached, as told by the compiler's coverage guards
// (-fsanitize-coverage=trace-pc-guard); a kept input is also written to the
// first corpus directory. With -merge=1 nothing is mutated: the inputs of
// the second and later directories, smallest first, are copied into the
// first when they reach code that its own inputs and the smaller ones do not.
//
// An input is a finding when its run ends abnormally: a sanitizer report, a
// deadly signal, an exit from the middle of the run (an internal error's
// status, a fatal path the target does not expect), more than -timeout
// seconds (default 1200) or a resident size above -rss_limit_mb megabytes
// (default 2048; 0 for no limit). The engine then writes the input to
// "crash-input" in the working directory and ends with a non-zero status.
// At the end it prints the executions and the peak resident size.
#include "fuzz_engine.h"

#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" __attribute__((weak)) const int orv_fuzz_input_per_process;

namespace {

// One flag per coverage guard, set the first time the guard is reached.
// Guards are numbered from 1 as modules start; numbers past the table share
// its slots, which only blurs coverage. The table, the input and the run's
// record are shared with the process that runs inputs apart.
constexpr uint32_t GUARD_SLOTS = 1u << 22;
constexpr size_t INPUT_CAPACITY = size_t(1) << 26;
struct shared_record {
    uint8_t guard_seen[GUARD_SLOTS];
    std::atomic<uint32_t> new_guards;
    // The input's run ended normally by ending its worker.
    std::atomic<int> finished;
    // The worker holds too many descriptors that ended runs left open.
    std::atomic<int> worker_spent;
    size_t input_size;
    uint8_t input[INPUT_CAPACITY];
};
shared_record *shared;
uint32_t guard_count;

using input = std::vector<uint8_t>;

const input *current_input;
// Inputs run apart run in a worker process, which runs inputs one after
// another until one of them exits or it grows past a bound (in resident
// size, or in descriptors that ended runs left open); the next input gets a
// new one. An input that ends where the program would end
// (orv_fuzz_end_input) jumps back to the worker's loop, and the next input
// starts by putting the run state back at its start, as the target does
// anyway; what the ended run's frames held is left behind, within the
// worker's bounds. When the engine replays inputs and checks for leaks, such
// an end ends the worker instead, so that no abandoned block counts as a
// leak. Workers are forked by a server process that the engine
// forks once, as soon as the target is initialised: forking that small
// process is cheaper than forking the engine with its corpus, and a worker
// starts from the state the set-up left. The engine writes requests to the
// server and its worker ('n' for a new worker, 'r' to run the input in
// shared memory, 'q' to stop); the worker answers 'd' when an input has
// returned, and the server sends the new worker's id ('p') and, once the
// worker has ended, its wait status ('s').
bool in_input_process;  // this is a worker
pid_t server_process;
pid_t input_process;
int to_server = -1, from_server = -1;
// The process is checked for leaks before it ends when the engine replays
// inputs (a check costs more than most runs).
bool check_leaks_apart;
// Where orv_fuzz_end_input jumps to, while an input runs in a worker that
// does not end there.
sigjmp_buf input_end;
bool input_end_set;
// A worker whose resident size passes this many megabytes between inputs
// (what ended runs abandon and returned runs leave behind, the allocator's
// caches) is replaced, so that it does not reach -rss_limit_mb on an
// innocent input.
long worker_rss_bound_mb = 1024;

// The limits of one input's run.
long timeout_seconds = 1200;
long rss_limit_mb = 2048;

// "crash-input" in the directory the engine started in (a target may
// change directories as it starts).
std::string artifact_path = "crash-input";

void write_current_input(const char *why)
{
    static std::atomic<bool> written;
    if (current_input == nullptr || written.exchange(true))
        return;
    FILE *f = std::fopen(artifact_path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(current_input->data(), 1, current_input->size(), f);
        std::fclose(f);
    }
    std::fprintf(stderr, "fuzz_engine: %s; input of %zu bytes written to crash-input\n", why,
                 current_input->size());
}

void on_sanitizer_death()
{
    if (!in_input_process)
        write_current_input("sanitizer report");
}

// Deaths the sanitizers do not report themselves (a trap, an abort).
void on_deadly_signal(int signal_number)
{
    if (!in_input_process)
        write_current_input(strsignal(signal_number));
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Registered after the target's own handlers, so it runs before them: an
// exit in the middle of an input is a finding (an internal error's status, a
// fatal path the target does not expect to end in).
void on_exit_during_input()
{
    if (current_input == nullptr)
        return;
    if (!in_input_process)
        write_current_input("the input's run called exit");
    _exit(72);
}

// The resident size of process PID in megabytes, read without allocating.
long resident_mb(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    char text[128];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    const char *p = std::strchr(text, ' ');
    long pages = p != nullptr ? std::strtol(p + 1, nullptr, 10) : 0;
    return pages * (sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// The limit that a run of process PID started at START has passed, or null.
const char *limit_passed(pid_t pid, std::chrono::steady_clock::time_point start)
{
    if (timeout_seconds > 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::seconds(timeout_seconds))
        return "timeout";
    if (rss_limit_mb > 0 && resident_mb(pid) > rss_limit_mb)
        return "resident size limit";
    return nullptr;
}

// Inputs run in the engine's process are watched by a thread of their own,
// ten times a second; it ends the engine when a run passes a limit.
std::atomic<bool> watching;
std::atomic<std::chrono::steady_clock::rep> watch_start;

void *watch(void *)
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!watching)
            continue;
        std::chrono::steady_clock::time_point start{
            std::chrono::steady_clock::duration{watch_start}};
        if (const char *why = limit_passed(getpid(), start)) {
            write_current_input(why);
            _exit(70);
        }
    }
}

// libFuzzer hands the target a buffer of exactly the input's size, so a
// read past its end is caught; so does this copy.
uint8_t *copy_input(const uint8_t *data, size_t size)
{
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(size ? size : 1));
    if (size != 0)
        std::memcpy(copy, data, size);
    return copy;
}

void call_target(const input &data)
{
    uint8_t *copy = copy_input(data.data(), data.size());
    LLVMFuzzerTestOneInput(copy, data.size());
    std::free(copy);
}

// The lowest free descriptor: it climbs as ended runs leave files open.
int lowest_free_descriptor()
{
    int fd = open("/dev/null", O_RDONLY);
    if (fd >= 0)
        close(fd);
    return fd;
}

// Descriptors that ended runs may leave open before the worker is replaced.
constexpr int LEFT_OPEN_BOUND = 64;

[[noreturn]] void serve_inputs(int from_engine, int to_engine)
{
    in_input_process = true;
    const int first_free = lowest_free_descriptor();
    char request;
    while (read(from_engine, &request, 1) == 1 && request == 'r') {
        uint8_t *copy = copy_input(shared->input, shared->input_size);
        if (sigsetjmp(input_end, 1) == 0) {
            input_end_set = !check_leaks_apart;
            LLVMFuzzerTestOneInput(copy, shared->input_size);
        }
        input_end_set = false;
        std::free(copy);
        if (lowest_free_descriptor() - first_free > LEFT_OPEN_BOUND)
            shared->worker_spent = 1;
        if (write(to_engine, "d", 1) != 1)
            _exit(0);
    }
    if (check_leaks_apart && __lsan_do_recoverable_leak_check() != 0)
        _exit(1);
    _exit(0);
}

// Sends the engine a message of the server: KIND and VALUE in one write.
void send_message(int to_engine, char kind, int value)
{
    char message[1 + sizeof value];
    message[0] = kind;
    std::memcpy(message + 1, &value, sizeof value);
    if (write(to_engine, message, sizeof message) != ssize_t(sizeof message))
        _exit(0);
}

[[noreturn]] void serve_workers(int from_engine, int to_engine)
{
    char request;
    while (read(from_engine, &request, 1) == 1 && request == 'n') {
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0)
            serve_inputs(from_engine, to_engine);
        send_message(to_engine, 'p', int(pid));
        if (pid < 0)
            continue;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        send_message(to_engine, 's', status);
    }
    _exit(0);
}

void start_server()
{
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) {
        std::perror("fuzz_engine: pipe");
        std::exit(1);
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fuzz_engine: fork");
        std::exit(1);
    }
    if (pid == 0) {
        close(down[1]);
        close(up[0]);
        serve_workers(down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    server_process = pid;
    to_server = down[1];
    from_server = up[0];
}

// Reads the next message: true for a worker's 'd', false for the server's
// message, in KIND and VALUE ('x' when the server is gone).
bool read_answer(char &kind, int &value)
{
    char byte;
    ssize_t n;
    while ((n = read(from_server, &byte, 1)) < 0 && errno == EINTR) {
    }
    kind = n == 1 ? byte : 'x';
    if (kind == 'd')
        return true;
    if (kind == 'p' || kind == 's') {
        size_t got = 0;
        while (got < sizeof value) {
            n = read(from_server, reinterpret_cast<char *>(&value) + got, sizeof value - got);
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                kind = 'x';
                break;
            }
            got += n > 0 ? size_t(n) : 0;
        }
    }
    return false;
}

[[noreturn]] void server_lost()
{
    std::fprintf(stderr, "fuzz_engine: the process that starts workers ended\n");
    std::exit(1);
}

void start_input_process()
{
    char kind;
    int value = 0;
    if (write(to_server, "n", 1) != 1 || read_answer(kind, value) || kind != 'p')
        server_lost();
    if (value < 0) {
        std::fprintf(stderr, "fuzz_engine: cannot fork a worker\n");
        std::exit(1);
    }
    input_process = value;
}

// Waits for the worker to answer (true) or to end (false, its wait status
// in STATUS), killing it when it passes a limit, which WHY then names.
bool wait_for_input_process(const char *&why, int &status)
{
    auto start = std::chrono::steady_clock::now();
    why = nullptr;
    for (;;) {
        pollfd answer = {from_server, POLLIN, 0};
        int ready = poll(&answer, 1, 100);
        if (ready > 0) {
            char kind;
            if (read_answer(kind, status))
                return true;
            if (kind != 's')
                server_lost();
            input_process = 0;
            return false;
        }
        if (ready < 0 && errno != EINTR)
            server_lost();
        if (why == nullptr && (why = limit_passed(input_process, start)) != nullptr)
            kill(input_process, SIGKILL);
    }
}

// Ends the worker between inputs; a leak it then finds is a finding of the
// inputs it ran.
void stop_input_process()
{
    if (input_process == 0)
        return;
    const char *why = nullptr;
    int status = 0;
    if (write(to_server, "q", 1) != 1 || wait_for_input_process(why, status))
        server_lost();
    if (why != nullptr || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "fuzz_engine: the process that ran the inputs ended abnormally%s%s\n",
                     why != nullptr ? ": " : "", why != nullptr ? why : "");
        std::exit(1);
    }
}

// Runs DATA in a worker and reports an abnormal end.
void run_apart(const input &data)
{
    if (data.size() > INPUT_CAPACITY) {
        std::fprintf(stderr, "fuzz_engine: an input of %zu bytes is too large\n", data.size());
        std::exit(1);
    }
    if (input_process == 0)
        start_input_process();
    std::copy(data.begin(), data.end(), shared->input);
    shared->input_size = data.size();
    const char *why = nullptr;
    int status = 0;
    if (write(to_server, "r", 1) != 1)
        server_lost();
    if (wait_for_input_process(why, status)) {
        if (shared->worker_spent.exchange(0) || resident_mb(input_process) > worker_rss_bound_mb)
            stop_input_process();
        return;
    }
    if (why == nullptr && shared->finished.load() && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return;
    char text[96];
    if (why == nullptr) {
        if (WIFSIGNALED(status))
            std::snprintf(text, sizeof text, "ended by %s", strsignal(WTERMSIG(status)));
        else
            std::snprintf(text, sizeof text, "the input's run ended with exit status %d",
                          WEXITSTATUS(status));
        why = text;
    }
    write_current_input(why);
    std::exit(1);
}

// Runs one input; true when it reached a guard that no earlier input did.
bool run_one(const input &data)
{
    current_input = &data;
    shared->new_guards = 0;
    shared->finished = 0;
    if (&orv_fuzz_input_per_process != nullptr) {
        run_apart(data);
    } else {
        watch_start = std::chrono::steady_clock::now().time_since_epoch().count();
        watching = true;
        call_target(data);
        watching = false;
    }
    current_input = nullptr;
    return shared->new_guards != 0;
}

bool read_file(const std::string &path, input &out)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    out.clear();
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

// The inputs of directory PATH, in name order.
void read_directory(const std::string &path, std::vector<input> &corpus)
{
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        input data;
        if (read_file(path + "/" + name, data))
            corpus.push_back(std::move(data));
    }
}

// Writes DATA into DIRECTORY under a name made from its contents.
void save_input(const std::string &directory, const input &data)
{
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : data)
        hash = (hash ^ byte) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx", static_cast<unsigned long long>(hash));
    FILE *f = std::fopen((directory + name).c_str(), "wb");
    if (f == nullptr)
        return;
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// A dictionary in libFuzzer's format: one word a line, in double quotes,
// optionally after a name and '='; '#' starts a comment line; \\, \" and
// \xHH are escapes.
bool read_dictionary(const std::string &path, std::vector<input> &words)
{
    input text;
    if (!read_file(path, text))
        return false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at;
        while (end < text.size() && text[end] != '\n')
            end++;
        size_t open = at;
        while (open < end && text[open] != '"' && text[open] != '#')
            open++;
        size_t close = end;
        while (close > open && text[close - 1] != '"')
            close--;
        if (open < end && text[open] == '"' && close > open + 1) {
            input word;
            for (size_t i = open + 1; i < close - 1; i++) {
                if (text[i] == '\\' && i + 1 < close - 1) {
                    i++;
                    if (text[i] == 'x' && i + 2 < close - 1) {
                        char hex[3] = {char(text[i + 1]), char(text[i + 2]), '\0'};
                        word.push_back(uint8_t(std::strtoul(hex, nullptr, 16)));
                        i += 2;
                        continue;
                    }
                }
                word.push_back(text[i]);
            }
            if (!word.empty())
                words.push_back(std::move(word));
        } else if (open < end && text[open] == '"') {
            std::fprintf(stderr, "fuzz_engine: %s: malformed line\n", path.c_str());
            return false;
        }
        at = end + 1;
    }
    return true;
}

// Bytes that the project's readers give meaning to.
const char SPECIAL[] = "%{}()[]*+?|\\^$.:;,!@=-<>\"'#/ \n\t\r\0"
                       "0123456789azAZ_";

void mutate(input &data, const std::vector<input> &corpus, const std::vector<input> &words,
            std::mt19937_64 &rng, size_t max_len)
{
    auto pick = [&rng](size_t bound) { return bound ? rng() % bound : 0; };
    unsigned steps = 1 + pick(4);
    for (unsigned s = 0; s < steps; s++) {
        switch (pick(words.empty() ? 7 : 9)) {
        case 0:  // flip a bit
            if (!data.empty())
                data[pick(data.size())] ^= uint8_t(1u << pick(8));
            break;
        case 1:  // overwrite a byte
            if (!data.empty())
                data[pick(data.size())] = uint8_t(rng());
            break;
        case 2:  // insert a meaningful byte
            data.insert(data.begin() + pick(data.size() + 1),
                        uint8_t(SPECIAL[pick(sizeof SPECIAL - 1)]));
            break;
        case 3:  // erase a run
            if (!data.empty()) {
                size_t at = pick(data.size());
                size_t n = 1 + pick(std::min<size_t>(data.size() - at, 16));
                data.erase(data.begin() + at, data.begin() + at + n);
            }
            break;
        case 4:  // repeat a run
            if (!data.empty()) {
                size_t at = pick(data.size());
                size_t n = 1 + pick(std::min<size_t>(data.size() - at, 32));
                uint8_t run[32];
                std::copy(data.begin() + at, data.begin() + at + n, run);
                data.insert(data.begin() + pick(data.size() + 1), run, run + n);
            }
            break;
        case 5: {  // splice in a piece of another input
            const input &other = corpus[pick(corpus.size())];
            if (!other.empty()) {
                size_t at = pick(other.size());
                size_t n = 1 + pick(other.size() - at);
                data.insert(data.begin() + pick(data.size() + 1), other.begin() + at,
                            other.begin() + at + n);
            }
            break;
        }
        case 7: {  // insert a word of the dictionary
            const input &word = words[pick(words.size())];
            data.insert(data.begin() + pick(data.size() + 1), word.begin(), word.end());
            break;
        }
        case 8: {  // overwrite with a word of the dictionary
            const input &word = words[pick(words.size())];
            size_t at = pick(data.size() + 1);
            if (data.size() < at + word.size())
                data.resize(at + word.size());
            std::copy(word.begin(), word.end(), data.begin() + at);
            break;
        }
        default:  // insert a random byte
            data.insert(data.begin() + pick(data.size() + 1), uint8_t(rng()));
            break;
        }
    }
    if (data.size() > max_len)
        data.resize(max_len);
}

const char *option_text(const char *arg, const char *name)
{
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) == 0 && arg[n] == '=')
        return arg + n + 1;
    return nullptr;
}

long option_value(const char *arg, const char *name)
{
    const char *text = option_text(arg, name);
    return text != nullptr ? std::strtol(text, nullptr, 10) : -1;
}

void print_summary(long runs, long seed, size_t kept)
{
    size_t covered = 0;
    for (uint32_t i = 0; i < GUARD_SLOTS; i++)
        covered += shared->guard_seen[i];
    rusage self = {}, children = {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    std::fprintf(stderr,
                 "fuzz_engine: %ld runs, seed %ld, %zu inputs kept, %zu of %u guards reached, "
                 "peak resident size %ld MB\n",
                 runs, seed, kept, covered, guard_count,
                 std::max(self.ru_maxrss, children.ru_maxrss) / 1024);
}

}  // namespace

extern "C" void orv_fuzz_end_input()
{
    if (!in_input_process) {
        write_current_input("orv_fuzz_end_input outside a process of its own");
        std::abort();
    }
    if (input_end_set)
        siglongjmp(input_end, 1);
    shared->finished = 1;
    _exit(0);
}

extern "C" void __sanitizer_cov_trace_pc_guard_init(uint32_t *start, uint32_t *stop)
{
    if (start == stop || *start != 0)
        return;
    if (shared == nullptr) {
        void *map = mmap(nullptr, sizeof(shared_record), PROT_READ | PROT_WRITE,
                         MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            std::abort();
        shared = static_cast<shared_record *>(map);
    }
    for (uint32_t *guard = start; guard < stop; guard++)
        *guard = ++guard_count;
}

extern "C" void __sanitizer_cov_trace_pc_guard(uint32_t *guard)
{
    uint32_t slot = *guard & (GUARD_SLOTS - 1);
    if (!shared->guard_seen[slot]) {
        shared->guard_seen[slot] = 1;
        shared->new_guards.fetch_add(1, std::memory_order_relaxed);
    }
}

// Undefined behaviour is a finding: the first report ends the run.
extern "C" __attribute__((no_sanitize("coverage"))) const char *__ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

int main(int argc, char **argv)
{
    if (char *directory = getcwd(nullptr, 0)) {
        artifact_path = std::string(directory) + "/crash-input";
        std::free(directory);
    }
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);

    long max_time = 0, runs = -1, seed = -1, max_len = 4096, merge = 0;
    std::vector<std::string> directories, files;
    std::vector<input> words;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] == '-') {
            long v;
            const char *text;
            if ((v = option_value(arg, "-max_total_time")) >= 0)
                max_time = v;
            else if ((v = option_value(arg, "-runs")) >= 0)
                runs = v;
            else if ((v = option_value(arg, "-seed")) >= 0)
                seed = v;
            else if ((v = option_value(arg, "-max_len")) > 0)
                max_len = v;
            else if ((v = option_value(arg, "-timeout")) >= 0)
                timeout_seconds = v;
            else if ((v = option_value(arg, "-rss_limit_mb")) >= 0)
                rss_limit_mb = v;
            else if ((v = option_value(arg, "-merge")) >= 0)
                merge = v;
            else if ((text = option_text(arg, "-dict")) != nullptr) {
                if (!read_dictionary(text, words)) {
                    std::fprintf(stderr, "fuzz_engine: cannot read the dictionary %s\n", text);
                    return 1;
                }
            } else
                std::fprintf(stderr, "fuzz_engine: ignoring the option %s\n", arg);
            continue;
        }
        struct stat st;
        if (stat(arg, &st) == 0 && S_ISDIR(st.st_mode))
            directories.push_back(arg);
        else
            files.push_back(arg);
    }

    __sanitizer_set_death_callback(on_sanitizer_death);
    for (int signal_number : {SIGILL, SIGABRT, SIGTRAP, SIGFPE, SIGBUS})
        std::signal(signal_number, on_deadly_signal);
    std::atexit(on_exit_during_input);
    std::signal(SIGPIPE, SIG_IGN);  // the input process's pipe, once it has ended
    // Inputs run apart are watched by the engine as it waits for them: the
    // processes forked to run them must not believe in a thread they lack.
    pthread_t watcher;
    if (&orv_fuzz_input_per_process == nullptr &&
        (pthread_create(&watcher, nullptr, watch, nullptr) != 0 || pthread_detach(watcher) != 0)) {
        std::fprintf(stderr, "fuzz_engine: cannot start the watcher thread\n");
        return 1;
    }

    check_leaks_apart = !files.empty() || runs == 0 || merge != 0;
    if (&orv_fuzz_input_per_process != nullptr) {
        if (rss_limit_mb > 0)
            worker_rss_bound_mb = rss_limit_mb / 2;
        start_server();
    }
    if (!files.empty()) {
        for (const std::string &path : files) {
            input data;
            if (!read_file(path, data)) {
                std::fprintf(stderr, "fuzz_engine: cannot read %s\n", path.c_str());
                return 1;
            }
            std::fprintf(stderr, "fuzz_engine: running %s\n", path.c_str());
            run_one(data);
        }
        stop_input_process();
        return 0;
    }

    if (merge != 0) {
        if (directories.size() < 2) {
            std::fprintf(stderr, "fuzz_engine: -merge=1 needs an output and input directories\n");
            return 1;
        }
        std::vector<input> kept, others;
        read_directory(directories[0], kept);
        for (size_t i = 1; i < directories.size(); i++)
            read_directory(directories[i], others);
        std::stable_sort(others.begin(), others.end(),
                         [](const input &a, const input &b) { return a.size() < b.size(); });
        for (const input &data : kept)
            run_one(data);
        size_t added = 0;
        for (const input &data : others) {
            if (std::find(kept.begin(), kept.end(), data) != kept.end())
                continue;
            if (run_one(data)) {
                save_input(directories[0], data);
                kept.push_back(data);
                added++;
            }
        }
        std::fprintf(stderr, "fuzz_engine: merge: %zu of %zu inputs added to %s\n", added,
                     others.size(), directories[0].c_str());
        stop_input_process();
        print_summary(long(kept.size() + others.size()), 0, kept.size());
        return 0;
    }

    if (seed < 0)
        seed = long(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff);
    std::mt19937_64 rng{static_cast<uint64_t>(seed)};
    std::vector<input> corpus(1);  // the empty input
    for (const std::string &path : directories)
        read_directory(path, corpus);
    for (const input &data : corpus)
        run_one(data);

    auto start = std::chrono::steady_clock::now();
    long done = 0;
    // One buffer holds every mutated input: the engine allocates nothing
    // per run, so its resident size stays flat (blocks freed at every run
    // would fill the address sanitizer's quarantine of freed blocks first).
    // Up to four mutations, each of which may add a whole input, fit.
    input data;
    data.reserve(8 * size_t(max_len));
    for (;; done++) {
        if (runs >= 0 && done >= runs)
            break;
        if (max_time > 0 && (done & 63) == 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::seconds(max_time))
            break;
        if (runs < 0 && max_time == 0 && done >= 100000)
            break;
        const input &parent = corpus[rng() % corpus.size()];
        data.assign(parent.begin(), parent.end());
        mutate(data, corpus, words, rng, size_t(max_len));
        if (run_one(data)) {
            if (!directories.empty())
                save_input(directories[0], data);
            corpus.push_back(data);
        }
    }
    stop_input_process();
    print_summary(done, seed, corpus.size());
    return 0;
}
