// Runs the command-line tool from a test, its two output streams captured.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "common/tempdir.hpp"

namespace vorna::testing {

struct cli_result {
  int status = -1;
  std::string out, err;
};

// Runs `PREFIX vorna ARGS` through the shell with standard output and error
// captured in files (so standard error is no terminal and no progress line is
// drawn); PREFIX may set limits ("ulimit -f 4; exec ").
inline cli_result run_cli(const TempDir& dir, const std::string& args, const std::string& prefix = "") {
  const std::string out = dir.file(".out"), err = dir.file(".err");
  const std::string cmd = prefix + std::string(VORNA_CLI_PATH) + " " + args + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(cmd.c_str());
  cli_result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

}  // namespace vorna::testing
