// The sparse similarity: its two readers (BLAST tabular output and the
// three-column pair list), the choice of reader, the compressed-row build, and
// that the one accessor answers the same from sparse and dense storage.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/rng.hpp"
#include "core/status.hpp"
#include "common/graph_fixture.hpp"
#include "common/tempdir.hpp"
#include "similarity/similarity_fixture.hpp"
#include "similarity/carrier.hpp"

namespace vorna {
namespace {

using vorna::testing::first_error_line;

using testing::capture_console;
using testing::make_graph;
using testing::TempDir;

// Every pair of the carrier through the accessor, row-major by vertex number.
std::vector<float> all_pairs(const carrier& c, vn_int n1, vn_int n2) {
  std::vector<float> out;
  for (vn_int i = 0; i < n1; ++i)
    for (vn_int j = 0; j < n2; ++j) out.push_back(carrier_similarity(c, i, j));
  return out;
}

// A BLAST tabular line: query, subject, ten filler fields with the bit score last.
std::string hit(const std::string& q, const std::string& s, const std::string& bits) {
  return q + "\t" + s + "\t98.5\t120\t2\t0\t1\t120\t1\t120\t1e-50\t" + bits + "\n";
}

class SparseSimilarity : public ::testing::Test {
 protected:
  void SetUp() override { vn_status_clear(true); }
  void TearDown() override { vn_status_clear(true); }

  std::unique_ptr<carrier> load(const std::string& name, const std::string& content,
                                similarity_format f = similarity_format::by_name) {
    const std::string path = dir.write(name, content);
    std::unique_ptr<carrier> c;
    report = capture_console([&] { c = carrier_create(*g1, *g2, edge_measure::s3, 0.5f, path.c_str(), f); });
    EXPECT_EQ(c->use_node_score, 1);
    EXPECT_TRUE(c->similarity.empty()) << "a sparse file must not fill the dense matrix";
    return c;
  }

  TempDir dir;
  std::string report;
  graph_ptr g1 = make_graph({"b", "a"});
  graph_ptr g2 = make_graph({"y", "z", "x"});
};

TEST_F(SparseSimilarity, BlastKeepsTheBestHitPerPairInEitherOrderScaledByTheBest) {
  const std::string text = "# BLASTP 2.x\n# Fields: ...\n" + hit("b", "y", "50") + hit("b", "y", " 100") +
                           hit("a", "x", "200") + hit("x", "a", "20") +  // the same pair, reversed, weaker
                           hit("z", "a", "40") +                         // only reversed
                           hit("q", "y", "5000") +                       // q is no vertex: skipped, not the scale
                           "\n" + hit("a", "b", "999");                  // both in network 1: no pair
  auto c = load("hits.blast", text);
  // (b,y) (b,z) (b,x) (a,y) (a,z) (a,x)
  EXPECT_EQ(all_pairs(*c, 2, 3), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f, 0.2f, 1.0f}));
  EXPECT_EQ(c->sparse.values.size(), 3u);
  EXPECT_EQ(report, "Similarity " + dir.file("hits.blast") + " read. 3 pairs, 2 lines skipped (names not in the networks).\n");
}

TEST_F(SparseSimilarity, BlastHitOfSharedNamesSetsBothPairs) {
  // Networks of one species share names: a hit between two sequences is a
  // similarity of each of them in network 1 to the other in network 2.
  g1 = make_graph({"p", "q"});
  g2 = make_graph({"q", "p", "r"});
  auto c = load("same.m8", hit("p", "q", "10") + hit("p", "p", "40"));
  // (p,q) (p,p) (p,r) (q,q) (q,p) (q,r)
  EXPECT_EQ(all_pairs(*c, 2, 3), (std::vector<float>{0.25f, 1.0f, 0.0f, 0.0f, 0.25f, 0.0f}));
}

TEST_F(SparseSimilarity, TsvTakesValuesAsGivenAndTheLargestOfRepeats) {
  const std::string text =
      "name1\tname2\tvalue\n"  // a header names no vertex: skipped
      "b\ty\t1.5\n"
      "b y 2\n"          // no tab: runs of spaces separate
      "a   z  4 extra\n"  // fields after the third are ignored
      "y\tb\t9\n"        // network-2 name first: no pair
      "a\tx\t0\r\n"      // zero: same as absent
      "b\ty\t0.5\n";
  auto c = load("pairs.tsv", text);
  EXPECT_EQ(all_pairs(*c, 2, 3), (std::vector<float>{2.0f, 0.0f, 0.0f, 0.0f, 4.0f, 0.0f}));
  EXPECT_EQ(report, "Similarity " + dir.file("pairs.tsv") + " read. 2 pairs, 2 lines skipped (names not in the networks).\n");
}

TEST_F(SparseSimilarity, TabSeparatedNamesMayHoldSpaces) {
  g1 = make_graph({"beta gamma", "alpha"});
  g2 = make_graph({"x y", "z"});
  auto c = load("gw.tsv", "beta gamma\tx y\t0.5\n alpha \tz\t0.25\n");
  EXPECT_EQ(all_pairs(*c, 2, 2), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.25f}));
}

