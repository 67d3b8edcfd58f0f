// Alignment files (write, read with random completion, every refusal), the
// conserved-subgraph SIF writer and the whole-alignment SIF writer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "align/alignment.hpp"
#include "align/alignment_io.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "common/graph_fixture.hpp"
#include "common/tempdir.hpp"

namespace vorna {
namespace {

using testing::make_graph;

using testing::capture_console;
using testing::read_file;
using testing::TempDir;

// Gives the images of the network-1 vertices only. The elements after them hold the unmapped
// network-2 vertices, whose order can depend on the generator, so tests that compare maps must
// leave them out.
std::vector<vn_int> prefix(const alignment& a) {
  return {a.perm->elements.begin(), a.perm->elements.begin() + a.domain->n_vertices};
}

// Sorts a copy and compares each value with its index, so a repeated value shows up at once: {0,
// 0, 2} fails at index 1. The closing size check catches a map that is a permutation of too few or
// too many vertices.
bool is_permutation_of_range(const alignment& a) {
  std::vector<vn_int> s = a.perm->elements;
  std::sort(s.begin(), s.end());
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] != static_cast<vn_int>(i)) return false;
  return s.size() == static_cast<std::size_t>(a.range->n_vertices);
}

// Runs alignment_read expecting a refusal; returns the recorded message.
std::string refusal(alignment& a, const std::string& path) {
  // Clears what an earlier row may have recorded, so that the message read below belongs to this
  // call.
  vn_status_clear(true);
  rng r(1);
  // This must be a copy: a reference would follow a change made in place, and the comparison below
  // would then pass for a half-written map.
  const std::vector<vn_int> before = a.perm->elements;
  bool aborted = false;
  try {
    alignment_read(a, path.c_str(), r);
  } catch (const vn_abort&) {
    aborted = true;
  }
  EXPECT_TRUE(aborted) << path;
  EXPECT_EQ(a.perm->elements, before) << "a refused file must leave the map alone";
  // The message is taken before the status is cleared again, which leaves the next caller a clean
  // start.
  std::string msg = vn_errstr();
  vn_status_clear(true);
  return msg;
}

// Three vertices against five leave two network-2 vertices unmapped, so a full read still has a
// tail to complete. Vertices w and u have no edges; x, y and z form a triangle. The tests rely on
// the numbering: x is 0, y is 1, z is 2, w is 3 and u is 4.
class AlignmentFile : public ::testing::Test {
 protected:
  graph_ptr g1 = make_graph({"a", "b", "c"}, {{0, 1}, {1, 2}});
  graph_ptr g2 = make_graph({"x", "y", "z", "w", "u"}, {{0, 1}, {1, 2}, {2, 0}});
  TempDir dir;
};

TEST_F(AlignmentFile, WriteThenReadKeepsTheMapAndCompletesAtRandom) {
  auto a = alignment_calloc(g1.get(), g2.get());
  rng r(11);
  alignment_randomize(*a, r);
  const std::string path = dir.file("al.txt");
  alignment_write(*a, path.c_str());
  // The expected text has one line per network-1 vertex in number order, with both names looked up
  // by number. The file and the console printer must both produce exactly this.
  std::ostringstream want;
  for (vn_int i = 0; i < 3; ++i)
    want << g1->vertices_by_number[i]->name << ' ' << g2->vertices_by_number[a->perm->elements[i]]->name << '\n';
  EXPECT_EQ(read_file(path), want.str());
  EXPECT_EQ(capture_console([&] { alignment_print(*a); }), want.str());

  auto b = alignment_calloc(g1.get(), g2.get());
  // This seed has to match the one given to replay further down, because the expected tail is
  // rebuilt by repeating the same draws.
  rng draw(5);
  std::string out = capture_console([&] { EXPECT_EQ(alignment_read(*b, path.c_str(), draw), 0); });
  EXPECT_EQ(out, "Alignment " + path + " read.\n");
  EXPECT_EQ(prefix(*b), prefix(*a));
  EXPECT_TRUE(is_permutation_of_range(*b));
  EXPECT_EQ(b->is_computed, 0);
  EXPECT_EQ(b->score, -1.0f);

  // The tail is the unmapped vertices, ascending, permuted by one shuffle of
  // the identity drawn from the given generator.
  std::vector<vn_int> unmapped;
  // Walking the vertices upwards makes the list ascending without a sort, which the comparison of
  // the tail depends on.
  for (vn_int v = 0; v < 5; ++v)
    if (std::find(a->perm->elements.begin(), a->perm->elements.begin() + 3, v) == a->perm->elements.begin() + 3)
      unmapped.push_back(v);
  auto q = permutation_calloc(2);
  // Repeating the shuffle works only while alignment_read draws nothing else from its generator
  // before it. The elements of q are indexes into unmapped: with unmapped {2, 4} and q {1, 0}, the
  // tail is 4, 2.
  rng replay(5);
  knuth_shuffle(*q, replay);
  EXPECT_EQ(b->perm->elements[3], unmapped[static_cast<std::size_t>(q->elements[0])]);
  EXPECT_EQ(b->perm->elements[4], unmapped[static_cast<std::size_t>(q->elements[1])]);
}

