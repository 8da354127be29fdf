// Stand-in for the assembler `as`.
//
// It reads its inputs ("-" or no input: standard input) and writes one object
// file to the -o file (default "a.out"): the line "ORVOBJ", then for each
// input the line `unit "SOURCE" from "INPUT"` followed by the unit's lines,
// each as "| LINE". SOURCE is the name of a `.file "NAME"` directive (as the
// stand-in compiler writes it), else that of a leading line marker
// `# 1 "NAME"`, else the input's own name. The unit's lines are the "# | LINE"
// comments of a compiler's text, or every line of a text without `.file`
// (hand-written assembler). A directive `.error "TEXT"` is reported as
// "INPUT:LINE: Error: TEXT" and the run ends with status 1 without output.
// "-v" prints the version line on standard error and goes on; --help,
// --version and --target-help print on standard output and end.
// The test controls are those of stage_common.h.
#include <cstdio>
#include <string>
#include <vector>

#include "stage_common.h"

namespace orv::stage {
namespace {

std::string trim_left(const std::string &line) {
  size_t start = line.find_first_not_of(" \t");
  return start == std::string::npos ? "" : line.substr(start);
}

// The quoted operand of a directive line such as `.file "x.cpp"`; false when
// the line is not that directive.
bool directive_operand(const std::string &line, const char *directive, std::string &operand) {
  std::string text = trim_left(line);
  std::string word = directive;
  if (text.compare(0, word.size(), word) != 0) return false;
  std::string rest = text.substr(word.size());
  if (rest.empty() || (rest[0] != ' ' && rest[0] != '\t')) return false;
  rest = trim_left(rest);
  size_t pos = 0;
  return stage_unquote(rest, pos, operand);
}

// Appends the unit of one input to the object text; false after an .error.
bool assemble_unit(const std::string &input, const std::string &text, std::string &object) {
  std::vector<std::string> lines = stage_split_lines(text);
  std::string source = input == "-" ? "<stdin>" : input;
  bool has_file = false;
  bool failed = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string operand;
    if (!has_file && directive_operand(lines[i], ".file", operand)) {
      source = operand;
      has_file = true;
    } else if (directive_operand(lines[i], ".error", operand)) {
      fprintf(stderr, "%s:%zu: Error: %s\n", input.c_str(), i + 1, operand.c_str());
      failed = true;
    }
  }
  size_t first = 0;
  if (!has_file && !lines.empty() && lines[0].rfind("# 1 ", 0) == 0) {
    size_t pos = 4;
    std::string marked;
    if (stage_unquote(lines[0], pos, marked)) {
      source = marked;
      first = 1;
    }
  }
  object += "unit " + stage_quote(source) + " from " + stage_quote(input) + "\n";
  for (size_t i = first; i < lines.size(); ++i) {
    if (has_file) {
      if (lines[i].rfind("# | ", 0) == 0) object += "| " + lines[i].substr(4) + "\n";
    } else {
      object += "| " + lines[i] + "\n";
    }
  }
  return !failed;
}

int assemble(const stage_run &run) {
  stage_answer_info_request(run, false);
  std::string output = "a.out";
  std::vector<std::string> inputs;
  const std::vector<std::string> &args = run.args;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "-" || arg.empty() || arg[0] != '-') {
      inputs.push_back(arg);
    } else if (arg == "-o" || arg == "-I" || arg == "--debug-prefix-map") {
      if (i + 1 == args.size()) {
        stage_message(run.name, "Error: missing argument to '" + arg + "'");
        return 1;
      }
      if (arg == "-o") output = args[i + 1];
      ++i;
    } else if (arg.rfind("-o", 0) == 0) {
      output = arg.substr(2);
    } else if (arg == "-v") {
      fprintf(stderr, "%s\n", stage_version_line(run.name).c_str());
    }
  }
  if (inputs.empty()) inputs.push_back("-");

  std::string object = "ORVOBJ\n";
  bool ok = true;
  for (const std::string &input : inputs) {
    std::string text;
    if (!stage_read_file(input, text)) {
      stage_message(run.name, "Error: can't open " + input + " for reading: " + stage_errno_text());
      return 1;
    }
    ok = assemble_unit(input, text, object) && ok;
  }
  if (!ok) return 1;
  if (!stage_write_file(output, object)) {
    stage_message(run.name, "Error: can't create " + output + ": " + stage_errno_text());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace orv::stage

int main(int argc, char **argv) {
  orv::stage::stage_run run = orv::stage::stage_begin(argc, argv);
  int status = orv::stage::assemble(run);
  if (status != 0) return status;
  orv::stage::stage_finish(run);
}
