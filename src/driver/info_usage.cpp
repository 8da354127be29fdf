// Implements driver/info_output.h.
// The texts of --help and --version.
#include <libintl.h>

#include <cstdio>

#include "diagnostics/diagnostic.h"
#include "driver/build_configuration.h"
#include "driver/info_output.h"

namespace orv {

// The option lines of the usage text, each translated on its own; a null
// entry stands for the line that suggests '-v --help'.
static const char *const usage_lines[] = {
    "Options:\n",
    "  -pass-exit-codes         Exit with highest error code from a phase.\n",
    "  --help                   Display this information.\n",
    "  --target-help            Display target specific command line options.\n",
    "  --help={common|optimizers|params|target|warnings|[^]{joined|separate|undocumented}}"
    "[,...].\n",
    "                           Display specific types of command line options.\n",
    nullptr,
    "  --version                Display compiler version information.\n",
    "  -dumpspecs               Display all of the built in spec strings.\n",
    "  -dumpversion             Display the version of the compiler.\n",
    "  -dumpmachine             Display the compiler's target processor.\n",
    "  -print-search-dirs       Display the directories in the compiler's search path.\n",
    "  -print-liborv-file-name  Display the name of the compiler's companion library.\n",
    "  -print-file-name=<lib>   Display the full path to library <lib>.\n",
    "  -print-prog-name=<prog>  Display the full path to compiler component <prog>.\n",
    "  -print-multiarch         Display the target's normalized QUV triplet, used as\n"
    "                           a component in the library path.\n",
    "  -print-multi-directory   Display the root directory for versions of liborv.\n",
    "  -print-multi-lib         Display the mapping between command line options and\n"
    "                           multiple library search directories.\n",
    "  -print-multi-os-directory Display the relative path to OS libraries.\n",
    "  -print-sysroot           Display the target libraries directory.\n",
    "  -print-sysroot-headers-suffix Display the sysroot suffix used to find headers.\n",
    "  -Wa,<options>            Pass comma-separated <options> on to the assembler.\n",
    "  -Wp,<options>            Pass comma-separated <options> on to the preprocessor.\n",
    "  -Wl,<options>            Pass comma-separated <options> on to the linker.\n",
    "  -Xassembler <arg>        Pass <arg> on to the assembler.\n",
    "  -Xpreprocessor <arg>     Pass <arg> on to the preprocessor.\n",
    "  -Xlinker <arg>           Pass <arg> on to the linker.\n",
    "  -save-temps              Do not delete intermediate files.\n",
    "  -save-temps=<arg>        Do not delete intermediate files.\n",
    "  -no-canonical-prefixes   Do not canonicalize paths when building relative\n"
    "                           prefixes to other orv components.\n",
    "  -pipe                    Use pipes rather than intermediate files.\n",
    "  -time                    Time the execution of each subprocess.\n",
    "  -specs=<file>            Override built-in specs with the contents of <file>.\n",
    "  -std=<standard>          Assume that the input sources are for <standard>.\n",
    "  --sysroot=<directory>    Use <directory> as the root directory for headers\n"
    "                           and libraries.\n",
    "  -B <directory>           Add <directory> to the compiler's search paths.\n",
    "  -v                       Display the programs invoked by the compiler.\n",
    "  -###                     Like -v but options quoted and commands not executed.\n",
    "  -E                       Preprocess only; do not compile, assemble or link.\n",
    "  -S                       Compile only; do not assemble or link.\n",
    "  -c                       Compile and assemble, but do not link.\n",
    "  -o <file>                Place the output into <file>.\n",
    "  -pie                     Create a dynamically linked position independent\n"
    "                           executable.\n",
    "  -shared                  Create a shared library.\n",
    "  -x <language>            Specify the language of the following input files.\n"
    "                           Permissible languages include: c c++ assembler none\n"
    "                           'none' means revert to the default behavior of\n"
    "                           guessing the language based on the file's extension.\n",
};

// TEXT translated, on standard output.
static void print_translated(const char *text)
{
    // gettext returns the catalog's translation of TEXT, or TEXT itself when the catalog has none,
    // so the line is printed either way. fputs adds no newline, so every entry must carry its own
    // line ending.
    std::fputs(gettext(text), stdout);
}

// Prints the header, then every entry of usage_lines in array order, then the closing paragraph.
// VERBOSE only decides whether the null entry prints its hint line; every other entry is printed
// in both cases.
void print_driver_usage(bool verbose)
{
    // The header takes program_name for %s, so it names the program as the driver knows it rather
    // than a fixed word.
    notice_to_stream(stdout, "Usage: %s [options] file...\n", program_name);
    // The null entry sits between the two --help= lines and --version, so the hint, when printed,
    // appears at that spot in the list.
    for (const char *line : usage_lines) {
        // Each entry is its own catalog message, so its text must match the catalog key exactly.
        // Splitting, joining or rewording an entry changes which translation is found for it.
        if (line != nullptr)
            print_translated(line);
        else if (!verbose)
            print_translated(
                "  (Use '-v --help' to display command line options of sub-processes).\n");
    }
    // The paragraph opens with "\n", which leaves a blank line between the option list and the
    // note. %s again takes program_name.
    notice_to_stream(stdout,
                     "\nOptions starting with -g, -f, -m, -O, -W, or --param are automatically\n"
                     " passed on to the various sub-processes invoked by %s.  In order to pass\n"
                     " other options on to these processes the -W<letter> options must be used.\n",
                     program_name);
}

void print_driver_version()
{
    // The two %s sit side by side with no space, so any separator between package text and version
    // has to be inside build_package_text itself.
    notice_to_stream(stdout, "%s %s%s\n", program_name, build_package_text, build_version);
    print_translated(build_copyright_line);
    print_translated(build_licence_notice);
    // This newline follows the licence notice directly; it leaves a blank line only when the
    // notice already ends with one.
    std::fputs("\n", stdout);
}

}  // namespace orv
