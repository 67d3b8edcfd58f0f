// Network files as the databases export them, told apart by their content:
// STRING links, BioGRID TAB 2.0 / 3.0, PSI-MITAB, CSV and tab-separated lists
// with and without headers, gzip-compressed and streamed through a pipe; the
// load line naming what was found, and the messages of what is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/input_fixture.hpp"
#include "common/tempdir.hpp"
#include "core/status.hpp"
#include "graph/graph_read.hpp"

namespace vorna {
namespace {

using vorna::testing::capture_console;
using vorna::testing::pipe_feed;
using vorna::testing::TempDir;
using vorna::testing::write_gz;

// Builds small network files in memory, hands them to the reader in several guises and checks
// either the resulting graph or the error text. The row and header helpers make the content, which
// two tables of cases pair with read options and an expected outcome. One loop per table delivers
// the content, calls graph_read under capture_console and compares results. The reader's error
// state is shared by the whole process, so the tests that look at vn_errstr clear it first. The
// last two tests check a truncated gzip file and the merging of repeated edges.
std::string tabs(const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& f : fields) out += (out.empty() ? "" : "\t") + f;
  return out + "\n";
}

// A BioGRID row: interaction id, Entrez A/B, BioGRID ids, systematic A/B,
// symbols A/B, then the other columns up to `columns`.
std::string biogrid_row(const std::string& id, const std::string& ea, const std::string& eb, const std::string& sa,
                        const std::string& sb, int columns) {
  // These nine fields follow the column order of biogrid_header, so the two must change together.
  // A systematic name of "-" still yields the symbol "sym-", which is why the row that drops out
  // under systematic names remains when symbols are chosen.
  std::vector<std::string> f{id, ea, eb, "1" + ea, "1" + eb, sa, sb, "sym" + sa, "sym" + sb};
  while (static_cast<int>(f.size()) < columns) f.push_back("-");
  return tabs(f);
}

// Fifteen named columns come first, then numbered fillers up to the full width: "Column 15" to
// "Column 23" for TAB 2.0, and on to "Column 36" for TAB 3.0. Besides the width, the two versions
// differ in the name of the fifteenth column.
std::string biogrid_header(bool v3) {
  std::vector<std::string> h{"#BioGRID Interaction ID", "Entrez Gene Interactor A", "Entrez Gene Interactor B",
                             "BioGRID ID Interactor A", "BioGRID ID Interactor B", "Systematic Name Interactor A",
                             "Systematic Name Interactor B", "Official Symbol Interactor A",
                             "Official Symbol Interactor B", "Synonyms Interactor A", "Synonyms Interactor B",
                             "Experimental System", "Experimental System Type", "Author",
                             v3 ? "Publication Source" : "Pubmed ID"};
  while (h.size() < (v3 ? 37u : 24u)) h.push_back("Column " + std::to_string(h.size()));
  return tabs(h);
}

std::string biogrid(bool v3) {
  // The same widths as in biogrid_header, so that the rows are as wide as their header.
  const int n = v3 ? 37 : 24;
  // Both orientations of one interaction, a second experiment repeating it,
  // a self-interaction, and a row without systematic names.
  return biogrid_header(v3) + biogrid_row("1", "851", "852", "YAL001C", "YAL002W", n) +
         biogrid_row("2", "852", "851", "YAL002W", "YAL001C", n) +
         biogrid_row("3", "851", "852", "YAL001C", "YAL002W", n) +
         biogrid_row("4", "853", "853", "YAL003W", "YAL003W", n) + biogrid_row("5", "851", "854", "YAL001C", "-", n);
}

// Fifteen columns with the score last. Interactor A carries a second identifier, EBI-1, which is
// the same in each row: a reader that took it instead of the first one would fold P1 and P2 into
// one vertex.
std::string mitab_row(const std::string& a, const std::string& b) {
  std::vector<std::string> f{"uniprotkb:" + a + "|intact:EBI-1", "uniprotkb:" + b, "-", "-", "-", "-", "-", "-",
                             "-", "-", "-", "-", "-", "-", "intact-miscore:0.5"};
  return tabs(f);
}

// Three edges, each listed in both orientations with the same score. At a threshold of 700 the two
// lines with 400 fall out and the other four merge into two edges. All three vertices remain,
// since YAL003W still has its link of 750.
const std::string kLinks =
    "protein1 protein2 combined_score\n"
    "4932.YAL001C 4932.YAL002W 900\n"
    "4932.YAL002W 4932.YAL001C 900\n"
    "4932.YAL001C 4932.YAL003W 400\n"
    "4932.YAL003W 4932.YAL001C 400\n"
    "4932.YAL002W 4932.YAL003W 750\n"
    "4932.YAL003W 4932.YAL002W 750\n";

// The way the content reaches graph_read: as a file written unchanged, as a gzip file, or through
// a pipe that has no file name of its own.
enum class carried { plain, gz, pipe };

// The cases fill these fields by position, so a new field or a changed order has to be carried
// through the whole table.
struct FormatCase {
  const char* label;
  std::string file;  // name within the temporary directory
  std::string content;
  carried how = carried::plain;
  network_read_options options;
  // Counted after merging and after self-loops are dropped. A vertex seen in nothing but a
  // self-loop still counts.
  int vertices, edges;
  std::string first_name;  // vertex 0
  std::string note;        // the load line's parenthesis, "" for none
};

network_read_options with(network_format f) {
  network_read_options o;
  o.format = f;
  return o;
}
// The format stays at its default, so the reader still has to recognise the file as STRING links
// by itself.
network_read_options min_score(double s) {
  network_read_options o;
  o.min_score = s;
  return o;
}
network_read_options ids(biogrid_ids i) {
  network_read_options o;
  o.ids = i;
  return o;
}

TEST(NetworkFormats, EachFormatGivesItsNetworkAndNamesWhatWasFound) {
  // The carriage returns must not end up in the names: with "YAL002W\r" and "YAL002W" kept apart
  // there would be four vertices instead of three.
  const std::string csv_header = "protein_a,protein_b\r\nYAL001C,YAL002W\r\nYAL002W,YAL003W\r\n";
  // The BioGRID counts come from the five rows of biogrid(). By Entrez id, rows 2 and 3 merge into
  // row 1, row 4 is a self-loop and row 5 adds 851-854: four vertices, two edges. By systematic
  // name row 5 has no identifier and is left out, which leaves three vertices and one edge;
  // YAL003W is there through its self-loop alone.
  const std::vector<FormatCase> cases = {
      {"STRING links, both orientations", "links.txt", kLinks, carried::plain, {}, 3, 3, "4932.YAL001C",
       "STRING links, 3 repeated edges merged"},
      {"STRING links with a score threshold", "links.txt", kLinks, carried::plain, min_score(700), 3, 2,
       "4932.YAL001C", "STRING links, combined_score >= 700, 2 links below the score left out, 2 repeated edges merged"},
      {"STRING links compressed, any name", "links.dat", kLinks, carried::gz, {}, 3, 3, "4932.YAL001C",
       "STRING links, 3 repeated edges merged"},
      {"BioGRID TAB 2.0, Entrez by default", "bg.tab2.txt", biogrid(false), carried::plain, {}, 4, 2, "851",
       "BioGRID TAB 2.0, Entrez Gene identifiers (--biogrid-ids entrez), 2 repeated edges merged, "
       "1 self-loops dropped"},
      {"BioGRID TAB 2.0, systematic names", "bg.txt", biogrid(false), carried::plain, ids(biogrid_ids::systematic), 3,
       1, "YAL001C",
       "BioGRID TAB 2.0, Systematic Name identifiers (--biogrid-ids systematic), 1 rows without that identifier "
       "left out, 2 repeated edges merged, 1 self-loops dropped"},
      {"BioGRID TAB 3.0, symbols", "bg3.txt", biogrid(true), carried::plain, ids(biogrid_ids::symbol), 4, 2,
       "symYAL001C",
       "BioGRID TAB 3.0, Official Symbol identifiers (--biogrid-ids symbol), 2 repeated edges merged, "
       "1 self-loops dropped"},
      {"PSI-MITAB with its header", "intact.txt",
       "#ID(s) interactor A\tID(s) interactor B\n" + mitab_row("P1", "P2") + mitab_row("P2", "P3") +
           mitab_row("P2", "P1"),
       carried::plain, {}, 3, 2, "P1", "PSI-MITAB, the first identifier of each interactor, 1 repeated edges merged"},
      {"PSI-MITAB without a header", "intact.tsv", mitab_row("P1", "P2") + mitab_row("P3", "P1"), carried::plain, {},
       3, 2, "P1", "PSI-MITAB, the first identifier of each interactor"},
      {"CSV with a header and CRLF", "net.csv", csv_header, carried::plain, {}, 3, 2, "YAL001C",
       "comma-separated, header line skipped"},
      {"CSV without a header, quoted, any name", "net.txt", "\"A\",\"B\"\n\"B\",\"C\"\n", carried::plain, {}, 3, 2,
       "A", "comma-separated"},
      {"CSV through a pipe", "", csv_header, carried::pipe, {}, 3, 2, "YAL001C", "comma-separated, header line skipped"},
      {"tab-separated with a header", "net.tsv", "node1\tnode2\nA\tB\nB\tC\n", carried::plain, {}, 3, 2, "A",
       "header line skipped"},
      {"a header told by its score column", "net.txt", "x y score\nA B 0.5\nB C 0.75\n", carried::plain, {}, 3, 2,
       "A", "header line skipped"},
      {"names with spaces in a named tsv", "net.txt", "alpha one\tbeta\nbeta\tgamma two\n", carried::plain,
       with(network_format::tsv), 3, 2, "alpha one", "tab-separated"},
      {"plain edge list compressed", "net.el.gz", "A B\nB C\n", carried::gz, {}, 3, 2, "A", ""},
      {"plain edge list through a pipe, larger than the pipe's buffer", "", [] {
         std::string s;
         // A path from v0 to v20000, about 258 kB of text. A Linux pipe holds 64 KiB by default,
         // so the data cannot all be waiting in the pipe before the reader starts.
         for (int i = 0; i < 20000; ++i) s += "v" + std::to_string(i) + " v" + std::to_string(i + 1) + "\n";
         return s;
       }(), carried::pipe, {}, 20001, 20000, "v0", ""},
      {"GW compressed", "net.gw.gz", "LEDA.GRAPH\nx\ny\n-2\n2\n|{a}|\n|{b}|\n1\n1 2 0 |{}|\n", carried::gz, {}, 2,
       1, "a", ""},
      {"GW by its content, whatever the name", "net.txt", "h\nh\nh\nh\n2\n|{a}|\n|{b}|\n1\n1 2\n", carried::plain, {},
       2, 1, "a", ""},
      {"SIF compressed", "net.sif.gz", "A pp B C\n", carried::gz, {}, 3, 2, "A", ""},
  };
  // Several cases share a file name such as net.txt, so each file is written in the loop just
  // before it is read.
  TempDir dir;
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path;
    // Declared outside the branch that fills it, so that the feed lives until the read is over.
    std::unique_ptr<pipe_feed> feed;
    if (c.how == carried::gz) path = write_gz(dir.file(c.file), c.content);
    if (c.how == carried::plain) path = dir.write(c.file, c.content);
    if (c.how == carried::pipe) {
      feed = std::make_unique<pipe_feed>(c.content);
      path = feed->path();
    }
    graph_ptr g;
    // Without this, the text shown on a failure could stem from an earlier case.
    vn_status_clear(true);
    std::string out;
    try {
      out = capture_console([&] { g = graph_read(path, c.options); });
    } catch (const vn_abort&) {
      // FAIL returns from the test, so the cases after this one do not run.
      FAIL() << vn_errstr();
    }
    ASSERT_TRUE(g);
    EXPECT_EQ(g->n_vertices, c.vertices);
    EXPECT_EQ(g->n_edges, c.edges);
    // Guards the access to vertex 0 below, as the count check above does not stop the test.
    ASSERT_GT(g->n_vertices, 0);
    EXPECT_EQ(g->vertices_by_number[0]->name, c.first_name);
    const std::string note = c.note.empty() ? "" : " (" + c.note + ")";
    // The whole console output is compared, so an extra line or warning fails the case too.
    EXPECT_EQ(out, "Graph " + path + " read. " + std::to_string(c.vertices) + " vertices, " +
                       std::to_string(c.edges) + " edges" + note + ".\n");
  }
}

