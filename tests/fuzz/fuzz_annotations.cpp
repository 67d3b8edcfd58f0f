// Arbitrary bytes as an OBO ontology and as an annotation file (GAF or
// plain pairs), read against a fixed small network, with and without the
// ontology the same bytes made. A refusal must be a recorded fatal error; an
// accepted ontology must hold valid parent numbers, accepted annotations
// sorted distinct valid terms, and the similarity made of them the Jaccard
// index of exactly the pairs that share a term.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <fstream>

#include "common/graph_fixture.hpp"
#include "core/status.hpp"
#include "similarity/annotations.hpp"

namespace {

using namespace vorna;

struct fixture {
  graph_ptr gp = testing::make_graph({"a", "b", "P1", "GO:0000001"});
  const graph& g = *gp;
  std::string dir;
  fixture() {
    char tmpl[] = "/tmp/vorna-fuzz-go-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    dir = tmpl;
    if (!std::freopen("/dev/null", "w", stdout)) abort();  // the load lines
  }
  ~fixture() { rmdir(dir.c_str()); }
};

void check_terms(const go_terms& t) {
  const auto n = static_cast<vn_int>(t.names.size());
  if (t.aspect.size() != t.names.size()) abort();
  if (t.from_ontology && t.parents.size() != t.names.size()) abort();
  for (const auto& ps : t.parents)
    for (vn_int p : ps)
      if (p < 0 || p >= n) abort();
}

template <class F>
bool refused(F&& f) {
  vn_status_clear(true);
  try {
    f();
    return false;
  } catch (const vn_abort&) {
    if (!vornaerrorp.load() || vn_errstr().empty()) abort();
    return true;
  }
}

void read_annotations(const fixture& fx, const std::string& path, go_terms terms) {
  go_data d;
  if (refused([&] {
        d.a1 = go_annotations_read(path, fx.g, go_aspect::all, terms);
        d.a2 = d.a1;
        d.terms = terms;
      }))
    return;
  check_terms(d.terms);
  if (d.a1.terms.size() != static_cast<size_t>(fx.g.n_vertices)) abort();
  for (const auto& set : d.a1.terms)
    for (size_t k = 0; k < set.size(); ++k)
      if (set[k] < 0 || set[k] >= static_cast<vn_int>(d.terms.names.size()) || (k && set[k - 1] >= set[k])) abort();
  const sparse_similarity s = go_similarity(d, fx.g.n_vertices, fx.g.n_vertices);
  for (vn_int i = 0; i < fx.g.n_vertices; ++i)
    for (vn_int j = 0; j < fx.g.n_vertices; ++j)
      if (sparse_similarity_get(s, i, j) != go_jaccard(d.a1.terms[i], d.a2.terms[j])) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixture fx;
  const std::string path = fx.dir + "/input";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::optional<go_terms> ontology;
  if (!refused([&] { ontology = go_ontology_read(path); })) check_terms(*ontology);
  read_annotations(fx, path, go_terms{});
  if (ontology) read_annotations(fx, path, *ontology);
  unlink(path.c_str());
  return 0;
}
