// The statistics record, its file modes, and the initial population reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <set>

#include "core/status.hpp"
#include "ga/ga_fixture.hpp"
#include "align/alignment_io.hpp"
#include "core/util.hpp"
#include "ga/stats.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::capture_console;
using testing::ga_fixture;
using testing::read_file;

// 24 edges over 10 vertices, so the record's ratios come out round.
std::string twenty_four_edges() {
  std::string s;
  int n = 0;
  for (int u = 0; u < 10 && n < 24; ++u)
    for (int v = u + 1; v < 10 && n < 24; ++v, ++n) s += format_string("v%d v%d\n", u, v);
  return s;
}

TEST(Stats, RecordFromTheCounts) {
  const std::string net = twenty_four_edges();
  ga_fixture f(net.c_str(), net.c_str());
  auto a = alignment_calloc(f.g1.get(), f.g2.get());  // identity: every name matches
  a->conserved_edges = 12;
  a->induced_edges = 16;
  a->union_edges = 28;
  a->score = 0.25f;
  a->node_score = 0.0f;
  EXPECT_EQ(alignment_stats_record(*a, 7),
            "generation 7\nscore 0.250000\nnode_score 0.000000\nEC_score 0.500000\nICS_score 0.750000\n"
            "S3_score 0.428571\nnode_correctness 1.000000\n\n");
}

TEST(Stats, EdgelessNetworkOnePrintsNotANumber) {
  ga_fixture f("a a\nb b\n", "x y\n");
  auto a = alignment_calloc(f.g1.get(), f.g2.get());
  auto space = compute_aux_space_malloc(*f.g1, *f.g2);
  alignment_compute(*a, *f.car, *space);
  const std::string record = alignment_stats_record(*a, -1);
  EXPECT_THAT(record, HasSubstr("generation -1\n"));
  EXPECT_THAT(record, HasSubstr("nan\nICS_score"));  // 0 conserved / 0 edges
}

TEST(Stats, FileModes) {
  ga_fixture f;
  auto pop = f.random(4, 2, 1);
  const std::string path = f.dir.file("stats.txt");
  const std::string r5 = alignment_stats_record(*pop->alignments[0], 5);
  struct Step {
    vn_int generation;
    int records_after;  // how many records the file holds afterwards
  };
  const Step steps[] = {{5, 1}, {6, 2}, {0, 1}, {3, 2}, {-1, 1}, {-1, 1}};
  for (const Step& s : steps) {
    const std::string out = capture_console([&] { population_save_best_stats(s.generation, *pop, path.c_str()); });
    EXPECT_EQ(out, alignment_stats_record(*pop->alignments[0], s.generation));
    const std::string content = read_file(path);
    int records = 0;
    for (std::size_t at = 0; (at = content.find("generation ", at)) != std::string::npos; ++at) ++records;
    EXPECT_EQ(records, s.records_after) << "after generation " << s.generation;
  }
  EXPECT_EQ(read_file(path), alignment_stats_record(*pop->alignments[0], -1));
}

TEST(Stats, UnopenableFileAbandonsWithAMessage) {
  ga_fixture f;
  auto pop = f.random(3, 1, 1);
  vn_status_clear(true);
  const std::string path = f.dir.file("missing/stats.txt");
  EXPECT_THROW(capture_console([&] { population_save_best_stats(2, *pop, path.c_str()); }), vn_abort);
  const std::string out = capture_console([&] {
    try {
      population_save_best_stats(2, *pop, path.c_str());
    } catch (const vn_abort&) {
    }
  });
  EXPECT_THAT(out, HasSubstr("population_save_best_stats: Couldn't open file: " + path + "\n"));
  EXPECT_EQ(vn_errstr(), "Couldn't open file: " + path + " (No such file or directory)");
}

TEST(PathDirname, PosixSemantics) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b", "a"}, {"list.txt", "."}, {"/b", "/"}, {"a/b/", "a"}, {"/", "/"}, {"x/y/z.txt", "x/y"}, {"", "."}};
  for (const auto& [in, out] : cases) EXPECT_EQ(path_dirname(in), out) << in;
}

// ---- population_read ----

struct read_fixture : ga_fixture {
  // alignment files in sub/: a shifted map and the identity
  std::string shifted = "a b\nb c\nc d\nd e\ne f\nf g\n";
  std::string identity = "a a\nb b\nc c\nd d\ne e\nf f\n";
  read_fixture() {
    std::filesystem::create_directory(dir.path() / "sub");
    dir.write("sub/one.aln", shifted);
    dir.write("sub/two.aln", identity);
  }
  // The first |V1| images of every member.
  std::set<std::vector<vn_int>> maps(const population& pop) const {
    std::set<std::vector<vn_int>> out;
    for (vn_int i = 0; i < pop.size; ++i) {
      const auto& e = pop.alignments[std::size_t(i)]->perm->elements;
      out.insert(std::vector<vn_int>(e.begin(), e.begin() + g1->n_vertices));
    }
    return out;
  }
  std::vector<vn_int> map_of(const std::string& text) {
    auto a = alignment_calloc(g1.get(), g2.get());
    const std::string p = dir.write("probe.aln", text);
    capture_console([&] { alignment_read(*a, p.c_str(), r); });
    return std::vector<vn_int>(a->perm->elements.begin(), a->perm->elements.begin() + g1->n_vertices);
  }
  population_ptr read(const std::string& list_name, vn_int size, std::string* out = nullptr) {
    population_ptr pop;
    std::string printed = capture_console(
        [&] { pop = population_read(*car, size, 1, *g1, *g2, dir.file(list_name).c_str(), 2, options()); });
    if (out) *out = printed;
    return pop;
  }
};

