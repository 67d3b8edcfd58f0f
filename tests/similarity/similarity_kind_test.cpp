// Similarity files told apart by their content: BLAST tabular output by its
// 12 columns whatever the ending, pair lists and matrices under endings that
// name no kind, compressed and piped files read once; what is unsure stops
// with the choices named.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/graph_fixture.hpp"
#include "common/input_fixture.hpp"
#include "common/tempdir.hpp"
#include "core/status.hpp"
#include "similarity/carrier.hpp"

namespace vorna {
namespace {

using testing::capture_console;
using testing::make_graph;
using testing::pipe_feed;
using testing::TempDir;
using testing::write_gz;

// Feeds small similarity files to carrier_create and checks how each was understood. The first
// test writes every case as a plain file, a gzip file or a pipe, then compares the storage chosen,
// two known similarities and the console notice. The second expects vn_abort and compares the
// whole recorded error text. Both use the networks {b, a} and {y, z, x}, so vertex numbers follow
// that order, and both clear the recorded status before each case. The helper at the top builds
// one tab-separated line of 12 fields with the bit score last.
std::string hit(const std::string& q, const std::string& s, const std::string& bits) {
  return q + "\t" + s + "\t98.5\t120\t2\t0\t1\t120\t1\t120\t1e-50\t" + bits + "\n";
}

enum class carried { plain, gz, pipe };

struct KindCase {
  const char* label;
  std::string file;
  std::string content;
  carried how;
  // True expects compressed rows in the carrier, false expects them empty because the values went
  // into the dense matrix.
  bool sparse;
  float b_y, a_x;      // two pairs' similarity (b, y) and (a, x)
  std::string notice;  // the console line saying how it was read ("" for none)
};

TEST(SimilarityKind, TheContentDecidesWhereTheEndingDoesNotOrWouldMisread) {
  const std::string blast = hit("b", "y", "200") + hit("a", "x", "50");
  const std::string dense = "b y 1\nb z 2\nb x 3\na y 4\na z 5\na x 6\n";
  // BLAST values are scaled by the best bit score, so 200 and 50 become 1.0 and 0.25, while a pair
  // list keeps its values as given. The dense lists number all six pairs from 1 to 6, which makes
  // (b, y) 1 and (a, x) 6.
  const std::vector<KindCase> cases = {
      {"BLAST output named .out", "hits.out", blast, carried::plain, true, 1.0f, 0.25f, "BLAST tabular output"},
      {"BLAST output named .tsv, never a 3-column list", "hits.tsv", blast, carried::plain, true, 1.0f, 0.25f,
       "BLAST tabular output"},
      {"BLAST output compressed", "hits.txt.gz", blast, carried::gz, true, 1.0f, 0.25f, "BLAST tabular output"},
      {"BLAST output through a pipe", "", "# BLASTP 2.12\n" + blast, carried::pipe, true, 1.0f, 0.25f,
       "BLAST tabular output"},
      {"BLAST output named .blast", "hits.blast", blast, carried::plain, true, 1.0f, 0.25f, ""},
      {"a pair list named .txt, with a header", "pairs.txt", "name1 name2 score\nb y 0.5\na x 2\n", carried::plain,
       true, 0.5f, 2.0f, "a three-column pair list"},
      {"a comma pair list named .txt is the dense CSV list", "pairs.txt",
       "b,y,1\nb,z,2\nb,x,3\na,y,4\na,z,5\na,x,6\n", carried::plain, false, 1.0f, 6.0f, "a CSV pair list"},
      {"a pair list named .csv stays the dense CSV list", "pairs.csv", dense, carried::plain, false, 1.0f, 6.0f, ""},
      {"a matrix with its size header, compressed", "m.dat.gz", "2 3\n1 2 3\n4 5 6\n", carried::gz, false, 1.0f,
       6.0f, ""},
  };
  TempDir dir;
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.label);
    graph_ptr g1 = make_graph({"b", "a"});
    graph_ptr g2 = make_graph({"y", "z", "x"});
    std::string path;
    // Declared outside the branch so that the pipe outlives it and is still there when
    // carrier_create opens the path.
    std::unique_ptr<pipe_feed> feed;
    if (c.how == carried::plain) path = dir.write(c.file, c.content);
    if (c.how == carried::gz) path = write_gz(dir.file(c.file), c.content);
    if (c.how == carried::pipe) {
      feed = std::make_unique<pipe_feed>(c.content);
      path = feed->path();
    }
    vn_status_clear(true);
    std::unique_ptr<carrier> car;
    std::string out;
    try {
      out = capture_console([&] { car = carrier_create(*g1, *g2, edge_measure::s3, 0.5f, path.c_str()); });
    } catch (const vn_abort&) {
      // FAIL leaves the test here, because car is still null and the checks below dereference it.
      FAIL() << vn_errstr();
    }
    EXPECT_EQ(car->sparse.row_start.empty(), !c.sparse);
    // Vertex numbers follow the lists given to make_graph: (0, 0) is (b, y) and (1, 2) is (a, x).
    EXPECT_FLOAT_EQ(carrier_similarity(*car, 0, 0), c.b_y);
    EXPECT_FLOAT_EQ(carrier_similarity(*car, 1, 2), c.a_x);
    // Only the start of the output is compared with this line, so whatever the reader reports
    // after it does not matter.
    const std::string notice = "Similarity " + path + ": read as " + c.notice + " (told by its content).\n";
    if (c.notice.empty())
      EXPECT_EQ(out.find("told by its content"), std::string::npos) << out;
    else
      EXPECT_EQ(out.substr(0, notice.size()), notice);
  }
}

