// A small coverage-guided fuzzing engine for the targets of this directory,
// built with the project's own toolchain. It drives libFuzzer's entry point
// (LLVMFuzzerTestOneInput, and LLVMFuzzerInitialize when a target has one)
// and takes libFuzzer's spelling of the options the project uses:
//
//   TARGET [-max_total_time=S] [-runs=N] [-seed=N] [-max_len=N] [-timeout=S]
//          [CORPUS_DIR | INPUT_FILE]...
//
// Named files are run once each and nothing else (reproducing a crash);
// otherwise the inputs of the corpus directories seed a loop that mutates
// inputs and keeps those that reach code no earlier input reached, as told
// by the compiler's coverage guards (-fsanitize-coverage=trace-pc-guard).
// Options it does not know (such as -rss_limit_mb=) are ignored. A crash is
// reported by the sanitizers or ends the run by its signal; either way the
// input that caused it is written to "crash-input" in the working directory.
#include <sanitizer/common_interface_defs.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

// One flag per coverage guard, set the first time the guard is reached.
// Guards are numbered from 1 as modules start; numbers past the table share
// its slots, which only blurs coverage.
constexpr uint32_t GUARD_SLOTS = 1u << 22;
uint8_t guard_seen[GUARD_SLOTS];
uint32_t guard_count;
size_t new_guards;

using input = std::vector<uint8_t>;

const input *current_input;

void write_current_input()
{
    static bool written;
    if (current_input == nullptr || written)
        return;
    written = true;
    FILE *f = std::fopen("crash-input", "wb");
    if (f != nullptr) {
        std::fwrite(current_input->data(), 1, current_input->size(), f);
        std::fclose(f);
    }
    std::fprintf(stderr, "fuzz_engine: input of %zu bytes written to crash-input\n",
                 current_input->size());
}

void on_timeout(int)
{
    static const char message[] = "fuzz_engine: timeout\n";
    write(2, message, sizeof message - 1);
    write_current_input();
    _exit(70);
}

// Deaths the sanitizers do not report themselves (a trap, an abort).
void on_deadly_signal(int signal_number)
{
    write_current_input();
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

bool run_one(const input &data)
{
    current_input = &data;
    new_guards = 0;
    // libFuzzer hands the target a buffer of exactly the input's size, so a
    // read past its end is caught; so does this copy.
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(data.size() ? data.size() : 1));
    if (!data.empty())
        std::memcpy(copy, data.data(), data.size());
    LLVMFuzzerTestOneInput(copy, data.size());
    std::free(copy);
    current_input = nullptr;
    return new_guards != 0;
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

void read_directory(const std::string &path, std::vector<input> &corpus)
{
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr)
        return;
    while (dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        input data;
        if (read_file(path + "/" + entry->d_name, data))
            corpus.push_back(std::move(data));
    }
    closedir(dir);
}

// Bytes that the project's readers give meaning to.
const char SPECIAL[] = "%{}()[]*+?|\\^$.:;,!@=-<>\"'#/ \n\t\r\0"
                       "0123456789azAZ_";

void mutate(input &data, const std::vector<input> &corpus, std::mt19937_64 &rng, size_t max_len)
{
    auto pick = [&rng](size_t bound) { return bound ? rng() % bound : 0; };
    unsigned steps = 1 + pick(4);
    for (unsigned s = 0; s < steps; s++) {
        switch (pick(7)) {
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
                input run(data.begin() + at, data.begin() + at + n);
                data.insert(data.begin() + pick(data.size() + 1), run.begin(), run.end());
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
        default:  // insert a random byte
            data.insert(data.begin() + pick(data.size() + 1), uint8_t(rng()));
            break;
        }
    }
    if (data.size() > max_len)
        data.resize(max_len);
}

long option_value(const char *arg, const char *name)
{
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) == 0 && arg[n] == '=')
        return std::strtol(arg + n + 1, nullptr, 10);
    return -1;
}

}  // namespace

extern "C" void __sanitizer_cov_trace_pc_guard_init(uint32_t *start, uint32_t *stop)
{
    if (start == stop || *start != 0)
        return;
    for (uint32_t *guard = start; guard < stop; guard++)
        *guard = ++guard_count;
}

extern "C" void __sanitizer_cov_trace_pc_guard(uint32_t *guard)
{
    uint32_t slot = *guard & (GUARD_SLOTS - 1);
    if (!guard_seen[slot]) {
        guard_seen[slot] = 1;
        new_guards++;
    }
}

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);

    long max_time = 0, runs = -1, seed = -1, max_len = 4096, timeout = 0;
    std::vector<std::string> directories, files;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] == '-') {
            long v;
            if ((v = option_value(arg, "-max_total_time")) >= 0)
                max_time = v;
            else if ((v = option_value(arg, "-runs")) >= 0)
                runs = v;
            else if ((v = option_value(arg, "-seed")) >= 0)
                seed = v;
            else if ((v = option_value(arg, "-max_len")) > 0)
                max_len = v;
            else if ((v = option_value(arg, "-timeout")) >= 0)
                timeout = v;
            continue;
        }
        struct stat st;
        if (stat(arg, &st) == 0 && S_ISDIR(st.st_mode))
            directories.push_back(arg);
        else
            files.push_back(arg);
    }

    __sanitizer_set_death_callback(write_current_input);
    for (int signal_number : {SIGILL, SIGABRT, SIGTRAP})
        std::signal(signal_number, on_deadly_signal);
    if (timeout > 0)
        std::signal(SIGALRM, on_timeout);

    if (!files.empty()) {
        for (const std::string &path : files) {
            input data;
            if (!read_file(path, data)) {
                std::fprintf(stderr, "fuzz_engine: cannot read %s\n", path.c_str());
                return 1;
            }
            std::fprintf(stderr, "fuzz_engine: running %s\n", path.c_str());
            alarm(unsigned(timeout));
            run_one(data);
        }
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
    size_t covered = 0;
    for (;; done++) {
        if (runs >= 0 && done >= runs)
            break;
        if (max_time > 0 && (done & 63) == 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::seconds(max_time))
            break;
        if (runs < 0 && max_time == 0 && done >= 100000)
            break;
        input data = corpus[rng() % corpus.size()];
        mutate(data, corpus, rng, size_t(max_len));
        alarm(unsigned(timeout));
        if (run_one(data))
            corpus.push_back(std::move(data));
    }
    alarm(0);
    for (uint32_t i = 0; i < GUARD_SLOTS; i++)
        covered += guard_seen[i];
    std::fprintf(stderr,
                 "fuzz_engine: %ld runs, seed %ld, %zu inputs kept, %zu of %u guards reached\n",
                 done, seed, corpus.size(), covered, guard_count);
    return 0;
}
