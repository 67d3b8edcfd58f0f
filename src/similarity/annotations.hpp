// Functional annotations of the proteins of a network (Gene Ontology terms):
// the readers of annotation files (GAF 2.x, plain or gzip-compressed, and
// two-column "protein term" lists) and of an OBO ontology, the propagation of
// each protein's terms to their ancestors, and what is made of the term sets:
// the functional agreement of an alignment's pairs and a sparse node
// similarity. Every failure is fatal: vn_error with the message, then vn_quit.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/types.hpp"
#include "graph/graph.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

// Which branch of the ontology counts: biological process (P), molecular
// function (F), cellular component (C), or all three.
enum class go_aspect { all, process, function, component };
// "P", "F", "C" or "all" (either case); nullopt otherwise.
std::optional<go_aspect> go_aspect_from_name(std::string_view name);
const char* go_aspect_name(go_aspect a);

// The terms both networks' annotations are numbered in. Read from an
// ontology it holds every term with its branch and parents; without one it
// grows with the terms the annotation files name.
struct go_terms {
  std::unordered_map<std::string, vn_int> index;  // term id (and alternative ids) -> number
  std::vector<std::string> names;                 // number -> primary id
  std::vector<char> aspect;                       // 'P', 'F', 'C', or 0 when not known
  std::vector<std::vector<vn_int>> parents;       // is_a and part_of; empty without an ontology
  bool from_ontology = false;
  vn_int obsolete = 0;  // obsolete terms in the ontology, which annotations may not use
};

// An OBO file (e.g. go-basic.obo): the [Term] stanzas' id, alt_id,
// namespace, is_a and "relationship: part_of" lines; obsolete terms are left
// out; parents that name no term are ignored. An empty or term-less file is
// refused ("No terms in ontology file: %s"). Cost: linear in the file.
go_terms go_ontology_read(const std::string& path);

// The term sets of one network's vertices.
struct go_annotations {
  std::vector<std::vector<vn_int>> terms;  // per vertex number: sorted, distinct; empty = not annotated
  vn_int annotated = 0;                    // vertices with at least one term
  long long lines = 0;                     // annotation lines read
  long long negated = 0;                   // GAF lines with the NOT qualifier, left out
  long long unknown_names = 0;             // lines whose protein is no vertex of the network
  long long unknown_terms = 0;             // terms not in the ontology (obsolete or mistyped), left out
  long long other_aspect = 0;              // lines of another branch than the one asked for
};

// Reads an annotation file for the vertices of g: GAF lines (tab-separated,
// 15 or more columns; '!' lines are comments) give the protein as column 2,
// 3 or one of the synonyms of column 11, whichever is a vertex name, the term
// as column 5 and its branch as column 9; a line whose qualifier (column 4)
// holds NOT says the protein lacks the term and is skipped. Any other line
// is "protein term [term ...]" separated by blanks, commas or semicolons
// ('#' lines are comments). With an ontology in `terms`, terms it does not
// hold are skipped and counted, every set is extended by the ancestors of
// its terms, and the roots (which every annotated protein of a branch
// shares) are left out; without one, new terms are added to `terms` and
// only the direct terms count. A branch other than all needs the GAF column
// or an ontology for a two-column line. Cost: linear in the file plus, with
// an ontology, the ancestors of the terms used.
go_annotations go_annotations_read(const std::string& path, const graph& g, go_aspect aspect, go_terms& terms);

// |a ∩ b| / |a ∪ b| of two sorted, distinct sets; 0 when both are empty.
float go_jaccard(std::span<const vn_int> a, std::span<const vn_int> b);

// What the annotation options of a run ask for.
struct go_settings {
  std::string annotations1, annotations2;  // both or neither
  std::string ontology;                    // empty: no propagation
  go_aspect aspect = go_aspect::all;
  bool as_similarity = false;              // the Jaccard of term sets becomes the node similarity
  bool given() const { return !annotations1.empty() || !annotations2.empty(); }
};

// The annotations of both networks of a run, numbered in one term table.
struct go_data {
  go_terms terms;
  go_annotations a1, a2;
};

// Reads the ontology (when given) and both annotation files, printing one
// load line for each ("Ontology %s read: ...", "Annotations %s read: ...").
// Refuses settings that give only one annotation file. Both networks loaded.
std::shared_ptr<const go_data> go_load(const go_settings& s, const graph& g1, const graph& g2);

// The functional agreement of a map, over the pairs whose two proteins are
// both annotated: the mean Jaccard of their term sets (consistency), the
// share of them that share a term, and their number. With no such pair the
// two means are NaN. image[i] is the network-2 vertex of network-1 vertex i;
// with `listed`, a vertex whose flag is 0 is unaligned and left out. O(sum
// of the pairs' set sizes).
struct go_measures {
  float consistency = NAN, shared_fraction = NAN;
  vn_int annotated_pairs = 0;
};
go_measures go_measures_of(const go_data& go, std::span<const vn_int> image, const std::vector<char>* listed = nullptr);

// The Jaccard of term sets as a sparse node similarity: only the pairs that
// share a term are stored. Cost: for every network-1 term, the network-2
// proteins that carry it; memory in proportion to the pairs stored.
sparse_similarity go_similarity(const go_data& go, vn_int n1, vn_int n2);

// The text lines after a statistics record:
// "GO_consistency %f\nGO_shared_term_fraction %f\nGO_annotated_pairs %d\n\n".
std::string go_measures_text(const go_measures& m);

}  // namespace vorna
