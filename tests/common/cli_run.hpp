// Running the command-line tool from a test: `vorna ARGS` through the shell,
// with both output streams in files (no terminal, so no progress line), and
// reading the statistics record it prints.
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

// Runs `PREFIX vorna ARGS`. With timeout_seconds > 0 the tool is ended after
// that long (status 124), so that a hang fails the test instead of stalling
// the suite; PREFIX may set limits ("ulimit -f 4; exec ").
inline cli_result run_cli(const TempDir& dir, const std::string& args, int timeout_seconds = 0,
                          const std::string& prefix = "") {
  const std::string out = dir.file(".out"), err = dir.file(".err");
  const std::string limit = timeout_seconds > 0 ? "timeout " + std::to_string(timeout_seconds) + " " : "";
  const std::string cmd = prefix + limit + VORNA_CLI_PATH + " " + args + " >" + out + " 2>" + err + " </dev/null";
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(out), read_file(err)};
}

// The statistics record at the end of `vorna score` output.
inline std::string record_of(const std::string& out) {
  const auto at = out.find("generation ");
  return at == std::string::npos ? std::string() : out.substr(at);
}

// The value of the record line "KEY value"; -1 when there is none.
inline double stat_of(const std::string& record, const std::string& key) {
  const auto at = record.find(key + " ");
  return at == std::string::npos ? -1.0 : std::stod(record.substr(at + key.size() + 1));
}

}  // namespace vorna::testing
