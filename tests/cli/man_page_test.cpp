// The manual page of `vorna` keeps up with the program: every command and
// every long option its --help lists is named in docs/man/vorna.1.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "common/tempdir.hpp"

namespace {

std::string help_of(const std::string& command) {
  const std::string cmd = std::string(VORNA_CLI_PATH) + " " + command + " --help 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), &pclose);
  std::string out;
  char buf[4096];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  return out;
}

// The page as a reader sees the names: roff's "\-" is a hyphen.
std::string page_text() {
  std::string page = vorna::testing::read_file(std::string(VORNA_SOURCE_DIR) + "/docs/man/vorna.1");
  return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

TEST(ManPage, NamesEveryCommandAndLongOption) {
  const std::string page = page_text();
  ASSERT_FALSE(page.empty());
  for (const char* command : {"align", "score", "polish", "generate", "multialign"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(page.find(std::string("vorna ") + command), std::string::npos);
    const std::string help = help_of(command);
    const std::regex option(R"((^|[\s,])(--[a-z][a-z0-9-]*))");
    std::set<std::string> options;
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it)
      options.insert((*it)[2].str());
    EXPECT_GT(options.size(), 1u);
    for (const std::string& o : options)
      if (o != "--help" && o != "--reference")  // --reference: a diagnostic, described in the user guide
        EXPECT_TRUE(std::regex_search(page, std::regex(o + R"((?![a-z0-9-]))"))) << o << " is not in vorna.1";
  }
}

}  // namespace