TEST_F(SparseSimilarity, KindComesFromTheEndingUnlessNamed) {
  const std::pair<const char*, similarity_format> endings[] = {
      {"s.csv", similarity_format::csv},      {"s.blast", similarity_format::blast},
      {"s.m8", similarity_format::blast},     {"s.tsv", similarity_format::tsv},
      {"s.TSV", similarity_format::matrix},   {"s.txt", similarity_format::matrix},
      {"tsv", similarity_format::matrix},     {"s.tsv.gz", similarity_format::matrix},
  };
  for (const auto& [path, kind] : endings) EXPECT_EQ(similarity_format_of_path(path), kind) << path;
  for (const char* name : {"auto", "csv", "matrix", "blast", "tsv"})
    EXPECT_TRUE(similarity_format_from_name(name).has_value()) << name;
  EXPECT_FALSE(similarity_format_from_name("TSV").has_value());

  // A named kind wins over the ending, in both directions.
  auto c = load("pairs.txt", "a\tz\t3\n", similarity_format::tsv);
  EXPECT_EQ(carrier_similarity(*c, 1, 1), 3.0f);
  const std::string dense = dir.write("dense.tsv", "2 3\n1 2.5 0\n0.25 4 3\n");
  auto d = carrier_create(*g1, *g2, edge_measure::s3, 0.5f, dense.c_str(), similarity_format::matrix);
  EXPECT_EQ(all_pairs(*d, 2, 3), (std::vector<float>{1.0f, 2.5f, 0.0f, 0.25f, 4.0f, 3.0f}));
}

struct sparse_error {
  const char* label;
  const char* file;
  std::string content;
  const char* message;  // %s: the path
};

TEST_F(SparseSimilarity, RefusalsNameTheLineAndTheFile) {
  const sparse_error cases[] = {
      {"tsv two fields", "a.tsv", "b\ty\t1\na\tz\n", "Error in matrix file (line = 2): %s"},
      {"tsv value not a number", "b.tsv", "b y abc\n", "Error in matrix file (line = 1): %s"},
      {"tsv text after the number", "c.tsv", "b y 1.5x\n", "Error in matrix file (line = 1): %s"},
      {"tsv empty value field", "d.tsv", "b\ty\t\n", "Error in matrix file (line = 1): %s"},
      {"tsv nan", "e.tsv", "b y nan\n", "Error in matrix file (line = 1): %s"},
      {"tsv too large for single precision", "f.tsv", "b y 1e39\n", "Error in matrix file (line = 1): %s"},
      {"tsv negative", "g.tsv", "b y 1\na x -2\n", "Disallowed negative number in matrix file (line = 2): %s"},
      {"tsv no pair of the networks", "h.tsv", "# only comments\nq r 1\n", "No pair of the two networks in matrix file: %s"},
      {"tsv empty", "i.tsv", "", "No pair of the two networks in matrix file: %s"},
      {"blast eleven fields", "j.blast", "b\ty\t1\t1\t1\t1\t1\t1\t1\t1\t1\n", "Error in matrix file (line = 1): %s"},
      {"blast negative bit score", "k.blast", hit("b", "y", "-3"), "Disallowed negative number in matrix file (line = 1): %s"},
      {"blast missing file", "none/x.blast", "", "Error opening matrix file: %s (No such file or directory)"},
  };
  for (const sparse_error& e : cases) {
    vn_status_clear(true);
    const std::string path =
        std::string(e.file).find('/') == std::string::npos ? dir.write(e.file, e.content) : dir.file(e.file);
    std::string want = e.message;
    want.replace(want.find("%s"), 2, path);
    EXPECT_THROW(capture_console([&] { carrier_create(*g1, *g2, edge_measure::s3, 0.5f, path.c_str()); }), vn_abort) << e.label;
    EXPECT_EQ(first_error_line(), want) << e.label;
  }
}

TEST(SparseSimilarityBuild, AccessorAgreesWithTheDenseMatrix) {
  // Rows of every length, including ones past the linear-scan cut-off, with
  // repeated pairs and zeros among the hits.
  const vn_int n1 = 40, n2 = 300;
  rng r(7);
  std::vector<similarity_hit> hits;
  std::vector<float> dense(static_cast<std::size_t>(n1 * n2), 0.0f);
  for (vn_int i = 0; i < n1; ++i) {
    const vn_int count = i % 4 == 0 ? 0 : static_cast<vn_int>(r.next32() % (i < 20 ? 12u : 120u));
    for (vn_int k = 0; k < count; ++k) {
      const vn_int j = static_cast<vn_int>(r.next32() % n2);
      const float v = static_cast<float>(r.next32() % 5) / 4.0f;
      hits.push_back({i, j, v});
      float& cell = dense[static_cast<std::size_t>(i * n2 + j)];
      cell = std::max(cell, v);
    }
  }
  carrier sparse, full;
  sparse.use_node_score = full.use_node_score = 1;
  sparse.similarity_columns = full.similarity_columns = n2;
  sparse.sparse = sparse_similarity_build(n1, hits);
  full.similarity = dense;
  ASSERT_EQ(sparse.sparse.row_start.size(), static_cast<std::size_t>(n1) + 1);
  for (vn_int i = 0; i < n1; ++i) {
    const auto b = sparse.sparse.row_start[static_cast<std::size_t>(i)];
    const auto e = sparse.sparse.row_start[static_cast<std::size_t>(i) + 1];
    for (auto k = b + 1; k < e; ++k)
      ASSERT_LT(sparse.sparse.columns[static_cast<std::size_t>(k - 1)], sparse.sparse.columns[static_cast<std::size_t>(k)]);
    for (auto k = b; k < e; ++k) ASSERT_GT(sparse.sparse.values[static_cast<std::size_t>(k)], 0.0f);
  }
  EXPECT_EQ(all_pairs(sparse, n1, n2), all_pairs(full, n1, n2));
}

}  // namespace
}  // namespace vorna
