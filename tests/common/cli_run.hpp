// Runs the command-line tool with its standard output and error captured in
// files (so standard error is no terminal and no progress line is drawn).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "common/tempdir.hpp"

namespace vorna::testing {

struct cli_run_result {
  int status = -1;
  std::string out, err;
};

inline cli_run_result run_cli(const TempDir& dir, const std::string& args) {
  const std::string out = dir.file(".out"), err = dir.file(".err");
  const std::string cmd = std::string(VORNA_CLI_PATH) + " " + args + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
}

}  // namespace vorna::testing
