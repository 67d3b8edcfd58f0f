// Secondary-key hill climb among maps of equal score; see ties.hpp.
#include "search/ties.hpp"

#include <chrono>

namespace vorna {

// Reads only the first cand.n1 entries of perm; tie_break sums afresh here on each exit instead of
// accumulating gains.
double candidate_similarity(const candidate_lists& cand, const std::vector<vn_int>& perm) {
  double sum = 0.0;
  for (vn_int u = 0; u < cand.n1; ++u) sum += cand.score_of(u, perm[static_cast<std::size_t>(u)]);
  return sum;
}

tie_result tie_break(anneal_state& s, const candidate_lists& cand, const build_control& ctl) {
  tie_result out;
  const vn_int n1 = s.index->n1;
  // Lists of another size, or without candidates, leave the map as it is.
  if (cand.n1 != n1 || cand.k == 0) {
    out.similarity = candidate_similarity(cand, s.perm);
    return out;
  }
  double objective = anneal_objective(s);
  bool changed = true;
  for (int pass = 0; changed && pass < 64; ++pass) {
    changed = false;
    for (vn_int u = 0; u < n1; ++u) {
      // Moves are applied whole, so stopping between vertices leaves a valid map.
      if ((u & 255) == 0 && ctl.expired()) {
        out.similarity = candidate_similarity(cand, s.perm);
        return out;
      }
      const vn_int p = s.perm[static_cast<std::size_t>(u)];
      const float here = cand.score_of(u, p);
      const vn_int* partners = cand.partners_of(u);
      const float* scores = cand.scores_of(u);
      for (vn_int i = 0; i < cand.k; ++i) {
        const vn_int v = partners[i];
        // A strictly higher score also rules out v == p, so j != u as anneal_move_eval requires.
        if (v < 0 || scores[i] <= here) break;  // best first: nothing further can gain
        const vn_int j = s.position[static_cast<std::size_t>(v)];
        // A swap also moves j onto p: count what j loses and gains.
        double gain = static_cast<double>(scores[i]) - here;
        // If u goes from 0.4 to 0.9 and j from 0.8 to 0.1, gain is 0.5 - 0.7 = -0.2: no swap.
        // Positions from n1 on hold no pair.
        if (j < n1) gain += static_cast<double>(cand.score_of(j, p)) - cand.score_of(j, v);
        if (!(gain > 0.0)) continue;
        const anneal_move m = anneal_move_eval(s, u, j);
        const double next = anneal_objective(s, s.conserved + m.d_conserved, s.union_count + m.d_union,
                                             s.node_sum + m.d_node);
        // Equal objectives pass, so the climb can cross a plateau; the strictly positive gain
        // keeps it from cycling.
        if (next < objective) continue;
        anneal_move_apply(s, m);
        objective = next;
        ++out.moves;
        changed = true;
        // p and here are stale once u has moved; the next pass looks at u again.
        break;
      }
    }
  }
  out.similarity = candidate_similarity(cand, s.perm);
  return out;
}

}  // namespace vorna
