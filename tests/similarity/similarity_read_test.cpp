// The format table and the detection over it: every row is complete and
// reachable by its name and endings, no record line fits two formats, and the
// head of a file names the format it shows (or none) where the line kinds
// meet: numbers only, a size line, headings, commas mixed with spaces.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/status.hpp"
#include "similarity/similarity_read.hpp"

namespace vorna {
namespace {

TEST(SimilarityFormats, EveryRowIsReachableAndComplete) {
  for (const similarity_format_entry& e : kSimilarityFormats) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(similarity_format_from_name(e.name), e.format);
    EXPECT_STREQ(similarity_format_name(e.format), e.name);
    EXPECT_STREQ(similarity_format_words(e.format), e.words);
    if (e.format == similarity_format::by_name) continue;
    EXPECT_NE(e.detect, nullptr);
    EXPECT_NE(e.read, nullptr);
    for (const char* ending : e.endings)
      if (ending) {
        EXPECT_EQ(similarity_format_of_path(std::string("dir.x/s") + ending), e.format) << ending;
      }
  }
}

// The detection takes the one format that fits a line; a line two formats
// fit would make the table's order decide.
TEST(SimilarityFormats, NoLineFitsTwoFormats) {
  const std::vector<std::string> lines = {
      "a\tb\t98.5\t120\t2\t0\t1\t120\t1\t120\t1e-50\t200",
      "a b 98.5 120 2 0 1 120 1 120 1e-50 200 extra",
      "a,b,0.5",
      "a b 0.5",
      "a\tb\t0.5",
      "1 2 3",
      "2 3",
      "1 2 3 4",
      "a,b,1,2,3,4,5,6,7,8,9,10",
      "name1 name2 score",
      "\"a\",\"b\",0.5",
  };
  for (const std::string& l : lines)
    for (std::size_t index : {std::size_t{0}, std::size_t{3}}) {
      int fits = 0;
      for (const similarity_format_entry& e : kSimilarityFormats)
        if (e.detect && e.detect(l, index) == similarity_line_sign::fits) ++fits;
      EXPECT_LE(fits, 1) << l;
    }
}

TEST(SimilarityFormats, TheHeadNamesWhatItShows) {
  const std::string hit = "q\ts\t98.5\t120\t2\t0\t1\t120\t1\t120\t1e-50\t200\n";
  struct Case {
    const char* label;
    std::string head;
    std::optional<similarity_format> kind;
  };
  const std::vector<Case> cases = {
      {"nothing but comments", "# a\n\n  \n#b\n", std::nullopt},
      {"a size line decides, whatever follows", "3 3\n1 2 3\na b c\n", similarity_format::matrix},
      {"numbers only: values or numeric names", "1 2 0.5\n3 4 0.25\n", std::nullopt},
      {"numeric names beside named pairs", "1 2 0.5\na b 0.25\n", similarity_format::tsv},
      {"headings, then pairs", "name1 name2 score\na b 0.5\n", similarity_format::tsv},
      {"a heading line later is no pair", "a b 0.5\nname1 name2 score\n", std::nullopt},
      {"commas on some lines: the CSV list reads them all", "a b 0.5\nc,d,1\ne\tf\t2\n", similarity_format::csv},
      {"BLAST after a heading", "query subject identity\n" + hit + hit, similarity_format::blast},
      {"twelve comma fields are no BLAST line", "a,b,1,2,3,4,5,6,7,8,9,10\n", std::nullopt},
      {"a last line without its line end counts", "a b 0.5\nc d", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vn_status_clear(true);
    try {
      EXPECT_EQ(similarity_format_of_content(c.head, "f"), c.kind);
    } catch (const vn_abort&) {
      ADD_FAILURE() << vn_errstr();
    }
  }
  vn_status_clear(true);
}

}  // namespace
}  // namespace vorna