TEST_F(AlignmentFile, EqualSizesNameEveryPosition) {
  // With three vertices on both sides nothing is left to complete, so the whole array can be
  // compared and the seed has no influence. The pairs c p, a q, b r give a=1, b=2, c=0.
  auto h = make_graph({"p", "q", "r"}, {});
  auto a = alignment_calloc(g1.get(), h.get());
  rng r(0);
  capture_console([&] { alignment_read(*a, dir.write("f", "c p a q b r\n").c_str(), r); });
  EXPECT_EQ(a->perm->elements, (std::vector<vn_int>{1, 2, 0}));
}

TEST_F(AlignmentFile, PairOrderAndLineBreaksDoNotMatter) {
  // Each layout states a to y, b to z and c to x, hence {1, 2, 0}. Reading ends once three pairs
  // are found, one per network-1 vertex, which is why the unknown name zzz causes no refusal.
  const char* layouts[] = {
      "a y\nb z\nc x\n",
      "c x\na y\nb z\n",
      "b z c x\na\ny\n",
      "  a\ty \r\n\n b   z\fc\vx",    // every white-space character separates
      "a y\nb z\nc x\nzzz extra pairs ignored\n",
      "c x b z a y u w",            // a fourth pair is never read
  };
  for (const char* text : layouts) {
    auto a = alignment_calloc(g1.get(), g2.get());
    rng r(2);
    capture_console([&] { alignment_read(*a, dir.write("al.txt", text).c_str(), r); });
    EXPECT_EQ(prefix(*a), (std::vector<vn_int>{1, 2, 0})) << text;
    EXPECT_TRUE(is_permutation_of_range(*a));
  }
}

