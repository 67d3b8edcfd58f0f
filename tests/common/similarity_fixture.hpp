// A similarity file that takes a while to read: every pair of the vertices
// of two edge-list networks, one "name1 name2 value" line each (2.25 million
// lines, about 40 MB and a second's reading, for two 1,500-vertex networks).
#pragma once

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/tempdir.hpp"

namespace vorna::testing {

inline std::set<std::string> edge_list_names(const std::string& path) {
  std::set<std::string> out;
  std::istringstream in(read_file(path));
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

inline void write_every_pair_similarity(const std::string& net1, const std::string& net2, const std::string& path) {
  std::ofstream tsv(path);
  const std::set<std::string> names2 = edge_list_names(net2);
  int k = 0;
  for (const std::string& a : edge_list_names(net1))
    for (const std::string& b : names2) tsv << a << ' ' << b << ' ' << (++k % 97) / 97.0 << '\n';
}

}  // namespace vorna::testing
