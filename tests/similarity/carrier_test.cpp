// The scoring-settings record and both node-similarity readers: what they
// accept, that the two layouts agree, and every refusal with its message.
#include "similarity/carrier.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "core/line_reader.hpp"
#include "core/status.hpp"
#include "common/tempdir.hpp"
#include "similarity/similarity_fixture.hpp"

namespace vorna {
namespace {

using vorna::testing::first_error_line;

using testing::TempDir;

// Vertex i gets names[i]; the name index is sorted as the readers expect.
graph make_graph(const std::vector<std::string>& names) {
  graph g;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // vertices_by_name holds the owning pointer and vertices_by_number a plain one to the same
    // heap object, so the plain pointers stay valid when the owning vector grows.
    g.vertices_by_name.push_back(vertex_malloc(names[i], static_cast<vn_int>(i)));
    g.vertices_by_number.push_back(g.vertices_by_name.back().get());
  }
  g.n_vertices = static_cast<vn_int>(names.size());
  // Numbers are given before the sort, so they follow the input order and not the name order: for
  // {"b", "a"}, "b" stays number 0 and "a" number 1.
  graph_sort_vertices(g);
  return g;
}

graph numbered_graph(vn_int n, const std::string& prefix) {
  std::vector<std::string> names;
  for (vn_int i = 0; i < n; ++i) names.push_back(prefix + std::to_string(i));
  return make_graph(names);
}

// Names deliberately out of name order, so a matrix indexed by name position
// instead of vertex number would show.
const std::vector<std::string> kNames1 = {"b", "a"};
// By number y is 0, z is 1 and x is 2, while name order is x, y, z. The b row, 1 2.5 0 by number,
// would come out as 0 1 2.5 if name positions were used as columns.
const std::vector<std::string> kNames2 = {"y", "z", "x"};
// Row-major by vertex number: (b,y) (b,z) (b,x) (a,y) (a,z) (a,x).
const std::vector<float> kExpected = {1.0f, 2.5f, 0.0f, 0.25f, 4.0f, 3.0f};

// Shared 2 x 3 networks and a temporary directory. The sizes differ, so swapped rows and columns
// cannot pass unnoticed. The error status outlives a single call, hence it is cleared both before
// and after each test.
class CarrierTest : public ::testing::Test {
 protected:
  void SetUp() override { vn_status_clear(true); }
  void TearDown() override { vn_status_clear(true); }

  // Writes the content and loads it through carrier_create, where the suffix of the name picks the
  // reader. The matrix is returned by copy because the carrier is destroyed on return. Giving a
  // path must also switch use_node_score on.
  std::vector<float> read(const std::string& name, const std::string& content) {
    const std::string path = dir.write(name, content);
    auto c = carrier_create(g1, g2, edge_measure::s3, 0.5f, path.c_str());
    EXPECT_EQ(c->use_node_score, 1);
    return c->similarity;
  }

