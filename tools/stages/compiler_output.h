// The preprocessed text of -E: the fully expanded tokens of a reader, with
// the spacing that keeps them apart as they were (a space where the source
// had one or where two tokens would otherwise lex as one), each source line
// starting in its column, and line markers `# LINE "FILE" FLAGS` wherever
// the file changes or the line jumps (flags 1 entering a file, 2 returning
// to one, 3 a system header, 4 one needing C linkage); -P drops the markers.
#pragma once

#include <cstdio>
#include <string>

namespace orv {
struct cpp_session;
}

namespace orv::stage {

// Installs the reader's line-change and file-change hooks; call before the
// main file is opened. Text goes to OUT; NO_LINE_MARKERS is -P; with
// WORKING_DIRECTORY (-fworking-directory) the first line marker is followed
// by a marker `# 1 "DIRECTORY//"` naming it. DUMP_LETTERS are those of -d
// that add directives to the text: D the #define and #undef directives (the
// predefined macros first), N the same with the macro names only, I the
// #include directives, U the definitions of the macros used or tested
// (#undef for a name tested while undefined), each once, after the line
// that uses it. When OUT leads to the file of the standard error stream,
// every message of the engine comes out on a line of its own between the
// lines of the text.
void output_begin(cpp_session *reader, std::FILE *out, bool no_line_markers,
                  const char *working_directory, const std::string &dump_letters);

// Reads every token of the reader to the end of its input and writes it.
void output_scan(cpp_session *reader);

}  // namespace orv::stage