TEST_F(AlignmentFile, RefusesFilesThatDoNotGiveAPermutation) {
  // One character more than the longest accepted name; the 999-character case is tested separately
  // below.
  const std::string long_name(1000, 'n');
  struct row {
    std::string text, message;  // message: %s is the file path
  } rows[] = {
      {"", "File format error in alignment file: %s"},
      {" \n\t\n", "File format error in alignment file: %s"},
      {"a x\nb y\nc", "File format error in alignment file: %s"},
      {"a x\nb ->", "File format error in alignment file: %s"},
      {"a x\nb \"y", "Unknown network-2 vertex name \"\"y\" in alignment file: %s"},  // unclosed: literal
      {"a x\nb y\n" + long_name + " z\n", "File format error in alignment file: %s"},
      {"a x\nb y\nc " + long_name + "\n", "File format error in alignment file: %s"},
      {"a x\nq y\nc z\n", "Unknown network-1 vertex name \"q\" in alignment file: %s"},
      {"a x\nb y\nc %s%n\n", "Unknown network-2 vertex name \"%s%n\" in alignment file: %s"},
      {"a x\nb y\na z\n", "Network-1 vertex \"a\" named twice in alignment file: %s"},
      {"a x\nb y\nc x\n", "Network-2 vertex \"x\" mapped twice in alignment file: %s"},
  };
  // Each row gets a new alignment, so the map that must survive the refusal is the identity set at
  // creation.
  for (const row& r : rows) {
    auto a = alignment_calloc(g1.get(), g2.get());
    const std::string path = dir.write("bad.txt", r.text);
    std::string want = r.message;
    // Replaces the last %s, not the first: one row has a vertex literally named %s%n, and that
    // part must stay in the expected message. The same row shows that a name from the file is not
    // interpreted as a format.
    want.replace(want.rfind("%s"), 2, path);
    EXPECT_EQ(refusal(*a, path), want) << r.text.substr(0, 40);
  }
  auto a = alignment_calloc(g1.get(), g2.get());
  EXPECT_EQ(refusal(*a, dir.file("missing.txt")),
            "Couldn't open alignment file: " + dir.file("missing.txt") + " (No such file or directory)");
}

TEST_F(AlignmentFile, OtherAlignersLayoutsReadTheSameMap) {
  // The arrow between two names is optional and may be mixed with plain pairs in one file. These
  // layouts state the same map as the plain ones above, so the expected prefix is {1, 2, 0} again.
  const char* layouts[] = {
      "a\ty\nb\tz\nc\tx\n",             // tab-separated columns
      "a -> y\nb -> z\r\nc\t->\tx\n",     // arrows
      "b -> z c x a -> y",              // arrows and plain pairs mixed, one line
      "\"a\" \"y\"\n\"b\"\t\"z\"\n\"c\" -> x", // quoted names
  };
  for (const char* text : layouts) {
    auto a = alignment_calloc(g1.get(), g2.get());
    rng r(2);
    capture_console([&] { alignment_read(*a, dir.write("al.txt", text).c_str(), r); });
    EXPECT_EQ(prefix(*a), (std::vector<vn_int>{1, 2, 0})) << text;
  }
}

TEST_F(AlignmentFile, PartialFileCompletesTheRestFromTheGenerator) {
  const std::string path = dir.write("part.txt", "c -> x\n");
  // Reads the one-pair file with a new generator and returns the full array, so that runs with
  // equal and different seeds can be compared. Passing null for listed is allowed and simply
  // yields no flags.
  auto read = [&](std::uint32_t seed, std::vector<char>* listed) {
    auto a = alignment_calloc(g1.get(), g2.get());
    rng r(seed);
    const std::string out = capture_console([&] { alignment_read(*a, path.c_str(), r, listed); });
    EXPECT_EQ(out, "Alignment " + path + " read.\nAlignment " + path + " lists 1 of 3 network-1 vertices.\n");
    EXPECT_TRUE(is_permutation_of_range(*a));
    // Vertex c has number 2 and x has number 0. The other four elements are free and come from the
    // generator.
    EXPECT_EQ(a->perm->elements[2], 0);  // the listed pair is kept
    return a->perm->elements;
  };
  std::vector<char> listed;
  const std::vector<vn_int> first = read(3, &listed);
  // The flags are indexed by network-1 vertex number: a and b were completed at random, only c was
  // in the file.
  EXPECT_EQ(listed, (std::vector<char>{0, 0, 1}));
  EXPECT_EQ(read(3, nullptr), first) << "the same seed gives the same completion";
  bool differs = false;
  // Four free vertices have just 24 orders, so another seed may give the first completion again by
  // chance. Several seeds are therefore tried, and the loop stops at the first that differs.
  for (std::uint32_t seed = 4; seed < 40 && !differs; ++seed) differs = read(seed, nullptr) != first;
  EXPECT_TRUE(differs) << "the completion comes from the generator";

  // A complete file flags every vertex and prints no note.
  auto a = alignment_calloc(g1.get(), g2.get());
  rng r(1);
  // The vector still holds the flags of the partial read, so this also shows that a later read
  // replaces them.
  EXPECT_EQ(capture_console([&] { alignment_read(*a, dir.write("f.txt", "a y b z c x").c_str(), r, &listed); }),
            "Alignment " + dir.file("f.txt") + " read.\n");
  EXPECT_EQ(listed, (std::vector<char>{1, 1, 1}));
}

