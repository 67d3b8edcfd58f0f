// GO annotations: the GAF, two-column and OBO readers (propagation, the NOT
// qualifier, aspects, alternative and obsolete ids, compressed files), the
// Jaccard of term sets, the measures of a map and the sparse similarity.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/graph_fixture.hpp"
#include "common/tempdir.hpp"
#include "core/status.hpp"
#include "similarity/annotations.hpp"

namespace vorna {
namespace {

using ::testing::HasSubstr;
using testing::capture_console;
using testing::make_graph;
using testing::TempDir;

// A short DAG: 2 and 3 are "signalling" terms under the process root 1, 4 is
// a sibling of 3 (alternative id 99); 6 is part of the component root 5; 7
// is obsolete.
const char* kOntology =
    "format-version: 1.2\n\n"
    "[Term]\nid: GO:0000001\nname: process\nnamespace: biological_process\n\n"
    "[Term]\nid: GO:0000002\nname: signalling\nnamespace: biological_process\nis_a: GO:0000001 ! process\n\n"
    "[Term]\nid: GO:0000003\nnamespace: biological_process\nis_a: GO:0000002 ! signalling\n\n"
    "[Term]\nid: GO:0000004\nnamespace: biological_process\nis_a: GO:0000002\nalt_id: GO:0000099\n\n"
    "[Term]\nid: GO:0000005\nnamespace: cellular_component\n\n"
    "[Term]\nid: GO:0000006\nnamespace: cellular_component\nrelationship: part_of GO:0000005 ! membrane\n\n"
    "[Term]\nid: GO:0000007\nnamespace: biological_process\nis_obsolete: true\n\n"
    "[Typedef]\nid: part_of\nname: part of\n";

// One GAF 2.2 line: protein id, symbol, qualifier, term, aspect, synonyms.
std::string gaf(const std::string& id, const std::string& symbol, const std::string& qualifier,
                const std::string& term, const std::string& aspect, const std::string& synonyms = "") {
  return "UniProtKB\t" + id + "\t" + symbol + "\t" + qualifier + "\t" + term + "\tPMID:1\tIDA\t\t" + aspect +
         "\t\t" + synonyms + "\tprotein\ttaxon:4932\t20200101\tSGD\t\t\n";
}

class Annotations : public ::testing::Test {
 protected:
  void SetUp() override {
    vn_status_clear(true);
    g1 = make_graph({"a", "b", "c", "d"}, {{0, 1}, {1, 2}, {2, 3}});
    g2 = make_graph({"x", "y", "z", "w", "v"}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}});
    obo = dir.write("go.obo", kOntology);
    // a by its symbol, b by a synonym, c only by a NOT line and an obsolete
    // term, d not at all; "zzz" is no vertex.
    gaf1 = dir.write("a.gaf", "!gaf-version: 2.2\n" + gaf("P1", "a", "", "GO:0000003", "P") +
                                  gaf("P2", "bsym", "", "GO:0000006", "C", "B1|b") +
                                  gaf("P3", "c", "NOT", "GO:0000003", "P") + gaf("P3", "c", "", "GO:0000007", "P") +
                                  gaf("P9", "zzz", "", "GO:0000003", "P"));
    two2 = dir.write("b.txt", "# network 2\nx GO:0000099\ny GO:0000006\nz GO:0000003\nw GO:0000005\n");
  }
  go_data load(bool ontology, go_aspect aspect = go_aspect::all) {
    go_settings s;
    s.annotations1 = gaf1;
    s.annotations2 = two2;
    if (ontology) s.ontology = obo;
    s.aspect = aspect;
    std::shared_ptr<const go_data> d;
    capture_console([&] { d = go_load(s, *g1, *g2); });
    return *d;
  }
  std::vector<std::string> names_of(const go_data& d, const std::vector<vn_int>& set) {
    std::vector<std::string> out;
    for (vn_int k : set) out.push_back(d.terms.names[static_cast<std::size_t>(k)]);
    return out;
  }
  TempDir dir;
  graph_ptr g1, g2;
  std::string obo, gaf1, two2;
};

TEST_F(Annotations, DirectTermsWithoutOntology) {
  const go_data d = load(false);
  const vn_int a = graph_find_vertex_number(*g1, "a"), b = graph_find_vertex_number(*g1, "b");
  const vn_int c = graph_find_vertex_number(*g1, "c"), dd = graph_find_vertex_number(*g1, "d");
  EXPECT_THAT(names_of(d, d.a1.terms[a]), ::testing::ElementsAre("GO:0000003"));
  EXPECT_THAT(names_of(d, d.a1.terms[b]), ::testing::ElementsAre("GO:0000006"));  // found by synonym
  // The NOT line is left out; without an ontology the obsolete term counts.
  EXPECT_THAT(names_of(d, d.a1.terms[c]), ::testing::ElementsAre("GO:0000007"));
  EXPECT_TRUE(d.a1.terms[dd].empty());
  EXPECT_EQ(d.a1.negated, 1);
  EXPECT_EQ(d.a1.unknown_names, 1);
  EXPECT_EQ(d.a1.annotated, 3);
}

