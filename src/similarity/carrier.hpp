// Run-wide scoring settings (`carrier`) and the two node-similarity readers:
// a CSV pair list (path ending ".csv") and a plain matrix with a size header.
// Every failure is fatal: vn_error with the message, then vn_quit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graph/graph.hpp"

namespace vorna {

struct carrier {
  vn_int measure = 2;         // 0 = EC, 1 = ICS, 2 = S3
  vn_int use_node_score = 0;  // 1 when a similarity file was given
  float alpha = 0.5f;         // weight of the edge score
  // |V1| x |V2| row-major (entry i * |V2| + j); empty when use_node_score is 0.
  std::vector<float> similarity;
  vn_int similarity_columns = 0;  // |V2| when use_node_score is 1
};

// Similarity of network-1 vertex i and network-2 vertex j. Every reader of the
// similarity goes through here, so that its storage can change in one place.
inline float carrier_similarity(const carrier& c, vn_int i, vn_int j) {
  return c.similarity[static_cast<std::size_t>(i) * static_cast<std::size_t>(c.similarity_columns) +
                      static_cast<std::size_t>(j)];
}

// path == nullptr: no similarity. Reads the matrix with the CSV reader when the
// path ends exactly in ".csv", else with the plain reader.
std::unique_ptr<carrier> carrier_create(const graph& g1, const graph& g2, vn_int measure, float alpha,
                                        const char* path);
void carrier_delete(std::unique_ptr<carrier> c);

// Node similarity given in memory as named pairs (a library caller's table):
// pairs not listed are 0 and a pair listed twice keeps the larger value. A
// name that is not a vertex of its network, or a value that is negative or
// not finite, fails with vn_error + vn_quit naming the pair.
struct similarity_pair {
  std::string name1, name2;
  float value = 0.0f;
};
std::unique_ptr<carrier> carrier_create_from_pairs(const graph& g1, const graph& g2, vn_int measure, float alpha,
                                                   const std::vector<similarity_pair>& pairs);

std::vector<float> matrix_read_csv(const std::string& path, const graph& g1, const graph& g2);
std::vector<float> matrix_read(const std::string& path, vn_int rows, vn_int columns);

}  // namespace vorna