struct RefusalCase {
  const char* label;
  std::string file;
  std::string content;
  bool gz = false;
  network_read_options options;
  std::string message;  // "@" stands for the path; both lines (or the start, ending in "...")
};

TEST(NetworkFormats, RefusalsNameTheLineAndTheMend) {
  // The length is given because the header contains zero bytes, which would otherwise end the
  // string early. The ten bytes are a well-formed gzip header, so the file passes for gzip and the
  // fault shows once the data is inflated.
  std::string damaged = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "this is no deflate data";
  // The expected texts also fix how a line is quoted: a tab appears as \x09, and a line of 100
  // characters is cut to 80 followed by "...".
  const std::vector<RefusalCase> cases = {
      {"commas on some lines only", "mix.txt", "A,B\nC D\n", false, {},
       "Cannot tell the format of network file: @\nsome lines are split by commas (\"A,B\"), others by white space "
       "(\"C D\"): name it with --format el, csv, tsv, gw, sif, string, biogrid or mitab"},
      {"commas in a file named an edge list", "net.txt", "A,B\n", false, with(network_format::edge_list),
       "Error reading network file: @\nline 1: \"A,B\": commas separate fields here: use --format csv"},
      {"one name in a CSV file", "net.csv", "A,B\nC\r\n", false, {},
       "Error reading network file: @\nline 2: \"C\": an edge needs two names"},
      {"tabs in a file named CSV", "net.csv", "A\tB\n", false, with(network_format::csv),
       "Error reading network file: @\nline 1: \"A\\x09B\": tabs separate fields here: use --format tsv"},
      {"a long line is cut in the message", "net.txt", "A B\n" + std::string(100, 'x') + "\n", false, {},
       "Error reading network file: @\nline 2: \"" + std::string(80, 'x') + "...\": an edge needs two names"},
      {"a STRING score that is no number", "links.txt", "protein1 protein2 combined_score\nA B high\n", false, {},
       "Error reading network file: @\nline 2: \"A B high\": the score is not a number"},
      {"a score threshold for a file without scores", "net.txt", "A B\n", false, min_score(700),
       "--min-score applies to STRING links files only, not to network file: @\nthe file was read as el; name it "
       "with --format string if it is one"},
      {"BioGRID without the identifier columns", "bg.txt", "#BioGRID Interaction ID\tSomething\n1\t2\n", false, {},
       "File format error in network file: @\nline 1: the header has no column \"Entrez Gene Interactor A\" and "
       "\"Entrez Gene Interactor B\""},
      {"damaged compressed data", "net.txt.gz", damaged, false, {},
       "Couldn't open network file: @ (damaged compressed data (..."},
      {"GW edge out of range", "net.gw", "h\nh\nh\nh\n1\n|{a}|\n1\n1 2\n", false, {},
       "File format error in network file: @\nedge line 1: \"1 2\": positions run from 1 to 1"},
  };
  TempDir dir;
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Written as it stands, not through write_gz, which would wrap the damaged bytes in a valid
    // gzip file.
    const std::string path = dir.write(c.file, c.content);
    vn_status_clear(true);
    std::string message = c.message;
    // Each search starts again from the front, so this relies on a temporary path without "@".
    for (std::size_t at; (at = message.find('@')) != std::string::npos;) message.replace(at, 1, path);
    EXPECT_THROW(capture_console([&] { graph_read(path, c.options); }), vn_abort);
    // An ending of "(..." leaves the detail after the bracket open: the three dots are cut off and
    // the rest is compared as a prefix. The case of the long line has its dots in the middle and
    // is therefore compared in full.
    if (message.ends_with("(..."))
      EXPECT_EQ(vn_errstr().substr(0, message.size() - 3), message.substr(0, message.size() - 3));
    else
      EXPECT_EQ(vn_errstr(), message);
  }
  vn_status_clear(true);
}

