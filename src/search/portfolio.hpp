// The start maps of the timed search: every constructive builder the pair can
// afford, run within one build control, the results scored and ranked. The
// search then decides how many threads start from which (by measured gain).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "align/permutation.hpp"
#include "search/search_state.hpp"
#include "search/candidates.hpp"
#include "graph/graph.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

struct portfolio_start {
  permutation map;
  double objective = 0.0;  // the searched objective (anneal_objective)
  std::string builder;     // which builder made it, for reports
};

struct start_portfolio {
  std::vector<portfolio_start> starts;  // best objective first; distinct maps
  std::shared_ptr<const candidate_lists> candidates;  // topological similarity, when computed
  double seconds = 0.0;                 // wall time of the build
};

struct portfolio_options {
  std::uint32_t seed = 0;
  vn_int seed_extend_starts = 4;  // seed-and-extend starts built at most
  vn_int similarity_starts = 1;   // 0: no topological similarity computed
  std::vector<double> interactions = {0.5, 2.0};  // further matchings of the same lists, by edge reward
  vn_int refined_starts = 4;      // best starts refined by Frank-Wolfe steps
  double refine_share = 0.9;      // ... among those within this share of the best start's objective
};

// Builds and ranks the starts. Once ctl expires the builders return what they
// have (a builder stopped half-way still gives a complete map), so the whole
// build ends within about 50 ms of the deadline or the stop. Deterministic
// for the seed and ctl.n_threads when ctl has no deadline.
start_portfolio portfolio_build(const anneal_index& x, const carrier& c, const build_control& ctl,
                                const portfolio_options& o);

}  // namespace vorna
