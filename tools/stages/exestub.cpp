// Stand-in for the post-link step `exestub`.
//
// It finishes each linked program named by its arguments in place: a file
// that holds the stand-in linker's output ("ORVEXE" first) gets the stub line
// "MZ orv stand-in stub" in front of it and the mode 0755; a file that already
// starts with the stub is left as it is; any other file, or a missing one,
// ends the run with status 1. No file at all is an error too.
// "-v" prints the version line on standard error and goes on; --help and
// --version print on standard output and end.
// The test controls are those of stage_common.h.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "stage_common.h"

namespace orv::stage {
namespace {

constexpr const char kStub[] = "MZ orv stand-in stub\n";

bool finish_program(const stage_run &run, const std::string &path) {
  std::string text;
  if (!stage_read_file(path, text)) {
    stage_message(run.name, path + ": " + stage_errno_text());
    return false;
  }
  if (text.rfind(kStub, 0) != 0) {
    if (text.rfind("ORVEXE\n", 0) != 0) {
      stage_message(run.name, path + ": not a linked program");
      return false;
    }
    if (!stage_write_file(path, kStub + text)) {
      stage_message(run.name, path + ": " + stage_errno_text());
      return false;
    }
  }
  if (chmod(path.c_str(), 0755) != 0) {
    stage_message(run.name, path + ": " + stage_errno_text());
    return false;
  }
  return true;
}

int stub(const stage_run &run) {
  stage_answer_info_request(run, false);
  std::vector<std::string> files;
  for (const std::string &arg : run.args) {
    if (arg == "-v")
      fprintf(stderr, "%s\n", stage_version_line(run.name).c_str());
    else if (arg.empty() || arg[0] != '-')
      files.push_back(arg);
  }
  if (files.empty()) {
    stage_message(run.name, "no program to finish");
    return 1;
  }
  for (const std::string &file : files)
    if (!finish_program(run, file)) return 1;
  return 0;
}

}  // namespace
}  // namespace orv::stage

int main(int argc, char **argv) {
  orv::stage::stage_run run = orv::stage::stage_begin(argc, argv);
  int status = orv::stage::stub(run);
  if (status != 0) return status;
  orv::stage::stage_finish(run);
}
