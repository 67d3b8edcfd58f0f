// The run-status channel and the shared text and file utilities.
#include <gtest/gtest.h>

#include <string>

#include "core/status.hpp"
#include "core/util.hpp"
#include "common/tempdir.hpp"

namespace vorna {
namespace {

TEST(Status, ErrorSetsFlagsAndKeepsFormatCharactersAsData) {
  // The flags and the message are shared by the whole process, so the tests here clear them first
  // rather than rely on what ran before.
  vn_status_clear(true);
  // The message is composed once; a path holding conversion specifiers must
  // come out character for character when shown later.
  vn_error("Couldn't open network file: %s", "/tmp/100%s%n%d/net.el");
  EXPECT_EQ(vornadonep.load(), 1);
  EXPECT_EQ(vornaerrorp.load(), 1);
  EXPECT_EQ(vn_errstr(), "Couldn't open network file: /tmp/100%s%n%d/net.el");
  // The call without an argument is enough to lower both flags.
  vn_status_clear();
  EXPECT_EQ(vornadonep.load(), 0);
  EXPECT_EQ(vornaerrorp.load(), 0);
}

TEST(Status, LongMessagesAreCutTo1023Characters) {
  vn_status_clear(true);
  std::string longtext(2000, 'x');
  vn_error("%s", longtext.c_str());
  EXPECT_EQ(vn_errstr(), std::string(1023, 'x'));
  vn_status_clear(true);
}

// vn_abort must not derive from std::exception. Code between vn_quit and the top level may catch
// std::exception for its own purposes, and would then swallow the quit. The inner handler plays
// that part: if it matched, caught_abort would stay false.
TEST(Status, QuitThrowsTheAbortTypeOnlyAndLeavesTheMessage) {
  vn_status_clear(true);
  vn_error("boom");
  bool caught_std = false, caught_abort = false;
  try {
    try {
      vn_quit(1);
    } catch (const std::exception&) {
      caught_std = true;
    }
  } catch (const vn_abort& a) {
    caught_abort = true;
    EXPECT_EQ(a.status, 1);
  }
  EXPECT_FALSE(caught_std);
  EXPECT_TRUE(caught_abort);
  EXPECT_EQ(vn_errstr(), "boom");
  vn_status_clear(true);
}

TEST(Status, FinalTextHasNoLengthLimit) {
  vn_status_clear(true);
  vn_finalstr_set("VORNA++ has finished running.\n");
  std::string name(3000, 'n');
  vn_finalstr_append("saved to " + name + "\n");
  // The first line is 30 characters with its newline; the second adds 9 for "saved to ", 3000 for
  // the name and 1 for its newline.
  EXPECT_EQ(vn_finalstr().size(), 30u + 9u + 3000u + 1u);
  vn_status_clear(true);
  EXPECT_EQ(vn_finalstr(), "");
}

// The trimming is done in place: the result points into the caller's buffer and a terminator is
// written after the last non-blank. The argument must therefore be writable, and the result lives
// only as long as that buffer.
TEST(Util, TrimWhitespace) {
  char a[] = "  a b  ";
  char* t = trimwhitespace(a);
  EXPECT_EQ(t, a + 2);
  EXPECT_STREQ(t, "a b");
  EXPECT_STREQ(a, "  a b");  // the string passed in now ends after b

  // With nothing but blanks the result points at the existing terminator, an empty string, and
  // nothing is written.
  char b[] = "   ";
  t = trimwhitespace(b);
  EXPECT_EQ(t, b + 3);
  EXPECT_STREQ(b, "   ");  // untouched

  char c[] = "\t\r\n\v\fx\f\v\n\r\t";
  EXPECT_STREQ(trimwhitespace(c), "x");
  EXPECT_EQ(trimmed_copy("  path with blanks  "), "path with blanks");
}

// is_dir has three answers, and -1 for a missing path is also true in a plain condition, so
// callers must compare with 1. file_exists alone cannot tell a file from a directory.
TEST(Util, FileExistsAndIsDir) {
  testing::TempDir dir;
  std::string f = dir.write("f.txt", "x");
  EXPECT_EQ(is_dir(dir.str().c_str()), 1);
  EXPECT_EQ(is_dir(f.c_str()), 0);
  EXPECT_EQ(is_dir(dir.file("missing").c_str()), -1);
  EXPECT_EQ(file_exists(f.c_str()), 1);
  EXPECT_EQ(file_exists(dir.file("missing").c_str()), 0);
  EXPECT_EQ(file_exists(dir.str().c_str()), 1);  // a directory opens for reading
}

TEST(Util, FormatStringHasNoLimit) {
  std::string big(5000, 'p');
  EXPECT_EQ(format_string("%s_%s_%d.txt", big.c_str(), "S3", 7), big + "_S3_7.txt");
}

}  // namespace
}  // namespace vorna