TEST(NetworkFormats, CompressedDataCutShortIsAReadError) {
  std::string text;
  // Distinct names on each line, close to 400 kB in all, so that the compressed file is still long
  // after a quarter of it is cut away.
  for (int i = 0; i < 30000; ++i) text += "a" + std::to_string(i) + " b" + std::to_string(i) + "\n";
  TempDir dir;
  const std::string full = write_gz(dir.file("full.gz"), text);
  std::string bytes = vorna::testing::read_file(full);
  // Past the head that is read at opening, so the reader meets the cut.
  const std::string cut = dir.write("cut.gz", bytes.substr(0, bytes.size() * 3 / 4));
  vn_status_clear(true);
  EXPECT_THROW(capture_console([&] { graph_read(cut); }), vn_abort);
  // The first line must match exactly; the cause is then looked for anywhere in the message, so
  // its surroundings may vary.
  EXPECT_EQ(vn_errstr().substr(0, vn_errstr().find('\n')), "Error reading network file: " + cut);
  EXPECT_NE(vn_errstr().find("compressed data cut short"), std::string::npos) << vn_errstr();
  vn_status_clear(true);
}

// The fault of repeated edges: listed twice in network 1, an edge counted as
// conserved twice. Merged on load, the network is the simple graph it stands for.
TEST(NetworkFormats, RepeatsInEitherOrientationMakeOneEdge) {
  TempDir dir;
  // The rule is checked on both ways into a graph: here from a file, below from pairs of names in
  // memory.
  const graph_ptr g = graph_load(dir.write("n1.el", "A B\nB A\n"));
  EXPECT_EQ(g->n_vertices, 2);
  EXPECT_EQ(g->n_edges, 1);
  network_load_report r;
  // Of the three pairs the first makes the edge, the second counts as merged and the third as a
  // self-loop, so each counter in the report ends at 1.
  const graph_ptr built = graph_from_names({}, {{"A", "B"}, {"B", "A"}, {"A", "A"}}, &r);
  EXPECT_EQ(built->n_edges, 1);
  EXPECT_EQ(r.merged, 1);
  EXPECT_EQ(r.self_loops, 1);
}

}  // namespace
}  // namespace vorna
