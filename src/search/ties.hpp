// Ties at the optimum: many maps share the best score (vertices with the same
// neighbours, or parts of network 1 conserved in several ways), and the
// search ends on any of them. Among those, prefer the map whose pairs are also
// alike by topological similarity: a hill climb on that secondary key that
// takes only moves that keep or raise the score.
#pragma once

#include "search/search_state.hpp"
#include "search/candidates.hpp"

namespace vorna {

struct tie_result {
  vn_int moves = 0;         // moves taken
  double similarity = 0.0;  // sum over network 1 of the candidate score of its pair, after
};

// Raises the sum of candidate scores of the map in s (pairs outside a
// vertex's candidate list score 0) by swaps and changes towards each
// vertex's candidates, taking a move only when the objective does not fall
// and the sum rises (or the objective rises). Stops when a pass over network
// 1 finds nothing, or when ctl expires. Deterministic.
// Cost per pass O(|V1| k (deg + k)).
tie_result tie_break(anneal_state& s, const candidate_lists& cand, const build_control& ctl);

// The sum of candidate scores of the map held in perm.
double candidate_similarity(const candidate_lists& cand, const std::vector<vn_int>& perm);

}  // namespace vorna