TEST_F(Annotations, OntologyPropagatesAndDropsRootsAndObsoleteTerms) {
  const go_data d = load(true);
  const vn_int a = graph_find_vertex_number(*g1, "a"), c = graph_find_vertex_number(*g1, "c");
  const vn_int x = graph_find_vertex_number(*g2, "x"), w = graph_find_vertex_number(*g2, "w");
  EXPECT_THAT(names_of(d, d.a1.terms[a]), ::testing::UnorderedElementsAre("GO:0000002", "GO:0000003"));
  // The alternative id reads as its term; the root is left out.
  EXPECT_THAT(names_of(d, d.a2.terms[x]), ::testing::UnorderedElementsAre("GO:0000002", "GO:0000004"));
  EXPECT_TRUE(d.a1.terms[c].empty());  // its only positive term is obsolete
  EXPECT_EQ(d.a1.unknown_terms, 1);
  EXPECT_TRUE(d.a2.terms[w].empty());  // annotated to a root only
  // a and x share no direct term, but a parent: propagation changes the answer.
  EXPECT_FLOAT_EQ(go_jaccard(load(false).a1.terms[a], load(false).a2.terms[x]), 0.0f);
  EXPECT_FLOAT_EQ(go_jaccard(d.a1.terms[a], d.a2.terms[x]), 1.0f / 3.0f);
}

TEST_F(Annotations, AspectFilter) {
  const go_data p = load(true, go_aspect::process);
  EXPECT_TRUE(p.a1.terms[graph_find_vertex_number(*g1, "b")].empty());
  EXPECT_FALSE(p.a1.terms[graph_find_vertex_number(*g1, "a")].empty());
  EXPECT_TRUE(p.a2.terms[graph_find_vertex_number(*g2, "y")].empty());  // from the ontology's namespace
  EXPECT_GT(p.a1.other_aspect, 0);
  // A two-column file has no aspect column: without an ontology it cannot be filtered.
  EXPECT_THROW(load(false, go_aspect::component), vn_abort);
  EXPECT_THAT(vn_errstr(), HasSubstr("needs the aspect column of a GAF file or an ontology"));
}

