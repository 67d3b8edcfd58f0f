// Text-file helpers: the byte-order mark at the start of a file.
#include "core/util.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/tempdir.hpp"

namespace vorna {
namespace {

std::string rest_after_mark(const testing::TempDir& dir, const std::string& content) {
  std::FILE* f = std::fopen(dir.write("t.txt", content).c_str(), "r");
  skip_byte_order_mark(f);
  std::string out;
  for (int c; (c = std::getc(f)) != EOF;) out.push_back(static_cast<char>(c));
  std::fclose(f);
  return out;
}

TEST(ByteOrderMark, OnlyACompleteMarkIsSkipped) {
  testing::TempDir dir;
  const struct {
    std::string content, rest;
  } cases[] = {
      {"\xEF\xBB\xBF" "a b\n", "a b\n"},
      {"\xEF\xBB\xBF", ""},
      {"", ""},
      {"a b\n", "a b\n"},
      {"\xEF\xBC\x81x y\n", "\xEF\xBC\x81x y\n"},  // a name starting with a full-width character
      {"\xEF\xBBx", "\xEF\xBBx"},
      {"\xEF\xBB", "\xEF\xBB"},
      {"\xEF", "\xEF"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF" "a\n", "\xEF\xBB\xBF" "a\n"},  // one mark only
  };
  for (const auto& c : cases) EXPECT_EQ(rest_after_mark(dir, c.content), c.rest);
}

}  // namespace
}  // namespace vorna
