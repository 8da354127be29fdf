// Run log, response files, test controls, information requests and file
// helpers shared by the stand-in stage programs.
#include "stage_common.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/descriptor_io.h"
#include "platform/fatal_signals.h"
#include "support/argv.h"
#include "support/paths.h"
#include "support/strbuild.h"
#include "support/temp_directory.h"
#include "support/xalloc.h"

// environ is walked directly because log_line needs every variable whose name starts with
// HUBLINK_, and those names are not known in advance.
extern char **environ;

namespace orv::stage {

namespace {

// A log word is written bare when it is not empty and holds only these
// characters; otherwise in double quotes.
bool is_bare_log_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           strchr("_./,:=+@%-", c) != nullptr;
}

// One word of the log line: bare, or in double quotes with a backslash before
// '"', '\\' and '$', and newline, tab and other control bytes escaped, so that
// a run always takes exactly one line.
std::string log_word(const std::string &word)
{
    // An empty word starts as not bare, so it is logged as "" and still takes its place in the
    // line; for example the arguments {"a b", ""} are logged as "a b" in quotes followed by an
    // empty pair of quotes.
    bool bare = !word.empty();
    for (char c : word)
        bare = bare && is_bare_log_char(c);
    if (bare)
        return word;
    std::string out = "\"";
    // Reading each byte as unsigned char keeps bytes at 0x80 and above out of the control test, so
    // they pass through unchanged. Only bytes below 0x20 and 0x7f become \xNN; for example byte 1
    // becomes \x01.
    for (unsigned char c : word) {
        if (c == '"' || c == '\\' || c == '$') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool starts_with(const std::string &text, const char *prefix)
{
    // compare() limits itself to what text holds, so a text shorter than the prefix, such as "HUB"
    // against "HUBLINK_", is unequal and gives false.
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The log line: the program name, its arguments, "##", then each HUBLINK_
// variable as NAME=VALUE in name order, then the variables that
// ORV_STAGE_LOG_ENV names (comma-separated), in that order, when they are set.
std::string log_line(const stage_run &run)
{
    std::string line = log_word(run.name);
    for (const std::string &arg : run.args)
        line += " " + log_word(arg);
    line += " ##";
    std::vector<std::string> hublink;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (starts_with(*entry, "HUBLINK_"))
            hublink.push_back(*entry);
    // The entries are sorted as whole NAME=VALUE strings, so the log's order does not depend on
    // the order of the environment.
    std::sort(hublink.begin(), hublink.end());
    std::vector<std::string> assignments = hublink;
    // The extra names come after the sorted HUBLINK_ block, in the order listed. Empty pieces, as
    // in "A,,B" or after a trailing comma, are skipped, and a name that is unset adds nothing.
    if (const char *extra = getenv("ORV_STAGE_LOG_ENV")) {
        std::string names = extra;
        size_t start = 0;
        // The <= lets the loop read the piece after the last comma. For "A,B" the pieces are "A"
        // (0..1) and "B" (2..3); start then becomes 4, which is more than 3, and the loop ends.
        while (start <= names.size()) {
            size_t comma = names.find(',', start);
            if (comma == std::string::npos)
                comma = names.size();
            std::string var = names.substr(start, comma - start);
            if (!var.empty())
                if (const char *value = getenv(var.c_str()))
                    assignments.push_back(var + "=" + value);
            start = comma + 1;
        }
    }
    for (const std::string &assignment : assignments) {
        // Only the value goes through log_word; the name and '=' stay bare, so HUBLINK_X=a b is
        // logged as HUBLINK_X="a b". For an entry with no '=', find gives npos, npos+1 wraps to 0,
        // and the whole entry is quoted as a value.
        size_t eq = assignment.find('=');
        line += " " + assignment.substr(0, eq + 1) + log_word(assignment.substr(eq + 1));
    }
    return line + "\n";
}

// Appends the line with one write on a descriptor opened for appending, so
// that the lines of consecutive runs never mix.
void append_log(const stage_run &run)
{
    const char *path = getenv("ORV_STAGE_LOG");
    // An unset or empty ORV_STAGE_LOG turns the log off.
    if (path == nullptr || *path == '\0')
        return;
    std::string line = log_line(run);
    // O_APPEND places each write at the current end of the file. A log that cannot be opened or
    // fully written ends the run with status 125, before any work is done.
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || moxit_write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        stage_message(run.name,
                      "cannot write the log " + std::string(path) + ": " + stage_errno_text());
        exit(kControlMisuseStatus);
    }
    moxit_close(fd);
}

struct signal_name {
    const char *name;
    int number;
};

// signal_by_name searches only this table, so a name that is not listed counts as a misused
// control.
constexpr signal_name kSignals[] = {
    {"HUP", SIGHUP},   {"INT", SIGINT},   {"QUIT", SIGQUIT}, {"ILL", SIGILL},
    {"TRAP", SIGTRAP}, {"ABRT", SIGABRT}, {"BUS", SIGBUS},   {"FPE", SIGFPE},
    {"KILL", SIGKILL}, {"USR1", SIGUSR1}, {"SEGV", SIGSEGV}, {"USR2", SIGUSR2},
    {"PIPE", SIGPIPE}, {"ALRM", SIGALRM}, {"TERM", SIGTERM}, {"PROF", SIGPROF},
};

int signal_by_name(std::string name)
{
    // The "SIG" prefix is dropped, so "SIGTERM" and "TERM" find the same entry. The match is
    // case-sensitive, so "term" gives 0.
    if (starts_with(name, "SIG"))
        name = name.substr(3);
    for (const signal_name &entry : kSignals)
        if (name == entry.name)
            return entry.number;
    // No entry has number 0, so callers treat 0 as an unknown name.
    return 0;
}

// Ends the process by the signal, its streams flushed.
[[noreturn]] void die_by_signal(int sig)
{
    // All stdio streams are flushed first, so that output still buffered is written before the
    // process dies.
    fflush(nullptr);
    moxit_die_by_signal(sig);
}

}  // namespace

stage_run stage_log_run(int argc, char **argv)
{
    stage_run run;
    // Without argv[0] the run is named "stage"; otherwise the name is the part after the last '/'.
    run.name = stage_base_name(argc > 0 ? argv[0] : "stage");
    for (int i = 1; i < argc; ++i)
        run.args.push_back(argv[i]);
    append_log(run);
    return run;
}

stage_run stage_begin(int argc, char **argv)
{
    // Messages that a signal interrupts are written again.
    moxit_retry_standard_streams();
    // The log line is written here, before @FILE expansion, which is why the log shows the
    // arguments as given.
    stage_run run = stage_log_run(argc, argv);
    moxit_output_handle_signals();
    moxit_output_use_spare_folder(choose_temp_directory);
    // Running out of memory is reported under the program's own name.
    if (argc > 0)
        orv::set_allocation_program_name(orv::unix_path_basename(argv[0]));
    // argv_expand_at_files may swap in a new array. Only when it did are the arguments taken from
    // it, skipping element 0 (the program name), and the new array is then released.
    char **expanded = argv;
    orv::argv_expand_at_files(&argc, &expanded);
    if (expanded != argv) {
        run.args.assign(expanded + 1, expanded + argc);
        orv::argv_release(expanded);
    }
    return run;
}

bool stage_control_entry(const char *variable, const std::string &name, std::string &value)
{
    const char *setting = getenv(variable);
    if (setting == nullptr)
        return false;
    std::string entries = setting;
    size_t start = 0;
    // The first entry whose text before ':' equals the name wins, so "cc1:3,cc1:4" gives "3". An
    // entry with no ':' is compared whole and yields "".
    while (start <= entries.size()) {
        size_t comma = entries.find(',', start);
        if (comma == std::string::npos)
            comma = entries.size();
        std::string entry = entries.substr(start, comma - start);
        size_t colon = entry.find(':');
        if (entry.substr(0, colon) == name) {
            value = colon == std::string::npos ? "" : entry.substr(colon + 1);
            return true;
        }
        start = comma + 1;
    }
    return false;
}

void stage_finish(const stage_run &run)
{
    std::string value;
    // The parent's signal is sent first and the run goes on. Then the program's own signal is
    // applied, and die_by_signal never returns, so ORV_STAGE_EXIT has no effect when
    // ORV_STAGE_SIGNAL also names the program.
    if (stage_control_entry("ORV_STAGE_SIGNAL_PARENT", run.name, value)) {
        int sig = signal_by_name(value);
        if (sig == 0) {
            stage_message(run.name, "ORV_STAGE_SIGNAL_PARENT: unknown signal name '" + value + "'");
            exit(kControlMisuseStatus);
        }
        kill(getppid(), sig);
    }
    if (stage_control_entry("ORV_STAGE_SIGNAL", run.name, value)) {
        int sig = signal_by_name(value);
        if (sig == 0) {
            stage_message(run.name, "ORV_STAGE_SIGNAL: unknown signal name '" + value + "'");
            exit(kControlMisuseStatus);
        }
        die_by_signal(sig);
    }
    if (stage_control_entry("ORV_STAGE_EXIT", run.name, value)) {
        char *end = nullptr;
        // Base 10 with the end check rejects trailing text: "3x" fails, "" fails the emptiness
        // test, and "256" and "-1" fail the range. strtol still accepts a leading '+' or
        // whitespace, so "+7" exits with 7.
        long code = strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || code < 0 || code > 255) {
            stage_message(run.name, "ORV_STAGE_EXIT: bad exit code '" + value + "'");
            exit(kControlMisuseStatus);
        }
        stage_message(run.name, "exiting with status " + value + " as ORV_STAGE_EXIT asks");
        exit(static_cast<int>(code));
    }
    exit(0);
}

std::string stage_version_line(const std::string &name)
{
    return name + " (ORV stand-in) 10.3.0";
}

void stage_answer_info_request(const stage_run &run, bool compiler_proper)
{
    for (const std::string &arg : run.args) {
        // --version is answered even for a compiler proper. The first request found ends the run
        // through stage_finish, so "--help --version" prints only the help.
        if (arg == "--version") {
            printf("%s\nThis is a stand-in stage program made for the driver's tests.\n",
                   stage_version_line(run.name).c_str());
        } else if (compiler_proper) {
            continue;
        } else if (arg == "--help") {
            printf("Usage: %s [options] file...\n"
                   "A stand-in for the ORV stage program %s, made for the driver's tests.\n",
                   run.name.c_str(), run.name.c_str());
        } else if (arg == "--target-help") {
            printf("%s: no target-specific options.\n", run.name.c_str());
        } else {
            continue;
        }
        // A failed flush ends the run with status 1, and the test controls are not applied.
        if (!stage_flush_listing(run))
            exit(1);
        stage_finish(run);
    }
}

bool stage_flush_listing(const stage_run &run)
{
    // Both checks are needed: fflush reports a failure in its own write, and ferror also catches a
    // failure already recorded by an earlier write.
    if (fflush(stdout) == 0 && !ferror(stdout))
        return true;
    stage_message(run.name, "error: cannot write to standard output: " + stage_errno_text());
    return false;
}

int stage_main(int argc, char **argv, int (*work)(const stage_run &run))
{
    stage_run run = stage_begin(argc, argv);
    // A nonzero status skips stage_finish, so the test controls act only on successful runs.
    int status = work(run);
    if (status != 0)
        return status;
    stage_finish(run);
}

void stage_message(const std::string &name, const std::string &text)
{
    fprintf(stderr, "%s: %s\n", name.c_str(), text.c_str());
}

bool stage_read_file(const std::string &path, std::string &text)
{
    // "-" reads descriptor 0, and that descriptor is never closed here.
    int fd = path == "-" ? 0 : -1;
    // An open that a signal interrupted is made again.
    if (path != "-")
        while ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
        }
    if (fd < 0)
        return false;
    text.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // errno is saved around the close, so the caller sees the read's error and not the
            // close's.
            int saved = errno;
            if (fd != 0)
                moxit_close(fd);
            errno = saved;
            return false;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    if (fd != 0)
        moxit_close(fd);
    return true;
}