TEST(AlignmentFileNames, EveryNameRoundTripsAndPlainNamesAreWrittenAsBefore) {
  // Names a network reader can give: GW names with spaces, tabs or a line
  // end, SIF names with vertical tab or form feed, edge-list names that begin
  // with a quote or hold backslashes, and the arrow itself.
  const std::vector<std::string> names1 = {"beta gamma", " lead", "tab\there", "line\n", "\"q\"", "->", "back\\slash"};
  const std::vector<std::string> names2 = {"x y", "v\vf\f", "\"", "\\\"", "plain", "a\"b", "-", "cr\r", "->"};
  auto g1 = make_graph(names1);
  auto g2 = make_graph(names2);
  auto a = alignment_calloc(g1.get(), g2.get());
  rng r(8);
  // Seven of the nine network-2 names get written, and the seed decides which ones.
  alignment_randomize(*a, r);
  TempDir dir;
  const std::string path = dir.file("names.aln");
  alignment_write(*a, path.c_str());
  const std::string text = read_file(path);
  // A name that contains a line end must be written with an escape; a raw one would raise this
  // count above seven and split its line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << "one line per vertex:\n" << text;
  auto b = alignment_calloc(g1.get(), g2.get());
  capture_console([&] { alignment_read(*b, path.c_str(), r); });
  EXPECT_EQ(prefix(*b), prefix(*a)) << text;

  // Quotes are added when a name holds white space, begins with a quote or is the arrow itself. A
  // quote or backslash further inside a name does not trigger them, so a"b stays bare, while
  // inside quotes a quote is escaped with a backslash.
  struct row {
    std::string name, written;
  } rows[] = {
      {"YAL001C", "YAL001C"},          {"a\"b", "a\"b"},           {"back\\slash", "back\\slash"},
      {"-", "-"},                      {"beta gamma", "\"beta gamma\""}, {"tab\there", "\"tab\\there\""},
      {"\"q\"", "\"\\\"q\\\"\""},    {"->", "\"->\""},
  };
  for (const row& w : rows) {
    auto h1 = make_graph({w.name});
    auto h2 = make_graph({"k"});
    auto c = alignment_calloc(h1.get(), h2.get());
    EXPECT_EQ(capture_console([&] { alignment_print(*c); }), w.written + " k\n") << w.name;
  }
}

TEST_F(AlignmentFile, NamesBeginningWithAQuoteInOlderFilesStillRead) {
  // Before names were quoted, a name such as "a" (quotes included) was written
  // bare; when the unquoted name is no vertex, the quoted span is the name.
  auto h1 = make_graph({"\"a\"", "b"});
  // The second name opens with a quote that is never closed, so in the file it can only be taken
  // literally. The quoted "a" takes the other path: plain a is no vertex here, so the name with
  // its quotes is used.
  auto h2 = make_graph({"x", "\"y"});
  auto a = alignment_calloc(h1.get(), h2.get());
  rng r(1);
  capture_console([&] { alignment_read(*a, dir.write("old.txt", "\"a\" \"y\nb x\n").c_str(), r); });
  EXPECT_EQ(prefix(*a), (std::vector<vn_int>{1, 0}));
}

TEST_F(AlignmentFile, NamesOf999CharactersAreAccepted) {
  const std::string n999(999, 'm');
  auto h = make_graph({n999, "k"}, {});
  auto a = alignment_calloc(h.get(), g2.get());
  rng r(4);
  capture_console([&] { alignment_read(*a, dir.write("al.txt", "k u " + n999 + " x").c_str(), r); });
  // The long name is vertex 0 and maps to x, which is 0; k is vertex 1 and maps to u, which is 4.
  EXPECT_EQ(prefix(*a), (std::vector<vn_int>{0, 4}));
}