  TempDir dir;
  graph g1 = make_graph(kNames1);
  graph g2 = make_graph(kNames2);
};

// A null path means no node similarity: the flag is 0 and the matrix is empty rather than filled
// with zeros, so there are no cells to index.
TEST_F(CarrierTest, WithoutFileNoNodeScoreAndNoMatrix) {
  auto c = carrier_create(g1, g2, edge_measure::ics, 0.25f, nullptr);
  EXPECT_EQ(c->measure, edge_measure::ics);
  EXPECT_FLOAT_EQ(c->alpha, 0.25f);
  EXPECT_EQ(c->use_node_score, 0);
  EXPECT_TRUE(c->similarity.empty());
  // Ownership passes to carrier_delete, so c must not be used after this call.
  carrier_delete(std::move(c));
}

TEST_F(CarrierTest, CsvSeparatorStylesAndPlainLayoutAgree) {
  const std::string quoted =
      "\"b\",\"y\",\"1\"\n\"b\",\"z\",\"2.5\"\n\"b\",\"x\",\"0\"\n"
      "\"a\",\"y\",\"0.25\"\n\"a\",\"z\",\"4\"\n\"a\",\"x\",\"3\"\n";
  // The pairs are shuffled: a cell is found from the two names and not from the line order. The
  // first line, a x 3, belongs in cell 1 * 3 + 2 = 5.
  const std::string spaced = "a x 3\nb z 2.5\nb x 0\na y 0.25\na z 4\nb y 1\n";
  // Tabs, runs of separators, CRLF line ends, extra fields, no final line end.
  const std::string mixed = "\t b\t,, y ,1.0 extra\r\nb z 2.5e0\r\nb x 0\r\na y .25\r\na z 4\r\na x 3,9";
  // The plain layout has no names. After the header with the two network sizes, values run row by
  // row in vertex number order, which is the order of kExpected.
  const std::string plain = "2 3\n1 2.5 0\n0.25 4 3\n";
  EXPECT_EQ(read("q.csv", quoted), kExpected);
  EXPECT_EQ(read("s.csv", spaced), kExpected);
  // In the mixed text "1.0 extra" gives 1 and "3,9" gives 3, because the comma is a separator and
  // the 9 an ignored extra field, not a decimal part.
  EXPECT_EQ(read("m.csv", mixed), kExpected);
  EXPECT_EQ(read("p.txt", plain), kExpected);
}

TEST_F(CarrierTest, CsvLaterValueOfAPairWins) {
  const std::string body = "b z 2.5\nb x 0\na y 0.25\na z 4\na x 3\n";
  // The pair b y comes first with 7 and last with 1, and 1 is kept. The last value counts even
  // when it is smaller, unlike in carrier_create_from_pairs, which keeps the larger one.
  EXPECT_EQ(read("d.csv", "b y 7\n" + body + "b y 1\n"), kExpected);
}

TEST_F(CarrierTest, CsvIgnoresTextAfterTheNumberInItsField) {
  // "1abc" reads as 1 and "2.5%x" as 2.5. The plain reader differs: there the glued text is taken
  // as the next value and refused.
  std::vector<float> m = read("t.csv", "b y 1abc\nb z 2.5%x\nb x 0\na y 0.25\na z 4\na x 3\n");
  EXPECT_EQ(m, kExpected);
}

TEST_F(CarrierTest, CsvZeroByteEndsTheLineText) {
  // "b y\0 1": the value after the zero byte is not seen, so the line has
  // names but no value; the next line keeps its true number.
  const char bytes[] = "b y 1\0junk\nb z\0 1\n";
  const std::string path = dir.write("nul.csv", std::string(bytes, sizeof bytes - 1));
  EXPECT_THROW(carrier_create(g1, g2, edge_measure::s3, 0.5f, path.c_str()), vn_abort);
  EXPECT_EQ(first_error_line(), "Error in matrix file (line = 2): " + path);
}

TEST_F(CarrierTest, ZeroAndNegativeZeroAcceptedInBothLayouts) {
  // The refusal of negative numbers has to go by value and not by the sign character, or "-0" and
  // "-0e-3" would fail. The comparison with 0.0f below holds for both zeros, so the sign of a
  // stored zero is left open.
  std::vector<float> csv = read("z.csv", "b y -0\nb z 0\nb x -0.0\na y 0\na z 0e5\na x -0e-3\n");
  std::vector<float> plain = read("z.txt", "2 3 -0 0 -0.0 0 0e5 -0e-3");
  for (const auto* m : {&csv, &plain}) {
    // Checked first, as the loop over an empty matrix would pass without comparing anything.
    ASSERT_EQ(m->size(), 6u);
    for (float x : *m) EXPECT_EQ(x, 0.0f);
  }
}

TEST_F(CarrierTest, PlainValuesMaySpreadOverAnyLines) {
  EXPECT_EQ(read("one.txt", "2 3 1 2.5 0 0.25 4 3"), kExpected);
  // The header may be split as well: 2 and 3 stand on different lines, and the first value shares
  // a line with the 3. Form feed and vertical tab separate values like other white space.
  EXPECT_EQ(read("many.txt", "\n 2\n\n3\t1\n2.5\r\n0\f0.25\v4\n\n\n3\n\n"), kExpected);
}

TEST_F(CarrierTest, OnlyExactLowerCaseCsvSuffixSelectsTheCsvReader) {
  const std::string plain = "2 3\n1 2.5 0\n0.25 4 3\n";
  EXPECT_EQ(read("m.CSV", plain), kExpected);
  EXPECT_EQ(read("m.csvx", plain), kExpected);
  // The same content under ".csv" is a CSV file whose first line is no pair.
  const std::string path = dir.write("m.csv", plain);
  EXPECT_THROW(carrier_create(g1, g2, edge_measure::s3, 0.5f, path.c_str()), vn_abort);
  EXPECT_EQ(first_error_line(), "Unknown vertex name in matrix file (line = 1): " + path);
}

TEST_F(CarrierTest, EmptyNetworksGiveEmptyMatrices) {
  graph none;
  const std::string csv = dir.write("e.csv", "");
  const std::string plain = dir.write("e.txt", "0 3\n");
  // With no vertices in network 1 the matrix needs 0 * 3 = 0 elements, so an empty file is
  // complete. For the 2 x 3 networks the same file is refused.
  EXPECT_TRUE(matrix_read_csv(csv, none, g2).empty());
  EXPECT_TRUE(matrix_read(plain, 0, 3).empty());
}

// One refused input with the message it must give. A null content means that the file is not
// created, for the cases about a missing file.
struct ErrorCase {
  const char* label;
  const char* file;     // name inside the temporary directory
  const char* content;
  const char* message;  // "%s" stands for the path
  vn_int n1 = 2;        // network sizes (names a0.. and x0.. when not 2 x 3)
  vn_int n2 = 3;
};

// Pairs of the default networks, all six, for building CSV cases.
// A first line far longer than any fixed-size line buffer.
const std::string kLongLines = "b y 1 " + std::string(3000, 'z') + "\nq y 1\n";

#define ALL_PAIRS "b y 1\nb z 1\nb x 1\na y 1\na z 1\na x 1\n"

// Some cases fix less obvious rules. Completeness counts distinct pairs: six lines that give a x
// twice still lack a pair. 4294967299 is 2^32 + 3 and would pass as 3 if cut to 32 bits. 1e39
// exceeds the largest float. Negative infinity gets the message for a bad number, not the one for
// a negative. The i in plain messages counts values from 0, after the header. kLongLines must stay
// defined above this table, which stores a pointer into it.
const ErrorCase kErrorCases[] = {
    // CSV: names.
    {"csv header line", "h.csv", "name1,name2,score\n" ALL_PAIRS,
     "Unknown vertex name in matrix file (line = 1): %s"},
    {"csv no separator before value", "s.csv", "b y 1\na x0.5\n", "Unknown vertex name in matrix file (line = 2): %s"},
    {"csv line end right after second name", "e.csv", "b y 1\na x\n",
     "Unknown vertex name in matrix file (line = 2): %s"},
    {"csv only one name", "o.csv", "b\n", "Unknown vertex name in matrix file (line = 1): %s"},
    {"csv first name from network 2", "w.csv", "y b 1\n", "Unknown vertex name in matrix file (line = 1): %s"},
    {"csv empty line inside", "i.csv", "b y 1\n\nb z 1\n", "Unknown vertex name in matrix file (line = 2): %s"},
    {"csv empty line at end", "l.csv", ALL_PAIRS "\n", "Unknown vertex name in matrix file (line = 7): %s"},
    {"csv blank line", "b.csv", "b y 1\n \t\n", "Unknown vertex name in matrix file (line = 2): %s"},
    {"csv name checked before value", "c.csv", "q y -1\n", "Unknown vertex name in matrix file (line = 1): %s"},
    // Lines longer than any fixed buffer still count as one line each.
    {"csv long line keeps line numbers", "long.csv", kLongLines.c_str(),
     "Unknown vertex name in matrix file (line = 2): %s"},
    // CSV: values.
    {"csv no value", "n.csv", "b y \r\n", "Error in matrix file (line = 1): %s"},
    {"csv value not a number", "v.csv", "b y 1\nb z abc\n", "Error in matrix file (line = 2): %s"},
    {"csv value starts with a sign only", "g.csv", "b y -x\n", "Error in matrix file (line = 1): %s"},
    {"csv nan", "nan.csv", "b y nan\n", "Error in matrix file (line = 1): %s"},
    {"csv infinity", "inf.csv", "b y inf\n", "Error in matrix file (line = 1): %s"},
    {"csv negative infinity is not a number", "ninf.csv", "b y -Infinity\n", "Error in matrix file (line = 1): %s"},
    {"csv overflow to infinity", "big.csv", "b y 1e39\n", "Error in matrix file (line = 1): %s"},
    {"csv negative", "neg.csv", "b y 1\nb z -0.5\n", "Disallowed negative number in matrix file (line = 2): %s"},
    // CSV: completeness.
    {"csv empty file", "empty.csv", "", "Need 6 = 2*3 elements in matrix file: %s"},
    {"csv one pair missing", "m.csv", "b y 1\nb z 1\nb x 1\na y 1\na x 1\na x 2\n",
     "Need 6 = 2*3 elements in matrix file: %s"},
    // Plain: header.
    {"plain empty file", "empty.txt", "", "Error reading matrix file: %s"},
    {"plain one header integer", "one.txt", "2\n", "Error reading matrix file: %s"},
    {"plain header not integers", "hdr.txt", "rows 3\n1 1 1 1 1 1\n", "Error reading matrix file: %s"},
    {"plain transposed header", "t.txt", "3 4\n", "Need 12 = 4x3, not 3x4, elements in matrix file: %s", 4, 3},
    {"plain header beyond 32 bits", "w.txt", "2 4294967299\n",
     "Need 6 = 2x3, not 2x4294967299, elements in matrix file: %s"},
    // Plain: values.
    {"plain too few values", "few.txt", "2 3 1 1 1 1 1", "Need 6 = 2*3 elements in matrix file: %s"},
    {"plain no values", "none.txt", "2 3\n", "Need 6 = 2*3 elements in matrix file: %s"},
    {"plain value not a number", "nn.txt", "2 3 1 1 x 1 1 1", "Error (i = 2) reading matrix file: %s"},
    {"plain nan", "nan.txt", "2 3 1 nan 1 1 1 1", "Error (i = 1) reading matrix file: %s"},
    {"plain infinity", "inf.txt", "2 3 1 1 1 1 1 inf", "Error (i = 5) reading matrix file: %s"},
    {"plain negative infinity", "ninf.txt", "2 3 -inf 1 1 1 1 1", "Error (i = 0) reading matrix file: %s"},
    {"plain negative", "neg.txt", "2 3 1 1 1 -2 1 1", "Disallowed negative number in matrix file: %s"},
    // fscanf rules: "1.5abc" is the number 1.5, then "abc" is the next value.
    {"plain number glued to text", "glue.txt", "2 3 1.5abc 1 1 1 1 1", "Error (i = 1) reading matrix file: %s"},
    // Text after the last needed value is judged as a value first.
    {"plain trailing negative", "tn.txt", "2 3 1 1 1 1 1 1 -1", "Disallowed negative number in matrix file: %s"},
    {"plain trailing text", "tt.txt", "2 3 1 1 1 1 1 1 end", "Error (i = 6) reading matrix file: %s"},
    {"plain trailing number", "tx.txt", "2 3 1 1 1 1 1 1 0\n", "Need 6 = 2*3 elements in matrix file: %s"},
    // Either reader: the file.
    {"csv missing file", "missing/none.csv", nullptr, "Error opening matrix file: %s (No such file or directory)"},
    {"plain missing file", "missing/none.txt", nullptr, "Error opening matrix file: %s (No such file or directory)"},
};

class CarrierErrorTest : public ::testing::TestWithParam<ErrorCase> {
 protected:
  void SetUp() override { vn_status_clear(true); }
  void TearDown() override { vn_status_clear(true); }
};

TEST_P(CarrierErrorTest, RefusedWithItsMessage) {
  const ErrorCase& tc = GetParam();
  TempDir dir;
  const std::string path = tc.content ? dir.write(tc.file, tc.content) : dir.file(tc.file);
  // The CSV cases use the names b, a and y, z, x, so they need the default size. Other sizes get
  // generated names, which is enough for the plain reader as it takes only the counts.
  const bool small = tc.n1 == 2 && tc.n2 == 3;
  graph g1 = small ? make_graph(kNames1) : numbered_graph(tc.n1, "a");
  graph g2 = small ? make_graph(kNames2) : numbered_graph(tc.n2, "x");

  std::string expected = tc.message;
  // Puts the real path in place of the first "%s". Each message in the table must contain one,
  // otherwise find returns npos and replace throws.
  expected.replace(expected.find("%s"), 2, path);
  try {
    carrier_create(g1, g2, edge_measure::s3, 0.5f, path.c_str());
    // Reached only if the input was accepted. The failure is recorded here because no exception
    // would lead to the checks below.
    ADD_FAILURE() << tc.label << ": accepted";
  } catch (const vn_abort& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(first_error_line(), expected) << tc.label;
    EXPECT_EQ(vornaerrorp.load(), 1);
  }
}

// GoogleTest wants unique test names of letters, digits and underscores, so other characters of
// the label become underscores: "csv no value" turns into csv_no_value. Two labels that differ
// only in such characters would clash.
INSTANTIATE_TEST_SUITE_P(Messages, CarrierErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           std::string name;
                           // The cast in the loop matters because isalnum is undefined for
                           // negative char values.
                           for (const char* p = info.param.label; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST_F(CarrierTest, AnythingButARegularFileOrAPipeWithAWriterIsRefused) {
  // A FIFO without a writer is refused, not waited for; a device would never end.
  std::vector<std::string> paths;
  // Both suffixes are tried, so that each reader has to refuse the path.
  for (const char* name : {"d.csv", "d.txt"}) {
    paths.push_back(dir.file(name));
    std::filesystem::create_directory(paths.back());
  }
  for (const char* name : {"f.csv", "f.txt"}) {
    paths.push_back(dir.file(name));
    // Must succeed to go on: without the FIFO the path would be missing and give another message.
    ASSERT_EQ(mkfifo(paths.back().c_str(), 0600), 0);
  }
  paths.push_back("/dev/zero");
  for (const std::string& path : paths) {
    // Cleared for each path, so that the message compared below belongs to this path and not to
    // the one before.
    vn_status_clear(true);
    EXPECT_THROW(carrier_create(g1, g2, edge_measure::s3, 0.5f, path.c_str()), vn_abort);
    const char* reason = path.find("/f.") != std::string::npos ? "an empty pipe, or one no program writes to"
                                                                 : "not a regular file";
    EXPECT_EQ(first_error_line(), "Error opening matrix file: " + path + " (" + reason + ")");
  }
}

TEST_F(CarrierTest, EndlessLineIsRefusedWithTheFileName) {
  // One byte over the limit and with no line end. The text is no vertex name either, so the
  // expected message also shows that the length is refused before names are looked up.
  const std::string path = dir.write("long.csv", std::string(kMaxLineBytes + 1, 'a'));
  vn_status_clear(true);
  EXPECT_THROW(carrier_create(g1, g2, edge_measure::s3, 0.5f, path.c_str()), vn_abort);
  EXPECT_EQ(first_error_line(), "Line longer than 16 MiB in file: " + path);
}

// More cells than a 32-bit index reaches: refused before the file is opened.
TEST_F(CarrierTest, OversizedMatrixIsRefusedAsAllocationFailure) {
  // 46341 * 46341 = 2147488281 is just above the signed 32-bit maximum of 2147483647, while 46340
  // squared still fits. The file does not exist, so a reader that opened it first would report an
  // opening error instead.
  const std::string missing = dir.file("absent.txt");
  EXPECT_THROW(matrix_read(missing, 46341, 46341), vn_abort);
  EXPECT_EQ(first_error_line(), "Error allocating matrix. Not enough memory?");

  vn_status_clear(true);
  // The CSV reader takes its sizes from the graphs, so this half needs real networks with 46341
  // vertices each, while matrix_read is given bare counts.
  graph big1 = numbered_graph(46341, "a");
  graph big2 = numbered_graph(46341, "x");
  EXPECT_THROW(matrix_read_csv(dir.file("absent.csv"), big1, big2), vn_abort);
  EXPECT_EQ(first_error_line(), "Error allocating matrix. Not enough memory?");
}

}  // namespace
}  // namespace vorna
