// Run-wide scoring settings (`carrier`): the edge measure, the weight alpha
// of the edge score and the node similarity, dense or sparse, read by the
// formats of similarity_read.hpp or given in memory as named pairs.
// Every failure is fatal: vn_error with the message, then vn_quit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/edge_measure.hpp"
#include "graph/graph.hpp"
#include "similarity/similarity_read.hpp"
#include "similarity/sparse_similarity.hpp"

namespace vorna {

struct carrier {
  edge_measure measure = edge_measure::s3;
  vn_int use_node_score = 0;  // 1 when a similarity file was given
  float alpha = 0.5f;         // weight of the edge score
  // Dense: |V1| x |V2| row-major (entry i * |V2| + j); empty when
  // use_node_score is 0 or when the similarity is held in `sparse` instead.
  std::vector<float> similarity;
  vn_int similarity_columns = 0;  // |V2| when use_node_score is 1
  sparse_similarity sparse;       // in use when its row_start is not empty
};

// Similarity of network-1 vertex i and network-2 vertex j. Every reader of the
// similarity goes through here, so that its storage can change in one place.
inline float carrier_similarity(const carrier& c, vn_int i, vn_int j) {
  if (!c.sparse.row_start.empty()) return sparse_similarity_get(c.sparse, i, j);
  return c.similarity[static_cast<std::size_t>(i) * static_cast<std::size_t>(c.similarity_columns) +
                      static_cast<std::size_t>(j)];
}

// path == nullptr: no similarity. Otherwise reads the file of the given kind
// (similarity_read): csv and matrix into the dense matrix, blast and tsv into
// `sparse`.
std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, edge_measure measure, float alpha,
                                        const char* path,
                                        similarity_format format = similarity_format::by_name);
void carrier_delete(std::unique_ptr<carrier> c);

// Node similarity given in memory as named pairs (a library caller's table):
// pairs not listed are 0 and a pair listed twice keeps the larger value. A
// name that is not a vertex of its network, or a value that is negative or
// not finite, fails with vn_error + vn_quit naming the pair. Held sparsely:
// O(pairs log pairs).
struct similarity_pair {
  std::string name1, name2;
  float value = 0.0f;
};
std::unique_ptr<carrier> carrier_create_from_pairs(const graph& g1, const graph& g2, edge_measure measure, float alpha,
                                                   const std::vector<similarity_pair>& pairs);

}  // namespace vorna
