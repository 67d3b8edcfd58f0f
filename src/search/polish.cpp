// Polishing step; see polish.hpp.
#include "search/polish.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/util.hpp"
#include "search/search.hpp"

namespace vorna {

// Indexes the networks of the first start, runs the search from the starts' maps and returns its
// result beside the score it began from. The maps are borrowed by pointer, so the starts must
// outlive the call. polish_summary later reads the same settings and the outcome, which must still
// own its best alignment.
polish_outcome polish_alignments(const carrier& c, const std::vector<const alignment*>& starts,
                                 const polish_settings& settings) {
  if (starts.empty()) throw std::invalid_argument("polish: no alignment to start from");
  const graph* domain = starts[0]->domain;
  const graph* range = starts[0]->range;
  const std::shared_ptr<const anneal_index> index = anneal_index_create(*domain, *range);

  polish_outcome out;
  const vn_int n_threads = std::max<vn_int>(1, settings.n_threads);
  out.start_score = starts[0]->score;
  std::vector<const permutation*> perms;
  // With 5 starts and 3 threads only the first 3 count, for start_score too.
  for (std::size_t i = 0; i < starts.size() && i < static_cast<std::size_t>(n_threads); ++i) {
    perms.push_back(starts[i]->perm.get());
    out.start_score = std::max(out.start_score, starts[i]->score);
  }
  search_options o;
  o.seconds = settings.seconds;
  o.moves = settings.moves;
  o.n_threads = n_threads;
  o.seed = settings.seed;
  o.stop = settings.stop;
  o.clock = settings.clock;
  o.on_progress = settings.on_progress;
  o.migration_interval = settings.migration_interval;
  o.migration_count = settings.migration_count;
  o.on_migration = settings.on_migration;
  // Calibration seeks the highest temperature at which trial runs lose no objective, and turns hot
  // only if none lost any.
  o.cold_start = true;
  search_result found = search_run(*index, c, perms, o);
  out.best = std::move(found.best);
  // Taking best out first leaves out.search.best null here.
  out.search = std::move(found);
  return out;
}

std::string polish_summary(const polish_settings& settings, const polish_outcome& outcome) {
  // A positive move count overrides seconds, as in the search.
  const std::string budget = settings.moves > 0 ? std::string("a fixed budget") : format_string("%g s", settings.seconds);
  return format_string(
      "Polished the best alignment by local search for %s (%d threads, %lld moves each): score %f -> %f\n",
      budget.c_str(), std::max<vn_int>(1, settings.n_threads), static_cast<long long>(outcome.search.moves_per_thread),
      static_cast<double>(outcome.start_score), static_cast<double>(outcome.best->score));
}

}  // namespace vorna
