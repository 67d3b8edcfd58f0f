// Alignments given by vertex names in memory (a library caller's mapping),
// the counterpart of the alignment files for callers that hold no file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "align/alignment.hpp"

namespace vorna {

// Sets a's map from (network-1 name, network-2 name) pairs that name every
// network-1 vertex exactly once and no network-2 vertex twice; the
// network-2 vertices outside the map follow in ascending number order (no
// score reads them). A pair that breaks this fails with vn_error + vn_quit
// naming the vertex, and leaves a unchanged. O(|pairs| log |V| + |V2|).
// With `listed`, the pairs may leave network-1 vertices out: those take the
// free network-2 vertices in ascending order, and `listed` receives one flag
// per network-1 vertex (1 when a pair names it), for alignment_compute_partial.
void alignment_set_names(alignment& a, const std::vector<std::pair<std::string, std::string>>& pairs,
                         std::vector<char>* listed = nullptr);

// The map as (network-1 name, network-2 name) pairs in network-1 vertex
// number order.
std::vector<std::pair<std::string, std::string>> alignment_names(const alignment& a);

}  // namespace vorna
