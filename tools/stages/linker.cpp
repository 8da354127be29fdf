// Stand-in for the linker wrapper `linkhub` (it answers to the name "ld" too,
// for the driver's fall-back to that name).
//
// It checks that every file it is given exists and writes to the -o file
// (default "a.out") a listing of the link: the line "ORVEXE", the linker's
// name, the output name, each option it did not use as "option ..." (with the
// value of an option that takes one), then the inputs in command-line order:
// `archive "PATH"` for an archive ("!<arch>" and a newline first),
// `object "PATH"` for any other file, `library -lNAME "PATH"` for a library
// found as libNAME.a in the -L directories (in their order). A missing input
// or library ends the run with status 1 and no output.
// With -flto or -flto=...: the program that HUBLINK_LTO_RELAY names (a
// backslash before a blank or tab is dropped) runs with the object files as
// its arguments and the names it prints, one per line, replace the objects
// (at the place of the first); the output records `lto-relay "PATH"`. Without
// HUBLINK_LTO_RELAY that is a fatal error.
// "-v" prints the version line on standard error and goes on; --help,
// --version and --target-help print on standard output and end.
// The test controls are those of stage_common.h.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/descriptor_io.h"
#include "platform/spawn.h"
#include "stage_common.h"

namespace orv::stage {
namespace {

// Options that take the next argument as their value when written alone.
constexpr const char *kSeparateArgumentOptions[] = {
    "-e",   "-u",     "-T",          "-z",      "-m",      "-y",          "-h",
    "-Map", "-rpath", "-rpath-link", "-soname", "-plugin", "-plugin-opt", "-dynamic-linker",
};

struct link_input {
    bool library;      // -lNAME
    std::string text;  // the file name, or NAME of -lNAME
};

struct link_request {
    std::string output = "a.out";
    std::vector<std::string> library_dirs;
    std::vector<std::string> options;
    std::vector<link_input> inputs;
    bool lto = false;
};

bool parse_arguments(const stage_run &run, link_request &request)
{
    const std::vector<std::string> &args = run.args;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        bool separate = false;
        for (const char *option : kSeparateArgumentOptions)
            separate = separate || arg == option;
        if (arg == "-o" || arg == "-L" || arg == "-l" || separate) {
            if (i + 1 == args.size()) {
                stage_message(run.name, "missing argument to '" + arg + "'");
                return false;
            }
            const std::string &value = args[++i];
            if (arg == "-o")
                request.output = value;
            else if (arg == "-L")
                request.library_dirs.push_back(value);
            else if (arg == "-l")
                request.inputs.push_back({true, value});
            else
                request.options.push_back(arg + " " + value);
        } else if (arg.rfind("-o", 0) == 0 && arg.size() > 2) {
            request.output = arg.substr(2);
        } else if (arg.rfind("-L", 0) == 0 && arg.size() > 2) {
            request.library_dirs.push_back(arg.substr(2));
        } else if (arg.rfind("-l", 0) == 0 && arg.size() > 2) {
            request.inputs.push_back({true, arg.substr(2)});
        } else if (arg == "-v") {
            fprintf(stderr, "%s\n", stage_version_line(run.name).c_str());
        } else if (arg == "-flto" || arg.rfind("-flto=", 0) == 0) {
            request.lto = true;
            request.options.push_back(arg);
        } else if (!arg.empty() && arg[0] == '-') {
            request.options.push_back(arg);
        } else {
            request.inputs.push_back({false, arg});
        }
    }
    return true;
}

bool is_archive(const std::string &text)
{
    return text.rfind("!<arch>\n", 0) == 0;
}

// Runs the relay on the object files and reads the names it prints.
bool run_relay(const stage_run &run, const std::string &relay,
               const std::vector<std::string> &objects, std::vector<std::string> &result)
{
    int fds[2];
    if (pipe(fds) != 0) {
        stage_message(run.name, "fatal error: pipe: " + stage_errno_text());
        return false;
    }
    pid_t pid = moxit_fork_child();
    if (pid < 0) {
        stage_message(run.name, "fatal error: fork: " + stage_errno_text());
        return false;
    }
    if (pid == 0) {
        // The relay ends with the linker, however the linker ends; a signal
        // that ends the linker ends and collects it first.
        moxit_close(fds[0]);
        dup2(fds[1], 1);
        moxit_close(fds[1]);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(relay.c_str()));
        for (const std::string &object : objects)
            argv.push_back(const_cast<char *>(object.c_str()));
        argv.push_back(nullptr);
        execv(relay.c_str(), argv.data());
        fprintf(stderr, "%s: fatal error: cannot run %s: %s\n", run.name.c_str(), relay.c_str(),
                stage_errno_text().c_str());
        _exit(127);
    }
    moxit_close(fds[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    moxit_close(fds[0]);
    int status = 0;
    if (moxit_wait_forked_child(pid, &status) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        stage_message(run.name, "fatal error: " + relay + " returned a failure status");
        return false;
    }
    for (const std::string &line : stage_split_lines(text))
        if (!line.empty())
            result.push_back(line);
    return true;
}

// Replaces the object inputs by what the relay prints, at the place of the
// first object.
bool apply_relay(const stage_run &run, link_request &request, std::string &executable)
{
    const char *setting = getenv("HUBLINK_LTO_RELAY");
    if (setting == nullptr || *setting == '\0') {
        stage_message(run.name, "fatal error: environment variable HUBLINK_LTO_RELAY must be set");
        return false;
    }
    std::string relay;
    for (const char *p = setting; *p != '\0'; ++p)
        if (!(*p == '\\' && (p[1] == ' ' || p[1] == '\t')))
            relay += *p;
    std::vector<std::string> objects;
    std::vector<link_input> others;
    size_t first_object = std::string::npos;
    for (const link_input &input : request.inputs) {
        std::string text;
        bool object = !input.library && stage_read_file(input.text, text) && !is_archive(text);
        if (object) {
            if (first_object == std::string::npos)
                first_object = others.size();
            objects.push_back(input.text);
        } else {
            others.push_back(input);
        }
    }
    if (objects.empty())
        return true;
    std::vector<std::string> relayed;
    if (!run_relay(run, relay, objects, relayed))
        return false;
    std::vector<link_input> inputs(others.begin(),
                                   others.begin() + static_cast<long>(first_object));
    for (const std::string &name : relayed)
        inputs.push_back({false, name});
    inputs.insert(inputs.end(), others.begin() + static_cast<long>(first_object), others.end());
    request.inputs = inputs;
    executable += "lto-relay " + stage_quote(relay) + "\n";
    return true;
}

bool find_library(const link_request &request, const std::string &name, std::string &path,
                  std::string &text)
{
    for (const std::string &dir : request.library_dirs) {
        std::string candidate =
            dir + (dir.empty() || dir.back() == '/' ? "" : "/") + "lib" + name + ".a";
        if (stage_read_file(candidate, text)) {
            path = candidate;
            return true;
        }
    }
    return false;
}

int link(const stage_run &run)
{
    stage_answer_info_request(run, false);
    link_request request;
    if (!parse_arguments(run, request))
        return 1;

    std::string executable =
        "ORVEXE\nlinker " + run.name + "\noutput " + stage_quote(request.output) + "\n";
    for (const std::string &option : request.options)
        executable += "option " + option + "\n";
    if (request.lto && !apply_relay(run, request, executable))
        return 1;
    for (const link_input &input : request.inputs) {
        std::string text;
        if (input.library) {
            std::string path;
            if (!find_library(request, input.text, path, text)) {
                stage_message(run.name, "cannot find -l" + input.text);
                return 1;
            }
            moxit_note_read_file(path.c_str());
            executable += "library -l" + input.text + " " + stage_quote(path) + "\n";
            continue;
        }
        if (!stage_read_file(input.text, text)) {
            stage_message(run.name, "cannot find " + input.text + ": " + stage_errno_text());
            return 1;
        }
        moxit_note_read_file(input.text.c_str());
        executable += (is_archive(text) ? "archive " : "object ") + stage_quote(input.text) + "\n";
    }
    // A new program gets the mode a linker gives: 0777 less the umask.
    moxit_output_result written = stage_write_file(request.output, executable, 0777);
    if (written == moxit_output_result::names_read_file) {
        stage_message(run.name, "input file '" + request.output + "' is the same as output file");
        return 1;
    }
    if (written != moxit_output_result::written) {
        stage_message(run.name,
                      "cannot open output file " + request.output + ": " + stage_errno_text());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace orv::stage

int main(int argc, char **argv)
{
    return orv::stage::stage_main(argc, argv, orv::stage::link);
}
