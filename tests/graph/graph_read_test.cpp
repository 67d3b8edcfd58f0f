// The network readers: numbering, orders, separators, comments, long lines,
// every failure message, the suffix dispatch and the load report.
#include "graph/graph_read.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/line_reader.hpp"
#include "core/status.hpp"
#include "common/tempdir.hpp"

namespace vorna {
namespace {

using vorna::testing::capture_console;
using vorna::testing::TempDir;
using Edges = std::vector<std::pair<int, int>>;
using Names = std::vector<std::string>;

// The four lines that stand before the vertex count in a GW file. The cases with other header
// texts still load, so it is their number that matters here, not their wording.
const std::string kGwHeader = "LEDA.GRAPH\nstring\nlong\n-2\n";

// The index in the returned list is the vertex number, so the pairs in an expected edge list can
// be read as indices into the expected names.
Names names_by_number(const graph& g) {
  Names out;
  for (const vertex* v : g.vertices_by_number) out.push_back(v->name);
  return out;
}

// Nothing is sorted here: the expected lists must give the edges in the descending order in which
// the graph stores them, with the orientation it stores.
Edges stored_edges(const graph& g) {
  Edges out;
  for (const edge& e : g.edges) out.emplace_back(e.first, e.second);
  return out;
}

// The invariants every returned graph keeps, whatever the format.
void expect_invariants(const graph& g) {
  // The sizes come first because the loops below index the arrays up to the counts. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(g.vertices_by_name.size(), static_cast<std::size_t>(g.n_vertices));
  ASSERT_EQ(g.vertices_by_number.size(), static_cast<std::size_t>(g.n_vertices));
  ASSERT_EQ(g.edges.size(), static_cast<std::size_t>(g.n_edges));
  for (vn_int i = 0; i < g.n_vertices; ++i) ASSERT_EQ(g.vertices_by_number[i]->number, i);
  // Descending order allows equal neighbours, since a GW network may hold two vertices of the same
  // name.
  for (vn_int i = 1; i < g.n_vertices; ++i) ASSERT_GE(vertex_cmp(*g.vertices_by_name[i - 1], *g.vertices_by_name[i]), 0);
  for (vn_int i = 1; i < g.n_edges; ++i) ASSERT_GE(edge_cmp(g.edges[i - 1], g.edges[i]), 0);
}

// Loads through graph_read (report line swallowed).
graph_ptr load(const std::string& path) {
  // The graph is handed out through the captured reference because the lambda returns nothing. A
  // vn_abort from the reader passes on to the caller, which load_error depends on.
  graph_ptr g;
  capture_console([&] { g = graph_read(path); });
  return g;
}

// The message a failing load records; "<no abort>" when it succeeds.
std::string load_error(const std::string& path) {
  // Clears what an earlier failure recorded, so that the message returned belongs to this load.
  vn_status_clear(true);
  try {
    load(path);
  } catch (const vn_abort&) {
    // The message is copied before the status is cleared, since clearing is meant to leave nothing
    // behind for the next case.
    std::string msg = vn_errstr();
    vn_status_clear(true);
    return msg;
  }
  return "<no abort>";
}

// One input with the graph it must give. For "A B\nB C\nC A\n" the names are A, B, C, the edges
// become (0,1), (1,2) and (0,2), and the stored order is the reverse of the sorted one: {1,2},
// {0,2}, {0,1}.
struct ReadCase {
  const char* label;
  std::string content;
  Names names;  // by vertex number
  Edges edges;  // in stored order
};

// Writes each content under the same name and loads it through graph_read, so the suffix picks the
// reader under test. SCOPED_TRACE adds the label to any failure, as the cases share these lines.
void run_cases(const std::string& suffix, const std::vector<ReadCase>& cases) {
  TempDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = dir.write(std::string("net") + suffix, c.content);
    graph_ptr g = load(path);
    // ASSERT because the lines below dereference g; a failure ends the whole table, not just this
    // case.
    ASSERT_TRUE(g);
    expect_invariants(*g);
    EXPECT_EQ(names_by_number(*g), c.names);
    EXPECT_EQ(stored_edges(*g), c.edges);
    // Only being found is asked for, not the number: with the names {"a", "a"} the search may
    // rightly answer with either vertex.
    for (const std::string& n : c.names) EXPECT_GE(graph_find_vertex_number(*g, n), 0) << n;
  }
}

struct ErrorCase {
  const char* label;
  std::string content;
  std::string message;  // "%s" stands for the path; without a line break only the first line is compared
};

// Each content must make the load abort with the given message. A load that succeeds yields "<no
// abort>", which matches none of the messages and so fails the case.
void run_errors(const std::string& suffix, const std::vector<ErrorCase>& cases) {
  TempDir dir;
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = dir.write(std::string("bad") + suffix, c.content);
    std::string expected = c.message;
    // Replaces the first "%s" only, two characters long. The allocation messages hold no path and
    // are compared as they stand.
    if (auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
    std::string got = load_error(path);
    // Drops the detail lines that may follow the first one. A message of a single line stays
    // whole, because find then gives npos and substr takes everything.
    if (expected.find('\n') == std::string::npos) got = got.substr(0, got.find('\n'));
    EXPECT_EQ(got, expected);
  }
}

// ---------------------------------------------------------------- edge list

TEST(EdgeListRead, NumbersByFirstAppearanceAndNormalisesEdges) {
  // The long name is used twice, once with a "y" added. The two differ only after byte 3000, so
  // cutting names at a shorter length would merge two vertices into one.
  std::string long_name(3000, 'n');
  std::string many_columns = "P Q";
  for (int i = 0; i < 800; ++i) many_columns += " col" + std::to_string(i);
  // Names are numbered left to right, line by line, and each edge is turned to put the smaller
  // number first: "B A\nC A\n" numbers B, A, C as 0, 1, 2 and stores (0,1) and (1,2). A "#" starts
  // a comment only at the head of a line. The zero-byte case passes its length, 12, because the
  // string would otherwise end at that byte.
  run_cases(".txt", {
      {"triangle", "A B\nB C\nC A\n", {"A", "B", "C"}, {{1, 2}, {0, 2}, {0, 1}}},
      {"self-loop only", "A A\n", {"A"}, {}},
      {"duplicate in both orientations, merged", "A B\nB A\nA B\n", {"A", "B"}, {{0, 1}}},
      {"comments", "#A B\n# note\nA #B\n", {"A", "#B"}, {{0, 1}}},
      {"extra columns ignored", "A B 0.75 x\n", {"A", "B"}, {{0, 1}}},
      {"tabs and CRLF", "A\tB\r\nB \t C\r\n", {"A", "B", "C"}, {{1, 2}, {0, 1}}},
      {"all six white-space characters separate", "\vA\fB\r\n", {"A", "B"}, {{0, 1}}},
      {"empty file", "", {}, {}},
      {"blank and comment lines only", "\n   \n\t\n# x y\n", {}, {}},
      {"no final line end", "A B", {"A", "B"}, {{0, 1}}},
      {"case matters", "a A\n", {"a", "A"}, {{0, 1}}},
      {"second name before first later", "B A\nC A\n", {"B", "A", "C"}, {{1, 2}, {0, 1}}},
      {"names longer than any fixed buffer", long_name + " x\n" + long_name + "y x\n",
       {long_name, "x", long_name + "y"}, {{1, 2}, {0, 1}}},
      {"a line of many columns is one edge", many_columns + "\nQ R\n", {"P", "Q", "R"}, {{1, 2}, {0, 1}}},
      {"a zero byte ends the line", std::string("A B\0C D\nE F\n", 12), {"A", "B", "E", "F"}, {{2, 3}, {0, 1}}},
  });
}

TEST(EdgeListRead, RefusesLinesWithOneName) {
  // The second case puts a good line first: one bad line fails the whole load, and no partial
  // graph comes back.
  run_errors(".txt", {
      {"single token", "A\n", "Error reading network file: %s"},
      {"single token after good lines", "A B\n  C  \r\n", "Error reading network file: %s"},
  });
}

// ---------------------------------------------------------------------- SIF

TEST(SifRead, NumbersByFirstAppearanceAndSkipsSelfLoops) {
  // S is vertex 0 and target i is vertex i + 1, which is why big_names starts with S and is filled
  // in the same loop as the text.
  std::string big = "S pp";
  Names big_names{"S"};
  for (int i = 0; i < 120000; ++i) {  // a line of more than 1 MB
    big += " target" + std::to_string(i);
    big_names.push_back("target" + std::to_string(i));
  }
  TempDir dir;
  std::string path = dir.write("big.sif", big + "\n");
  graph_ptr g = load(path);
  // Guards the premise of the test: should the loop be shortened, the line might no longer pass 1
  // MB and the case would prove less than it claims.
  ASSERT_GT(big.size(), 1u << 20);
  expect_invariants(*g);
  EXPECT_EQ(names_by_number(*g), big_names);
  EXPECT_EQ(g->n_edges, 120000);
  // The last target, target119999, has number 120000, and descending order puts its edge first.
  EXPECT_EQ(stored_edges(*g).front(), std::make_pair(0, 120000));

  std::string long_name(2000, 'L');
  // Unlike in the edge list, a vertical tab or form feed inside a line belongs to the name, yet at
  // the end of the line it is trimmed like other white space. The second field is the interaction
  // type and gets no number. In "A pp B A B" the targets give (0,1), a self-loop and (0,1) again,
  // so one edge remains.
  run_cases(".sif", {
      {"one source, three targets", "A pp B C D\n", {"A", "B", "C", "D"}, {{0, 3}, {0, 2}, {0, 1}}},
      {"both orientations merged", "A pp B\nB pp A\n", {"A", "B"}, {{0, 1}}},
      {"self-loop only", "A pp A\n", {"A"}, {}},
      {"self-loop among targets, repeat merged", "A pp B A B\n", {"A", "B"}, {{0, 1}}},
      {"comments", "#A pp B\nA pp #B\n", {"A", "#B"}, {{0, 1}}},
      {"blank lines anywhere", "\n \t \nA pp B\n\n  \nC pp D\n", {"A", "B", "C", "D"}, {{2, 3}, {0, 1}}},
      {"tabs, runs of spaces and CRLF", "A\tpp  B \t C\r\n", {"A", "B", "C"}, {{0, 2}, {0, 1}}},
      {"vertical tab and form feed are name bytes", "A pp B\vC D\fE\n", {"A", "B\vC", "D\fE"},
       {{0, 2}, {0, 1}}},
      {"trailing white space is trimmed", "A pp B\v\f \n", {"A", "B"}, {{0, 1}}},
      {"indented line", "   A pp B\n", {"A", "B"}, {{0, 1}}},
      {"empty file", "", {}, {}},
      {"comment lines only", "# A pp B\n\n", {}, {}},
      {"no final line end", "A pp B", {"A", "B"}, {{0, 1}}},
      {"long name", long_name + " pp x\n", {long_name, "x"}, {{0, 1}}},
      {"interaction type is not a vertex", "A pp B\nC pp D\n", {"A", "B", "C", "D"}, {{2, 3}, {0, 1}}},
  });
}

TEST(SifRead, RefusesLinesWithoutTypeOrTarget) {
  // A line needs three fields. Trailing white space does not count as one: "A pp \t\r\n" is
  // refused just like "A pp".
  run_errors(".sif", {
      {"source only", "A\n", "Error reading network file: %s"},
      {"no target", "A pp\n", "Error reading network file: %s"},
      {"no target, trailing blanks", "A pp \t\r\n", "Error reading network file: %s"},
      {"after good lines", "A pp B\nC pp\n", "Error reading network file: %s"},
  });
}

// ----------------------------------------------------------------------- GW

TEST(GwRead, KeepsOrderOrientationAndIsolatedVerticesDropsSelfLoopsAndRepeats) {
  std::string long_name(1500, 'g');
  // Positions in the file start at 1 and are stored less one, without turning the pair: "3 1"
  // becomes {2,0}. Of repeats in either orientation the first one met stays, so "2 1" followed by
  // "1 2" gives {1,0}. Blank lines are skipped before the first vertex, but inside the section
  // each line counts as a vertex, and one with nothing between braces takes its name from the rest
  // of the line, line end included.
  run_cases(".gw", {
      {"empty network", kGwHeader + "0\n0\n", {}, {}},
      {"orientation kept, self-loop dropped", kGwHeader + "3\n|{a}|\n|{b}|\n|{c}|\n3\n1 2\n3 1\n2 2\n",
       {"a", "b", "c"}, {{2, 0}, {0, 1}}},
      {"isolated vertex", kGwHeader + "3\n|{a}|\n|{b}|\n|{c}|\n1\n1 2\n", {"a", "b", "c"}, {{0, 1}}},
      {"duplicates in both orientations merged, the first orientation kept",
       kGwHeader + "2\n|{a}|\n|{b}|\n3\n2 1\n1 2\n2 1\n", {"a", "b"}, {{1, 0}}},
      {"blank lines and indentation before the first vertex",
       kGwHeader + "2\n\n\n   |{a}|\n|{b}|\n1\n\n  1 2\n", {"a", "b"}, {{0, 1}}},
      {"blank line inside the vertex section is a vertex", kGwHeader + "3\n|{a}|\n\n|{c}|\n0\n", {"a", "\n", "c"}, {}},
      {"empty braces take what follows", kGwHeader + "3\n|{}|\n|{}|x y\nplain line\n0\n",
       {"\n", "x y\n", "plain line\n"}, {}},
      {"names with spaces", kGwHeader + "2\n|{a b}|\n|{ c }|\n1\n2 1\n", {"a b", " c "}, {{1, 0}}},
      {"repeated names are kept", kGwHeader + "2\n|{a}|\n|{a}|\n0\n", {"a", "a"}, {}},
      {"extra edge fields", kGwHeader + "3\n|{a}|\n|{b}|\n|{c}|\n2\n1 2 0 |{x}|\n3   1   7\n", {"a", "b", "c"},
       {{2, 0}, {0, 1}}},
      {"CRLF", "H1\r\nH2\r\nH3\r\nH4\r\n3\r\n|{a}|\r\n\r\n|{b}|\r\n1\r\n1 3\r\n", {"a", "\r\n", "b"},
       {{0, 2}}},
      {"signed counts and digits followed by text", kGwHeader + "+2\n|{a}|\n|{b}|\n+1\n2x +1\n", {"a", "b"},
       {{1, 0}}},
      {"anything after the last edge is ignored", kGwHeader + "2\n|{a}|\n|{b}|\n1\n1 2\nrubbish\n", {"a", "b"},
       {{0, 1}}},
      {"long header line and long name", std::string(5000, 'h') + "\nb\nc\nd\n1\n|{" + long_name + "}|\n0\n",
       {long_name}, {}},
  });
}

TEST(GwRead, RefusesMalformedFiles) {
  const std::string fmt = "File format error in network file: %s";
  // A valid file up to the point where the edge count is due, so that the cases built on it fail
  // in the edge part.
  const std::string two = kGwHeader + "2\n|{a}|\n|{b}|\n";
  // Positions must lie in 1 to n, here 1 to 2. 4294967297 is 2^32 + 1 and would turn into the
  // valid position 1 if cut to 32 bits, so it has to be refused as an overflow. Fields must be
  // separated by spaces; a tab is not accepted. Negative counts do parse, and are stopped by the
  // allocation step with its own message.
  run_errors(".gw", {
      {"empty file", "", fmt},
      {"header only", kGwHeader, fmt},
      {"vertex count not a number", kGwHeader + "x\n", fmt},
      {"vertex count overflows", kGwHeader + "99999999999\n", fmt},
      {"file ends in the vertex section", kGwHeader + "3\n|{a}|\n|{b}|\n", fmt},
      {"edge count missing", two, fmt},
      {"edge count not a number", two + "many\n", fmt},
      {"file ends in the edge section", two + "2\n1 2\n", fmt},
      {"position 0", two + "1\n0 2\n", fmt},
      {"position beyond n", two + "1\n1 3\n", fmt},
      {"negative position", two + "1\n-1 2\n", fmt},
      {"position not a number", two + "1\na 2\n", fmt},
      {"second field not a number", two + "1\n1 \n", fmt},
      {"one field", two + "1\n1\n", fmt},
      {"fields separated by a tab", two + "1\n1\t2\n", fmt},
      {"blank edge line", two + "2\n1 2\n\n", fmt},
      {"position overflows", two + "1\n1 4294967297\n", fmt},
      {"last vertex line yields no name", kGwHeader + "2\n|{a}|\n|{}|", fmt},
      {"negative vertex count", kGwHeader + "-1\n", "Error allocating vertex set by name/number. Not enough memory?"},
      {"negative edge count", two + "-1\n", "Error allocating edge set. Not enough memory?"},
  });
}

// ------------------------------------------------------ graph_read in general

TEST(GraphRead, DispatchesOnTheExactSuffix) {
  // The same bytes read three ways: edge list (A and pp), SIF (A and B), GW
  // (no header, so no vertex count).
  const std::string content = "A pp B\n";
  struct Case {
    const char* name;
    Names names;  // empty: the GW reader refused it
  };
  // The suffix match is case-sensitive and needs the dot: "x.GW" and plain "gw" fall through to
  // the edge list, which takes A and pp and ignores B as an extra column.
  const std::vector<Case> cases = {
      {"x.gw", {}}, {"x.sif", {"A", "B"}}, {"x.GW", {"A", "pp"}}, {"x.SIF", {"A", "pp"}},
      {"x.gwx", {"A", "pp"}}, {"gw", {"A", "pp"}}, {"sif", {"A", "pp"}}, {"x.txt", {"A", "pp"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.write(c.name, content);
    if (c.names.empty()) {
      // Here the full text is compared, with the detail line that run_errors cuts off. The content
      // has a single line, so the reader runs out before it reaches a count.
      EXPECT_EQ(load_error(path), "File format error in network file: " + path +
                                      "\nno vertex count after the four header lines");
    } else {
      EXPECT_EQ(names_by_number(*load(path)), c.names);
    }
  }
}

TEST(GraphRead, PrintsTheLoadReport) {
  TempDir dir;
  // The file name contains "%s" to show that the path is printed as data and never used as a
  // format string.
  std::string path = dir.write("r%s.txt", "A B\nB C\n");
  graph_ptr g;
  std::string out = capture_console([&] { g = graph_read(path); });
  EXPECT_EQ(out, "Graph " + path + " read. 3 vertices, 2 edges.\n");
  std::string empty = dir.write("e.sif", "");
  // An empty network still gets its report line, and without the part in parentheses, as nothing
  // was merged or dropped.
  out = capture_console([&] { g = graph_read(empty); });
  EXPECT_EQ(out, "Graph " + empty + " read. 0 vertices, 0 edges.\n");
  // What was merged or dropped is counted, in every format.
  const std::pair<std::string, std::string> counted[] = {
      {dir.write("m.txt", "A B\nB A\nA A\nB C\nC B\n"), "3 vertices, 2 edges (2 repeated edges merged, 1 self-loops dropped)"},
      {dir.write("m.sif", "A pp B B A\n"), "2 vertices, 1 edges (1 repeated edges merged, 1 self-loops dropped)"},
      {dir.write("m.gw", kGwHeader + "2\n|{a}|\n|{b}|\n3\n1 2\n2 1\n1 1\n"),
       "2 vertices, 1 edges (1 repeated edges merged, 1 self-loops dropped)"},
  };
  // In m.txt, "B A" and "C B" repeat earlier edges and "A A" is a self-loop: five lines, two
  // merged, one dropped, two edges left. The self-loop is counted as dropped, not as a repeat.
  for (const auto& [file, line] : counted) {
    out = capture_console([&] { g = graph_read(file); });
    EXPECT_EQ(out, "Graph " + file + " read. " + line + ".\n");
  }
}

// A file saved with a UTF-8 byte-order mark: the mark is no part of the first
// vertex name, in any format.
TEST(GraphRead, ByteOrderMarkIsNotPartOfTheFirstName) {
  TempDir dir;
  const std::string mark = "\xEF\xBB\xBF";
  const std::pair<const char*, std::string> files[] = {
      {"n.el", "alpha beta\nbeta gamma\n"},
      {"n.sif", "alpha pp beta gamma\n"},
      {"n.gw", kGwHeader + "3\n|{alpha}|\n|{beta}|\n|{gamma}|\n2\n1 2 0 |{}|\n2 3 0 |{}|\n"},
  };
  // In the first two formats the mark touches the name alpha and would become part of it if kept.
  // In the GW file it stands before the header, and the names must come out the same.
  for (const auto& [name, text] : files) {
    graph_ptr g = load(dir.write(name, mark + text));
    ASSERT_TRUE(g) << name;
    EXPECT_EQ(names_by_number(*g), (Names{"alpha", "beta", "gamma"})) << name;
  }
}

TEST(GraphRead, MissingFileIsReported) {
  TempDir dir;
  // Only the path is made, no file is written there, so the open itself has to fail.
  std::string path = dir.file("absent.gw");
  vn_status_clear(true);
  std::string out;
  bool aborted = false;
  try {
    out = capture_console([&] { graph_read(path); });
  } catch (const vn_abort&) {
    aborted = true;
  }
  EXPECT_TRUE(aborted);
  // The system's reason is part of the message, after the path.
  EXPECT_EQ(vn_errstr(), "Couldn't open network file: " + path + " (No such file or directory)");
  // The error flag stays set after the exception has been caught, hence the clearing on the next
  // line.
  EXPECT_EQ(vornaerrorp.load(), 1);
  vn_status_clear(true);
}

TEST(GraphRead, AFailedReaderLeavesTheTargetGraphUntouched) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    void (*reader)(graph&, std::FILE*, const std::string&);
  };
  // The readers are called directly, without graph_read. Each input starts well and breaks later,
  // so a reader that filled the graph as it went would leave traces of the good part.
  const std::vector<Case> cases = {
      {"bad.txt", "A B\nC\n", graph_edge_list_read},
      {"bad.sif", "A pp B\nC pp\n", graph_sif_read},
      {"bad.gw", kGwHeader + "2\n|{a}|\n", graph_read_vertices},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh graph for each case, with names found in none of the bad files, so that leftovers
    // and overwritten entries both show up below.
    graph_ptr g = load(dir.write("good.txt", "X Y\n"));
    std::string path = dir.write(c.name, c.content);
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    vn_status_clear(true);
    EXPECT_THROW(c.reader(*g, f, path), vn_abort);
    // The test opened the file and closes it here, after the throw: the reader does not take the
    // FILE over, even when it fails.
    std::fclose(f);
    vn_status_clear(true);
    EXPECT_EQ(names_by_number(*g), (Names{"X", "Y"}));
    EXPECT_EQ(stored_edges(*g), (Edges{{0, 1}}));
  }
}

TEST(GraphRead, OnlyRegularFilesAndPipesAreOpened) {
  // Checked by status before any open: /dev/zero would be read until memory
  // runs out. A FIFO no one writes to is refused at once, not waited for.
  TempDir dir;
  // The suffix is an ordinary network one, so the refusal comes from the kind of file and not from
  // its name. No writer is ever opened, and an ordinary blocking open for reading would hang the
  // test.
  const std::string fifo = dir.file("net.txt");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, const char*> cases[] = {
      {fifo, "an empty pipe, or one no program writes to"},
      {dir.str(), "not a regular file"},
      {"/dev/zero", "not a regular file"}};
  for (const auto& [path, reason] : cases) {
    vn_status_clear(true);
    EXPECT_THROW(graph_read(path), vn_abort) << path;
    // The reason in parentheses must fit each case, which tells an unused pipe from a directory or
    // a device.
    EXPECT_EQ(vn_errstr(), "Couldn't open network file: " + path + " (" + reason + ")");
  }
  vn_status_clear(true);
}

TEST(GraphRead, EndlessLineIsRefusedWithTheFileNameInEveryFormat) {
  TempDir dir;
  // The name alone already has the full permitted length, so whatever else stands on its line
  // takes that line over the bound.
  const std::string endless(kMaxLineBytes, 'a');
  const std::pair<const char*, std::string> cases[] = {
      {"long.txt", "A B\n" + endless + " B\n"},
      {"long.sif", endless + " pp B\n"},
      {"long.gw", kGwHeader + "1\n|{" + endless + "}|\n0\n"},
  };
  for (const auto& [name, content] : cases) {
    const std::string path = dir.write(name, content);
    vn_status_clear(true);
    EXPECT_THROW(capture_console([&] { graph_read(path); }), vn_abort) << name;
    // The file name must appear for each format, although the limit applies to single lines.
    EXPECT_EQ(vn_errstr(), "Line longer than 16 MiB in file: " + path);
  }
  // A line of exactly the bound, line end included, is read.
  const std::string fits = dir.write("fits.txt", "A " + std::string(kMaxLineBytes - 3, 'b') + "\n");
  // The line is "A ", kMaxLineBytes - 3 times "b" and the line end: 2 + (kMaxLineBytes - 3) + 1
  // bytes, exactly the bound. One more byte would be refused.
  vn_status_clear(true);
  graph_ptr g;
  capture_console([&] { g = graph_read(fits); });
  EXPECT_EQ(g->n_vertices, 2);
}

TEST(ReadLine, TrimsTrailingWhiteSpaceOnlyAndReadsWholeLines) {
  TempDir dir;
  std::string long_line(300000, 'z');
  std::string path = dir.write("lines", "abc  \r\n   \n" + long_line + "\n\t x\v\n  abc");
  std::FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Starts with old content to show that a call replaces the string and does not append to it.
  std::string line = "stale";
  // The line of blanks comes back as an empty string with a true result, so an empty line is not
  // the end of the file. Leading white space stays, and the last line is returned although it has
  // no line end.
  const std::vector<std::string> expected = {"abc", "", long_line, "\t x", "  abc"};
  for (const std::string& e : expected) {
    ASSERT_TRUE(read_line(f, line));
    EXPECT_EQ(line, e);
  }
  // Asked twice, because the end of the file has to be reported again on later calls.
  EXPECT_FALSE(read_line(f, line));
  EXPECT_FALSE(read_line(f, line));
  std::fclose(f);
}

}  // namespace
}  // namespace vorna