TEST_F(AlignmentFile, WritersReportAnUnopenableFileOnTheConsoleAndWithAMessage) {
  auto a = alignment_calloc(g1.get(), g2.get());
  auto s = compute_aux_space_malloc(*g1, *g2);
  // The parent directories do not exist, so opening fails in each writer before there is anything
  // to write.
  const std::string bad = dir.file("no/such/dir/out");
  struct row {
    std::function<void()> write;
    std::string line;
  } rows[] = {
      {[&] { alignment_write(*a, bad.c_str()); }, "alignment_write: Couldn't open file: " + bad + "\n"},
      {[&] { alignment_common_subgraph_write(*a, bad.c_str(), *s); }, "alignment_graph_write: Couldn't open file: " + bad + "\n"},
      {[&] { alignment_graph_write(*a, bad.c_str()); }, "alignment_graph_write: Couldn't open file: " + bad + "\n"},
  };
  for (const row& r : rows) {
    // Cleared for each row, since the error count below is expected to be exactly 1 and not a
    // running total.
    vn_status_clear(true);
    bool aborted = false;
    // The abort is caught inside the captured call, so capture_console returns normally and its
    // output can be compared.
    std::string out = capture_console([&] {
      try {
        r.write();
      } catch (const vn_abort&) {
        aborted = true;
      }
    });
    EXPECT_TRUE(aborted);
    EXPECT_EQ(out, r.line);
    // The failure also carries a message naming the file and the reason.
    EXPECT_EQ(vornaerrorp.load(), 1);
    EXPECT_EQ(vn_errstr(), "Couldn't open file: " + bad + " (No such file or directory)");
  }
}

TEST(ConservedSubgraph, LinesNameTheLowerNetwork2VertexFirstInColumnOrder) {
  // Network-2 vertices 3 and 7 are joined; network 1 stores its edge the other
  // way round and the map sends its second end to 3.
  std::vector<std::string> names2;
  for (int i = 0; i < 9; ++i) names2.push_back(format_string("n%d", i));
  // The network-2 edge is given in both directions, and the output must be the same for both.
  for (auto e2 : {std::pair{3, 7}, std::pair{7, 3}}) {
    auto g1 = make_graph({"A", "B", "C", "D"}, {{0, 1}, {2, 1}, {3, 3}, {2, 3}});
    auto g2 = make_graph(names2, {e2, {0, 7}, {5, 5}, {0, 5}});
    auto a = alignment_calloc(g1.get(), g2.get());
    // A->7, B->3, C->0, D->5
    a->perm->elements = {7, 3, 0, 5, 1, 2, 4, 6, 8};
    auto s = compute_aux_space_malloc(*g1, *g2);
    carrier c;
    // Supplies conserved_edges for the last check. The writer itself works from the map and the
    // scratch, as the edgeless case in the next test shows by writing without a computation.
    alignment_compute(*a, c, *s);
    TempDir dir;
    const std::string path = dir.file("cons.sif");
    alignment_common_subgraph_write(*a, path.c_str(), *s);
    // Conserved: {3,7} (A-B), {5,5} (D-D), {0,5} (C-D); C-B maps to {0,3}, absent.
    EXPECT_EQ(read_file(path), "n0=C i n5=D\nn5=D i n5=D\nn3=B i n7=A\n");
    EXPECT_EQ(a->conserved_edges, 3);
  }
}

