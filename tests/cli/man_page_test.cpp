// The manual page of `vorna` keeps up with the program: every command and
// every long option its --help lists is named in docs/man/vorna.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/man_page.hpp"

namespace {

TEST(ManPage, NamesEveryCommandAndLongOption) {
  const std::vector<std::string> missing = vorna::testing::missing_from_man_page(
      VORNA_CLI_PATH, "vorna", std::string(VORNA_SOURCE_DIR) + "/docs/man/vorna.1",
      {"align", "score", "polish", "generate", "multialign"});
  EXPECT_EQ(missing, std::vector<std::string>{});
}

}  // namespace