TEST(SimilarityKind, UnsureOrWrongFilesNameTheChoices) {
  const std::string choices = "--similarity-format csv, matrix, blast or tsv";
  struct Case {
    const char* label;
    std::string file, content, message;  // "@": the path
  };
  // The message shows each tab of a quoted line as the four characters \x09, hence the doubled
  // backslashes. A line that holds only spaces between its fields, such as "a x 2", appears
  // unchanged.
  const std::vector<Case> cases = {
      {"BLAST and pair lines mixed", "mixed.txt", hit("b", "y", "9") + "a x 2\n",
       "Cannot tell the kind of similarity file: @\nlines of 12 fields (\"b\\x09y\\x0998.5\\x09120\\x092\\x090\\x091"
       "\\x09120\\x091\\x09120\\x091e-50\\x099\") and of 3 (\"a x 2\"): name its kind with " + choices},
      {"no sign of any kind", "junk.txt", "foo bar\n",
       "Error reading matrix file: @\nread as a plain matrix (its ending and content name no other kind): name its "
       "kind with " + choices},
      {"a pair list named .blast", "p.blast", "b y 0.5\n",
       "Error in matrix file (line = 1): @\n\"b y 0.5\": BLAST tabular output has 12 fields: use "
       "--similarity-format tsv for name1 name2 value lines"},
      {"a CSV header line", "s.csv", "name1,name2,score\nb,y,1\n",
       "Unknown vertex name in matrix file (line = 1): @\n\"name1,name2,score\": a header line? this pair list has "
       "none: every line is a pair of vertex names"},
      {"a negative value shows its line", "s.tsv", "b y 1\na x -2\n",
       "Disallowed negative number in matrix file (line = 2): @\n\"a x -2\""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    graph_ptr g1 = make_graph({"b", "a"});
    graph_ptr g2 = make_graph({"y", "z", "x"});
    const std::string path = dir.write(c.file, c.content);
    std::string message = c.message;
    // Puts the path in place of each "@" until none is left, which relies on the path itself
    // holding no "@".
    for (std::size_t at; (at = message.find('@')) != std::string::npos;) message.replace(at, 1, path);
    vn_status_clear(true);
    EXPECT_THROW(capture_console([&] { carrier_create(*g1, *g2, edge_measure::s3, 0.5f, path.c_str()); }),
                 vn_abort);
    // The whole text is compared, including the lines after the first, since the advice on which
    // format to name stands there.
    EXPECT_EQ(vn_errstr(), message);
  }
  // The last case leaves its error recorded, so it is cleared for the tests that follow.
  vn_status_clear(true);
}

}  // namespace
}  // namespace vorna