void stage_hold_fatal_signals()
{
    moxit_block_fatal_signals(nullptr);
}

moxit_output_result stage_write_file(const std::string &path, const std::string &text, mode_t mode)
{
    // The fatal signals are held before the output is opened, so from here on the run ends with
    // whatever status the write reports.
    stage_hold_fatal_signals();
    moxit_output out;
    if (!moxit_output_open(path.c_str(), &out, mode))
        return moxit_output_result::failed;
    if (std::fwrite(text.data(), 1, text.size(), out.stream) != text.size()) {
        // errno is saved so the caller sees the fwrite failure, not anything the discard may set.
        int saved = errno;
        moxit_output_discard(&out);
        errno = saved;
        return moxit_output_result::failed;
    }
    return moxit_output_commit(&out);
}

std::string stage_errno_text()
{
    return errno_text(errno);
}

std::string stage_quote(const std::string &text)
{
    std::string out = "\"";
    // Only '"' and '\\' are escaped here, unlike log_word, so a newline in the text is copied as
    // it is.
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string stage_base_name(const std::string &path)
{
    // With no '/' the whole path is returned; a path ending in '/' gives "".
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> stage_split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Using < rather than <= means a final newline adds no empty line. For example, "a\nb" gives
    // {"a","b"}, "a\n" gives {"a"}, "\n\n" gives {"",""}, and "" gives no lines.
    while (start < text.size()) {
        size_t newline = text.find('\n', start);
        if (newline == std::string::npos)
            newline = text.size();
        lines.push_back(text.substr(start, newline - start));
        start = newline + 1;
    }
    return lines;
}

}  // namespace orv::stage
