// The whole alignment as one graph for a network viewer: a node per aligned
// pair and per network-2 vertex left out of the map, every edge of either
// network once, marked by where it is found. GraphML (Cytoscape, yEd,
// Gephi) or GML.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "align/alignment.hpp"
#include "align/export_format.hpp"
#include "similarity/annotations.hpp"

namespace vorna {

// The text of the export. Nodes: one per network-2 vertex (attribute name2,
// and for an image name1 and aligned = true), one per unaligned network-1
// vertex of a partial alignment (`listed` 0; name1 only); with `go`, an
// aligned pair whose two proteins are annotated carries go_consistency (the
// Jaccard of their term sets). Edges: each distinct vertex pair once, kind
// "conserved" (in network 2 and mapped from network 1), "only_network1" or
// "only_network2". Names are escaped for the format. Cost O(|V2| + |E1| +
// |E2|) expected.
std::string alignment_export_text(const alignment& a, export_format f, const go_data* go = nullptr,
                                  const std::vector<char>* listed = nullptr);

// Writes the export to path, whole or not at all (through a temporary file);
// a failure is fatal with a message naming the file.
void alignment_export_write(const alignment& a, export_format f, const std::string& path, const go_data* go = nullptr,
                            const std::vector<char>* listed = nullptr);

}  // namespace vorna