TEST(PopulationRead, ShortListIsToppedUpAndRanked) {
  read_fixture f;
  f.dir.write("sub/list.txt", "one.aln\n two.aln\t\r\n");
  std::string out;
  auto pop = f.read("sub/list.txt", 5, &out);
  EXPECT_THAT(out, HasSubstr("Reading alignments from: " + f.dir.file("sub/list.txt") + "\n"));
  EXPECT_THAT(out, HasSubstr("Alignment " + f.dir.file("sub") + "/two.aln read.\n"));
  const auto maps = f.maps(*pop);
  EXPECT_TRUE(maps.count(f.map_of(f.shifted)));
  EXPECT_TRUE(maps.count(f.map_of(f.identity)));
  EXPECT_EQ(pop->alignments[0]->perm->elements[0], f.map_of(f.identity)[0]);  // identity scores best
  for (vn_int i = 0; i < 5; ++i) EXPECT_EQ(pop->alignments[std::size_t(i)]->is_computed, 1);
}

TEST(PopulationRead, LongListReadsOnlySizeLines) {
  read_fixture f;
  f.dir.write("sub/list.txt", "one.aln\ntwo.aln\ndoes-not-exist.aln\n");
  std::string out;
  auto pop = f.read("sub/list.txt", 2, &out);
  EXPECT_THAT(out, ::testing::Not(HasSubstr("does-not-exist")));
  EXPECT_EQ(f.maps(*pop).size(), 2u);
}

TEST(PopulationRead, EmptyListGivesRandomMembers) {
  read_fixture f;
  f.dir.write("empty.txt", "");
  auto pop = f.read("empty.txt", 4);
  for (vn_int i = 1; i < 4; ++i)
    EXPECT_GE(pop->alignments[std::size_t(i - 1)]->score, pop->alignments[std::size_t(i)]->score);
}

TEST(PopulationRead, BadEntriesAbandonWithTheReadersMessage) {
  struct Case {
    std::string list;
    std::string message;
  };
  read_fixture f;
  const std::string sub = f.dir.file("sub");
  const std::string absolute = f.dir.write("top.aln", f.identity);  // exists only at the top
  const Case cases[] = {
      {"one.aln\n\n", sub + "/"},  // a blank line is the directory itself
      {absolute + "\n", "Couldn't open alignment file: " + sub + "/" + absolute},  // joined as it is
      {"missing.aln\n", "Couldn't open alignment file: " + sub + "/missing.aln"},
  };
  for (const Case& c : cases) {
    f.dir.write("sub/bad.txt", c.list);
    vn_status_clear(true);
    EXPECT_THROW(f.read("sub/bad.txt", 3), vn_abort) << c.list;
    EXPECT_THAT(vn_errstr(), HasSubstr(c.message)) << c.list;
  }
  vn_status_clear(true);
  EXPECT_THROW(f.read("no-such-list.txt", 3), vn_abort);
  EXPECT_EQ(vn_errstr(),
            "Error reading population file: " + f.dir.file("no-such-list.txt") + " (No such file or directory)");
  // A directory or a FIFO as the list is refused, not read as an empty list.
  for (const std::string& list : {f.dir.file("sub"), f.dir.file("fifo")}) {
    if (list.ends_with("fifo")) {
      ASSERT_EQ(mkfifo(list.c_str(), 0600), 0);
    }
    vn_status_clear(true);
    EXPECT_THROW(f.read(list.substr(f.dir.str().size() + 1), 3), vn_abort);
    EXPECT_EQ(vn_errstr(), "Error reading population file: " + list + " (not a regular file)");
  }
}

TEST(PopulationRead, LongEntryIsReadWhole) {
  read_fixture f;
  std::string rel;
  for (int i = 0; i < 12; ++i) rel += std::string(50, char('a' + i)) + "/";
  std::filesystem::create_directories(f.dir.path() / "sub" / rel);
  rel += "deep.aln";
  ASSERT_GT(rel.size(), 600u);
  f.dir.write("sub/" + rel, f.shifted);
  f.dir.write("sub/list.txt", rel + "\n");
  auto pop = f.read("sub/list.txt", 3);
  EXPECT_TRUE(f.maps(*pop).count(f.map_of(f.shifted)));
}

TEST(PopulationRead, ListWithoutDirectoryResolvesFromTheCurrentDirectory) {
  read_fixture f;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(f.dir.path() / "sub");
  f.dir.write("sub/list.txt", "two.aln\n");
  population_ptr pop;
  std::string out = capture_console([&] { pop = population_read(*f.car, 2, 1, *f.g1, *f.g2, "list.txt", 1, f.options()); });
  std::filesystem::current_path(cwd);
  EXPECT_THAT(out, HasSubstr("Alignment ./two.aln read.\n"));
}

}  // namespace
}  // namespace vorna
