// The alignment record (an injective map of network 1 into network 2, held as
// a permutation of network 2's vertex numbers whose first |V1| images are the
// map) and its scoring: EC, ICS, S3, the node-similarity score and their mix.
//
// Two scorers give identical counts: the reference one builds the composite
// graph of network-2 edges plus mapped network-1 edges in an Eigen sparse
// matrix (the definition of the counts); the fast one counts directly over a
// per-run index of both networks (score_index). alignment_compute uses the
// fast path when the scratch space holds an index, the reference path otherwise.
#pragma once

#include <memory>

#include <Eigen/SparseCore>

#include "align/permutation.hpp"
#include "graph/graph.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

struct alignment {
  const graph* domain = nullptr;  // network 1 (not owned)
  const graph* range = nullptr;   // network 2 (not owned)
  std::unique_ptr<permutation> perm;
  vn_int conserved_edges = -1;
  vn_int induced_edges = -1;
  vn_int union_edges = 0;
  float score = -1.0f;
  float edge_score = 0.0f;
  float node_score = 0.0f;
  vn_int is_computed = 0;
};

using composite_matrix = Eigen::SparseMatrix<std::int32_t, Eigen::ColMajor, std::int32_t>;
using composite_triplet = Eigen::Triplet<std::int32_t, std::int32_t>;

// Per-run read-only index used by the fast scorer (defined in fast_score.hpp).
struct score_index;

// Per-worker scoring scratch.
struct compute_aux_space {
  composite_matrix composite;
  std::vector<composite_triplet> triplets;  // exactly |E1| + |E2|
  std::vector<vn_int> image_mark;           // |V2|
  std::shared_ptr<const score_index> index; // null: reference scoring
  std::vector<vn_int> scratch;              // the fast scorer's own working space
};

// Null (after printing "alignment_malloc: Size of domain is larger than size of range\n")
// when |V1| > |V2|.
std::unique_ptr<alignment> alignment_calloc(const graph* domain, const graph* range);
void alignment_delete(std::unique_ptr<alignment> a);
void alignment_randomize(alignment& a, rng& r);

std::unique_ptr<compute_aux_space> compute_aux_space_malloc(const graph& domain, const graph& range,
                                                            std::shared_ptr<const score_index> index = {});
void compute_aux_space_delete(std::unique_ptr<compute_aux_space> s);

// Reference path pieces. With `listed` (one flag per network-1 vertex), only
// the listed vertices are mapped: the others mark no image and their edges
// are left out of the composite.
void alignment_composite_graph(const alignment& a, compute_aux_space& s, const std::vector<char>* listed = nullptr);
void alignment_edges_preserved(const composite_matrix& m, const std::vector<vn_int>& image_mark,
                               const alignment* a, vn_int* conserved, vn_int* union_count);

// Full scoring: counts, edge_score, node_score, score; sets is_computed = 1.
// score is 0 whenever the chosen quotient is not finite. The reference costs
// O(|V1| + |V2| + |E1| + |E2|) plus the sparse fill; the fast path (taken when
// s.index was built for these two networks) about O(|E1| + |V2|).
void alignment_compute(alignment& a, const carrier& c, compute_aux_space& s);
void alignment_compute_reference(alignment& a, const carrier& c, compute_aux_space& s);

// Fills score fields from already known counts (shared by both scorers and the
// local search, so the arithmetic is written once).
// With `listed`, the node score sums the listed vertices only.
void alignment_finish_scores(alignment& a, const carrier& c, vn_int conserved, vn_int union_count,
                             const std::vector<char>* listed = nullptr);

// Scores a map that leaves the network-1 vertices with listed[i] == 0
// unaligned (as read from a file that names only part of network 1): their
// edges are never conserved but stay in |E1| and in the union, their
// similarity counts 0; the denominators are those of the whole network 1.
// Always on the reference path.
void alignment_compute_partial(alignment& a, const carrier& c, compute_aux_space& s, const std::vector<char>& listed);

// Both over all |V1| vertices; with `listed`, an unlisted vertex adds nothing.
float alignment_nodescore_compute(const alignment& a, const carrier& c, const std::vector<char>* listed = nullptr);
float alignment_node_correctness(const alignment& a, const std::vector<char>* listed = nullptr);
// The share of network-1 vertices that `a` maps where `truth` (a map between
// the same two networks) does: node correctness when the true map is known
// but the names differ. Unlisted vertices count as wrong. O(|V1|).
float alignment_truth_correctness(const alignment& a, const alignment& truth, const std::vector<char>* listed = nullptr);

// The largest connected component of the conserved subgraph (the edges the
// conserved-subgraph file lists, each distinct vertex pair once, and their
// ends): most vertices, among equals most edges. Rebuilds the composite in s.
struct common_subgraph_size {
  vn_int vertices = 0;
  vn_int edges = 0;
};
common_subgraph_size alignment_largest_common_subgraph(const alignment& a, compute_aux_space& s,
                                                       const std::vector<char>* listed = nullptr);
// +1 when b scores higher, -1 when a does, 0 otherwise (NaN compares equal).
int alignment_compare(const alignment* a, const alignment* b, const carrier* c);

}  // namespace vorna
