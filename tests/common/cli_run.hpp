// Running the command-line tool from a test: `vorna ARGS` through the shell,
// with both output streams in files (no terminal, so no progress line).
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "common/tempdir.hpp"

namespace vorna::testing {

struct cli_result {
  int status = -1;  // exit status, -1 when the process did not exit normally
  std::string out, err;
};

// With timeout_seconds > 0 the tool is ended after that long (status 124), so
// that a hang fails the test instead of stalling the suite.
inline cli_result run_cli(const TempDir& dir, const std::string& args, int timeout_seconds = 0) {
  const std::string out = dir.file(".out"), err = dir.file(".err");
  const std::string limit = timeout_seconds > 0 ? "timeout " + std::to_string(timeout_seconds) + " " : "";
  const std::string cmd = limit + VORNA_CLI_PATH + " " + args + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
}

}  // namespace vorna::testing
