// Checking a manual page against its program: every command and every long
// option that the program's --help output lists must be named in the page.
#pragma once

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/tempdir.hpp"

namespace vorna::testing {

inline std::string help_output(const std::string& program, const std::string& command) {
  const std::string cmd = program + (command.empty() ? "" : " " + command) + " --help 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), &pclose);
  std::string out;
  char buf[4096];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  return out;
}

// What the page at `page_path` leaves out: "NAME COMMAND" for a command it
// does not show as "NAME COMMAND", and each long option (but --help) of the
// program's and its commands' --help it never names. `name` is the
// program's name as the page writes it; `program` the path to run.
inline std::vector<std::string> missing_from_man_page(const std::string& program, const std::string& name,
                                                      const std::string& page_path,
                                                      const std::vector<std::string>& commands) {
  // As a reader sees the names: roff's "\-" is a hyphen.
  const std::string page = std::regex_replace(read_file(page_path), std::regex(R"(\\-)"), "-");
  std::vector<std::string> missing;
  if (page.empty()) return {page_path + " is empty or missing"};
  std::vector<std::string> all{""};
  all.insert(all.end(), commands.begin(), commands.end());
  const std::regex option(R"((^|[\s,])(--[a-z][a-z0-9-]*))");
  for (const std::string& command : all) {
    if (!command.empty() && page.find(name + " " + command) == std::string::npos)
      missing.push_back(name + " " + command);
    const std::string help = help_output(program, command);
    std::set<std::string> options;
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
      options.insert((*it)[2].str());
    if (options.size() < 2) missing.push_back("(no options found in `" + name + " " + command + " --help`)");
    for (const std::string& o : options)
      if (o != "--help" && !std::regex_search(page, std::regex(o + R"((?![a-z0-9-]))"))) missing.push_back(o);
  }
  return missing;
}

}  // namespace vorna::testing