TEST(ConservedSubgraph, LineCountEqualsConservedEdges) {
  rng r(9);
  std::vector<std::string> n1, n2;
  for (int i = 0; i < 12; ++i) n1.push_back(format_string("a%d", i));
  for (int i = 0; i < 15; ++i) n2.push_back(format_string("b%d", i));
  std::vector<std::pair<int, int>> e1, e2;
  // Random ends may repeat an edge or form a loop. Repeats are summed in scoring, so a network-2
  // edge drawn twice inside the image can count as conserved without a network-1 edge, and the
  // writer must list the same pairs.
  for (int k = 0; k < 30; ++k) e1.emplace_back(random_range(r, 12), random_range(r, 12));
  for (int k = 0; k < 40; ++k) e2.emplace_back(random_range(r, 15), random_range(r, 15));
  auto g1 = make_graph(n1, e1);
  auto g2 = make_graph(n2, e2);
  auto s = compute_aux_space_malloc(*g1, *g2);
  TempDir dir;
  carrier c;
  // The scratch is shared by all ten trials, so entries left over from one map would show up as a
  // wrong line count in the next.
  for (int trial = 0; trial < 10; ++trial) {
    auto a = alignment_calloc(g1.get(), g2.get());
    alignment_randomize(*a, r);
    alignment_compute(*a, c, *s);
    const std::string path = dir.file("c.sif");
    alignment_common_subgraph_write(*a, path.c_str(), *s);
    const std::string text = read_file(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), a->conserved_edges);
  }
  // No conserved edge: an empty file.
  auto empty1 = make_graph({"a", "b"}, {});
  auto a = alignment_calloc(empty1.get(), g2.get());
  // The scratch is made for a particular pair of networks, so the edgeless network needs its own.
  auto s2 = compute_aux_space_malloc(*empty1, *g2);
  alignment_common_subgraph_write(*a, dir.file("e.sif").c_str(), *s2);
  EXPECT_EQ(read_file(dir.file("e.sif")), "");
}

// A name with a blank or a line end once broke its SIF line; such nodes are
// quoted as the alignment files quote names, plain ones stay as they were.
TEST(ConservedSubgraph, NamesThatNeedItAreQuoted) {
  auto g1 = make_graph({"A b", "B\nx", "C"}, {{0, 1}, {1, 2}});
  auto g2 = make_graph({"p", "q", "r"}, {{0, 1}, {1, 2}});
  auto a = alignment_calloc(g1.get(), g2.get());
  a->perm->elements = {0, 1, 2};
  auto s = compute_aux_space_malloc(*g1, *g2);
  carrier c;
  alignment_compute(*a, c, *s);
  // The quotes surround the whole label, not just the name that needs them: "p=A b". The line end
  // in B's name becomes a backslash and an n, and r=C stays bare.
  EXPECT_EQ(alignment_common_subgraph_text(*a, *s), "\"p=A b\" i \"q=B\\nx\"\n\"q=B\\nx\" i r=C\n");
  TempDir dir;
  const std::string path = dir.file("g.sif");
  capture_console([&] { alignment_graph_write(*a, path.c_str()); });
  const std::string text = read_file(path);
  // Two network-1 edges, two network-2 edges and three map lines make seven.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 2 + 3) << text;
  EXPECT_THAT(text, ::testing::HasSubstr("\"dom_A b\" a ran_p\n"));
}

TEST(AlignmentGraphWrite, BothNetworksThenTheMap) {
  auto g1 = make_graph({"a", "b"}, {{1, 0}});
  auto g2 = make_graph({"x", "y", "z"}, {{0, 2}, {2, 1}});
  auto a = alignment_calloc(g1.get(), g2.get());
  a->perm->elements = {2, 0, 1};
  TempDir dir;
  alignment_graph_write(*a, dir.file("g.sif").c_str());
  // Edges keep their stored direction, as dom_b i dom_a shows, but not the order they were given
  // in: they are sorted by their second end, so z to y (1) comes before x to z (2). The map lines
  // follow in network-1 order.
  EXPECT_EQ(read_file(dir.file("g.sif")),
            "dom_b i dom_a\n"
            "ran_z i ran_y\n"
            "ran_x i ran_z\n"
            "dom_a a ran_z\n"
            "dom_b a ran_x\n");
}

}  // namespace
}  // namespace vorna
