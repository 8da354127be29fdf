// Stand-in for the post-link step `exestub`.
//
// It finishes each linked program named by its arguments in place: a file
// that holds the stand-in linker's output ("ORVEXE" first) gets the stub line
// "MZ orv stand-in stub" in front of it, keeping its mode; a file that
// already starts with the stub is left as it is; any other file, or a missing one,
// ends the run with status 1. No file at all is an error too.
// When the driver itself was asked for information (HUBLINK_ORV_OPTIONS
// holds --help, --help=..., --target-help or --version), the link before
// this step printed it and made no program: nothing is finished and the run
// succeeds.
// "-v" prints the version line on standard error and goes on; --help and
// --version print on standard output and end.
// The test controls are those of stage_common.h.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "stage_common.h"

namespace orv::stage {
namespace {

constexpr const char kStub[] = "MZ orv stand-in stub\n";

// The driver's switches as it exports them to its stages in
// HUBLINK_ORV_OPTIONS: words separated by blanks, quoted in single quotes, a
// quote inside a word written as '\''. A list too long for the environment
// comes in a file: the variable then holds '@' and the file's name.
std::vector<std::string> driver_switches()
{
    std::vector<std::string> words;
    const char *text = getenv("HUBLINK_ORV_OPTIONS");
    if (text == nullptr)
        return words;
    std::string contents;
    if (text[0] == '@') {
        std::ifstream file(text + 1, std::ios::binary);
        contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        text = contents.c_str();
    }
    std::string word;
    bool in_word = false;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p == ' ') {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (*p == '\'') {
            while (p[1] != '\0' && p[1] != '\'')
                word += *++p;
            if (p[1] == '\'')
                ++p;
        } else if (*p == '\\' && p[1] != '\0') {
            word += *++p;
        } else {
            word += *p;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}

bool driver_requested_information()
{
    for (const std::string &word : driver_switches())
        if (word == "--help" || word.rfind("--help=", 0) == 0 || word == "--target-help" ||
            word == "--version")
            return true;
    return false;
}

bool finish_program(const stage_run &run, const std::string &path)
{
    // A program linked into a device (-o /dev/null) or through a descriptor
    // (-o /dev/stdout) is not kept: there is nothing to finish, and the
    // device or the file behind the descriptor is left alone.
    struct stat status;
    if ((stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) ||
        moxit_output_names_descriptor(path.c_str()))
        return true;
    std::string text;
    if (!stage_read_file(path, text)) {
        stage_message(run.name, path + ": " + stage_errno_text());
        return false;
    }
    if (text.rfind(kStub, 0) == 0)
        return true;
    if (text.rfind("ORVEXE\n", 0) != 0) {
        stage_message(run.name, path + ": not a linked program");
        return false;
    }
    if (stage_write_file(path, kStub + text, 0777) != moxit_output_result::written) {
        stage_message(run.name, path + ": " + stage_errno_text());
        return false;
    }
    return true;
}

int stub(const stage_run &run)
{
    stage_answer_info_request(run, false);
    std::vector<std::string> files;
    for (const std::string &arg : run.args) {
        if (arg == "-v")
            fprintf(stderr, "%s\n", stage_version_line(run.name).c_str());
        else if (arg.empty() || arg[0] != '-')
            files.push_back(arg);
    }
    if (driver_requested_information())
        return 0;
    if (files.empty()) {
        stage_message(run.name, "no program to finish");
        return 1;
    }
    for (const std::string &file : files)
        if (!finish_program(run, file))
            return 1;
    return 0;
}

}  // namespace
}  // namespace orv::stage

int main(int argc, char **argv)
{
    return orv::stage::stage_main(argc, argv, orv::stage::stub);
}