TEST_F(Annotations, CompressedFileReadsAsPlain) {
  const std::string plain = testing::read_file(gaf1);
  const std::string gz = dir.file("a.gaf.gz");
  gzFile f = gzopen(gz.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(gzwrite(f, plain.data(), static_cast<unsigned>(plain.size())), static_cast<int>(plain.size()));
  gzclose(f);
  go_terms t1, t2;
  go_annotations a, b;
  capture_console([&] {
    a = go_annotations_read(gaf1, *g1, go_aspect::all, t1);
    b = go_annotations_read(gz, *g1, go_aspect::all, t2);
  });
  EXPECT_EQ(a.terms, b.terms);
  EXPECT_EQ(t1.names, t2.names);
  // A truncated stream is an error, not a short file.
  const std::string whole = testing::read_file(gz);
  const std::string cut = dir.write("cut.gaf.gz", whole.substr(0, whole.size() / 2));
  go_terms t3;
  EXPECT_THROW(capture_console([&] { go_annotations_read(cut, *g1, go_aspect::all, t3); }), vn_abort);
}

TEST_F(Annotations, Refusals) {
  struct bad {
    const char* label;
    std::function<void()> run;
    const char* message;
  } cases[] = {
      {"empty ontology", [&] { go_ontology_read(dir.write("e.obo", "")); }, "No terms in ontology file"},
      {"missing file",
       [&] {
         go_terms t;
         go_annotations_read(dir.file("nope.gaf"), *g1, go_aspect::all, t);
       },
       "Error opening annotation file"},
      {"directory",
       [&] {
         go_terms t;
         go_annotations_read(dir.str(), *g1, go_aspect::all, t);
       },
       "not a regular file"},
      {"a line with a protein and no term",
       [&] {
         go_terms t;
         go_annotations_read(dir.write("one.txt", "a GO:0000001\nb\n"), *g1, go_aspect::all, t);
       },
       "Error in annotation file (line = 2)"},
      {"one file only",
       [&] {
         go_settings s;
         s.annotations1 = gaf1;
         go_load(s, *g1, *g2);
       },
       "--annotations1 and --annotations2"},
  };
  for (const bad& b : cases) {
    vn_status_clear(true);
    EXPECT_THROW(capture_console(b.run), vn_abort) << b.label;
    EXPECT_THAT(vn_errstr(), HasSubstr(b.message)) << b.label;
  }
}

TEST_F(Annotations, CyclicOntologyEnds) {
  const std::string cyc = dir.write(
      "cyc.obo", "[Term]\nid: T:1\nis_a: T:2\n\n[Term]\nid: T:2\nis_a: T:1\n\n[Term]\nid: T:3\nis_a: T:1\n");
  go_terms t;
  go_annotations a;
  capture_console([&] {
    t = go_ontology_read(cyc);
    a = go_annotations_read(dir.write("c.txt", "a T:3\n"), *g1, go_aspect::all, t);
  });
  EXPECT_EQ(a.terms[graph_find_vertex_number(*g1, "a")].size(), 3u);
}

TEST(GoJaccard, Table) {
  struct row {
    std::vector<vn_int> a, b;
    float j;
  } rows[] = {{{}, {}, 0.0f}, {{1}, {}, 0.0f}, {{1, 2}, {3}, 0.0f}, {{1, 2}, {1, 2}, 1.0f},
              {{1, 2, 3}, {2, 3, 4, 5}, 0.4f}, {{5}, {1, 3, 5, 7}, 0.25f}};
  for (const row& r : rows) {
    EXPECT_FLOAT_EQ(go_jaccard(r.a, r.b), r.j);
    EXPECT_FLOAT_EQ(go_jaccard(r.b, r.a), r.j);
  }
}

TEST_F(Annotations, MeasuresOfAMapCountOnlyAnnotatedPairs) {
  const go_data d = load(true);
  auto image_of = [&](std::vector<std::pair<const char*, const char*>> pairs) {
    std::vector<vn_int> image(4);
    for (auto [n1, n2] : pairs)
      image[graph_find_vertex_number(*g1, n1)] = graph_find_vertex_number(*g2, n2);
    return image;
  };
  // a-x 1/3, b-y 1; c and d are not annotated.
  const std::vector<vn_int> im = image_of({{"a", "x"}, {"b", "y"}, {"c", "z"}, {"d", "w"}});
  const go_measures m = go_measures_of(d, im);
  EXPECT_EQ(m.annotated_pairs, 2);
  EXPECT_FLOAT_EQ(m.consistency, (1.0f / 3.0f + 1.0f) / 2.0f);
  EXPECT_FLOAT_EQ(m.shared_fraction, 1.0f);
  // a onto y shares nothing.
  const go_measures swapped = go_measures_of(d, image_of({{"a", "y"}, {"b", "x"}, {"c", "z"}, {"d", "w"}}));
  EXPECT_EQ(swapped.annotated_pairs, 2);
  EXPECT_FLOAT_EQ(swapped.consistency, 0.0f);
  EXPECT_FLOAT_EQ(swapped.shared_fraction, 0.0f);
  // Unaligned vertices are left out; with no annotated pair the means are NaN.
  std::vector<char> listed(4, 0);
  listed[graph_find_vertex_number(*g1, "b")] = 1;
  EXPECT_EQ(go_measures_of(d, im, &listed).annotated_pairs, 1);
  listed.assign(4, 0);
  const go_measures none = go_measures_of(d, im, &listed);
  EXPECT_EQ(none.annotated_pairs, 0);
  EXPECT_TRUE(std::isnan(none.consistency));
  EXPECT_THAT(go_measures_text(none), HasSubstr("GO_annotated_pairs 0\n\n"));
}

TEST_F(Annotations, SimilarityStoresExactlyThePairsThatShareATerm) {
  for (bool ontology : {false, true}) {
    const go_data d = load(ontology);
    sparse_similarity s;
    capture_console([&] { s = go_similarity(d, g1->n_vertices, g2->n_vertices); });
    std::size_t sharing = 0;
    for (vn_int i = 0; i < g1->n_vertices; ++i)
      for (vn_int j = 0; j < g2->n_vertices; ++j) {
        const float want = go_jaccard(d.a1.terms[i], d.a2.terms[j]);
        sharing += want > 0.0f;
        EXPECT_FLOAT_EQ(sparse_similarity_get(s, i, j), want) << i << " " << j;
      }
    EXPECT_EQ(s.values.size(), sharing);
  }
}

}  // namespace
}  // namespace vorna
