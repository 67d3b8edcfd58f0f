// Refining a map by Frank-Wolfe steps on the relaxed quadratic assignment:
// maximise f(P) = trace(A P B P^T) (twice the edges the map conserves when P
// is a map) over fractional maps P, |V1| x |V2| with rows summing to 1 and
// columns to at most 1 (network 1 padded with isolated vertices, without
// storing them). From the start map each step takes the gradient 2 A P B,
// the map Q that maximises <gradient, Q> (one linear assignment), and the
// best point on the segment from P to Q (f is quadratic along it, so the step
// has a closed form); it stops when a step gains next to nothing and rounds
// P to a map with one more assignment. P stays a mix of the few maps it went
// through, so it is held as short per-row lists and the gradient costs about
// |E1| x (steps so far) x (mean degree of network 2) per step. With an S3
// or ICS scoring a second descent from the best map charges the network-2
// edges induced among the image too, since more conserved edges alone can
// lower S3.
//
// Dense form: the assignment looks at every pair (|V1| x |V2| floats). Above
// the dense limit, the restricted form allows per row only the pairs that can
// matter: the candidate lists (when given), the start's image, the pairs P
// already uses and the best pairs of the current gradient row; it then solves
// a sparse assignment, so memory stays O(|V1| x (k + allowed)).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "align/permutation.hpp"
#include "search/candidates.hpp"
#include "graph/graph.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

struct fw_options {
  vn_int max_iterations = 100;  // steps per descent at most
  // Stop once a step raises the relaxed objective by less than this share of it.
  double tolerance = 1e-4;
  // The dense form when |V1| x |V2| is at most this; restricted above.
  std::int64_t dense_limit = std::int64_t{4000} * 4000;
  // Start from (1 - share) x the start map + share x the flat matrix (every
  // pair 1 / |V2|): a share above 0 lets the first steps look beyond the
  // start's neighbourhood.
  double flat_share = 0.0;
  // Restricted form: the pairs with the largest gradient allowed per row and step.
  vn_int gradient_partners = 64;
  // The run's scoring. When given, maps are ranked by its score (the measure
  // with node similarity mixed in) instead of by conserved edges, and node
  // similarity (use_node_score, alpha < 1) enters the relaxed objective as a
  // linear term: alpha EC + (1 - alpha) mean similarity.
  const carrier* scoring = nullptr;
  // With a scoring whose measure is S3 or ICS: a second descent from the
  // first one's best map whose relaxed objective also charges the network-2
  // edges induced among the image, at the rate at which that map's score
  // trades them against conserved edges (s / (1 + s) per edge for S3 of s),
  // so that it heads for a higher score, not only for more conserved edges.
  bool induced = true;
};

struct fw_result {
  permutation map;              // degree |V2|: the map, then the unused vertices ascending
  vn_int start_conserved = 0;   // conserved edges of the start and of `map`, exactly counted
  vn_int conserved = 0;
  double start_score = 0.0;     // the ranking key of both: the scoring's score, or the conserved edges
  double score = 0.0;
  vn_int iterations = 0;        // steps taken, both descents
  vn_int first_descent_steps = 0;  // of which the first descent's
  bool dense = false;           // which form ran
  bool interrupted = false;     // the control expired before the steps stalled
  double induced_charge = 0.0;  // the second descent's charge per induced edge (0: none ran)
  double relaxed = 0.0;         // objective of the last fractional P (f, or the mix with node similarity)
  std::int64_t pairs = 0;       // pairs the last assignment looked at
  // Per step: the relaxed objective of P before it, and the value the line
  // search expects after it (the next step's `objective` within a descent).
  std::vector<double> objective, predicted;
};

// Refines `start` (a permutation of degree |V2| whose first |V1| images are
// the map) and returns the best map it met by conserved edges (with a
// scoring: by its score): the start itself, a step's assignment or the
// rounded result, so the map never gets worse. Checks
// ctl.expired() at least every 50 ms (also inside the assignments) and then
// returns the best so far. Uses ctl.n_threads for the gradients; the result
// depends only on the inputs and the thread count. Requires |V1| <= |V2| and a
// start of degree |V2| (std::invalid_argument otherwise); `candidates`, when
// given, must be for these networks. Cost per step: the gradient (see above),
// one assignment (dense: O(|V1| |V2|) and up, restricted: the allowed pairs
// times a log), one exact count O(|E1| + |V2|); memory O(|V1| |V2|) dense.
fw_result frank_wolfe_run(const graph& g1, const graph& g2, const permutation& start, const build_control& ctl,
                          const fw_options& o, const candidate_lists* candidates = nullptr);

struct construct_index;

// What the refiner sets up for a pair before its first step (the adjacency,
// the score index, the scoring record, the gradient threads), made once for
// every start refined on the pair: run(start, candidates) is
// frank_wolfe_run(g1, g2, start, ctl, o, candidates), result for result.
// `adjacency`, when given, must be the constructive index of g1 and g2 (its
// distinct-neighbour lists are taken instead of built again). g1, g2, ctl,
// the scoring and the index must outlive the refiner; o is copied. Throws
// std::invalid_argument when |V1| > |V2|.
class fw_refiner {
 public:
  fw_refiner(const graph& g1, const graph& g2, const build_control& ctl, const fw_options& o,
             const construct_index* adjacency = nullptr);
  ~fw_refiner();
  fw_refiner(const fw_refiner&) = delete;
  fw_refiner& operator=(const fw_refiner&) = delete;

  fw_result run(const permutation& start, const candidate_lists* candidates = nullptr);

 private:
  struct pair_setup;
  std::unique_ptr<pair_setup> setup_;
};

// The map of frank_wolfe_run.
permutation frank_wolfe_refine(const graph& g1, const graph& g2, const permutation& start, const build_control& ctl,
                               const fw_options& o, const candidate_lists* candidates = nullptr);

}  // namespace vorna
