// The scoring settings and the node similarity they carry; see carrier.hpp.
#include "similarity/carrier.hpp"

#include <cmath>

#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

// A null path leaves both stores empty and use_node_score at 0. Otherwise the reader fills either
// the dense matrix or the sparse table, and carrier_similarity picks the sparse one when its
// row_start is not empty.
std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, edge_measure measure, float alpha,
                                        const char* path, similarity_format format) {
  std::unique_ptr<carrier> c;
  vn_alloc("Error allocating auxiliary space. Not enough memory?", [&] { c = std::make_unique<carrier>(); });
  c->measure = measure;
  c->alpha = alpha;
  c->use_node_score = path ? 1 : 0;
  if (path) {
    similarity_values v = similarity_read(g1, g2, path, format);
    c->similarity = std::move(v.dense);
    c->sparse = std::move(v.sparse);
    // Row stride of the dense matrix: with 4 columns, the pair (2, 1) is entry 2 * 4 + 1 = 9.
    c->similarity_columns = g2.n_vertices;
  }
  return c;
}

void carrier_delete(std::unique_ptr<carrier> c) { c.reset(); }

std::unique_ptr<carrier> carrier_create_from_pairs(const graph& g1, const graph& g2, edge_measure measure, float alpha,
                                                   const std::vector<similarity_pair>& pairs) {
  // The null path reads no file, so the similarity is filled in below.
  std::unique_ptr<carrier> c = carrier_create(g1, g2, measure, alpha, nullptr);
  // Held sparsely like a BLAST or pair-list file: memory in proportion to
  // the pairs given, not to |V1| x |V2|.
  std::vector<similarity_hit> hits = vn_alloc("Error allocating matrix. Not enough memory?", [&] {
    std::vector<similarity_hit> out;
    // Room for every pair is taken here, inside vn_alloc, so the push_back calls below never
    // reallocate outside its error handling.
    out.reserve(pairs.size());
    return out;
  });
  for (const similarity_pair& p : pairs) {
    const vn_int u = graph_find_vertex_number(g1, p.name1);
    if (u < 0) vn_fail(format_string("Unknown network-1 vertex name \"%s\" in node similarity", p.name1.c_str()));
    const vn_int v = graph_find_vertex_number(g2, p.name2);
    if (v < 0) vn_fail(format_string("Unknown network-2 vertex name \"%s\" in node similarity", p.name2.c_str()));
    // The finite test is needed beside the sign test: NaN < 0 is false, so NaN would otherwise
    // pass.
    if (!std::isfinite(p.value) || p.value < 0.0f)
      vn_fail(format_string("Node similarity of \"%s\" and \"%s\" must be a finite number >= 0 (got %g)",
                         p.name1.c_str(), p.name2.c_str(), static_cast<double>(p.value)));
    hits.push_back({u, v, p.value});
  }
  c->sparse = vn_alloc("Error allocating matrix. Not enough memory?",
                       [&] { return sparse_similarity_build(g1.n_vertices, std::move(hits)); });
  // carrier_create left this at 0 because it was given no path.
  c->use_node_score = 1;
  return c;
}

}  // namespace vorna
