// The search behind `vorna align --seconds` and `vorna polish`: one simulated
// annealing per thread with a schedule that sets itself from the instance,
// bounded by a wall budget or by a deterministic move budget.
//
// Schedule. Each thread sets its own temperatures from the instance, in
// objective units. Hot start: bisect the temperature at which, once the
// search has settled at it, a given share of worsening proposals would be
// accepted. Cold start (a given good map): the highest temperature at which
// a trial run from the map does not lose objective, i.e. where the map is in
// equilibrium, so what is good in it is kept. End: the temperature at which
// a worsening move of the smallest typical size is accepted with a tiny
// probability, so the search freezes for every measure, alpha and size
// ratio. Between them the temperature falls exponentially with the progress
// of the budget.
//
// Moves. A share of proposals runs along the edges: u gets a network-2
// neighbour of the image of one of u's neighbours (a change when that vertex
// is outside the image, a swap with its preimage otherwise); the rest are
// uniform. Deltas are exact either way.
//
// Budgets. Timed (seconds > 0, moves == 0): the schedule follows the elapsed
// fraction of the budget, read from the clock every few thousand moves, so a
// run ends on time whatever the load; it is not repeatable. Deterministic
// (moves > 0): every thread makes exactly that many moves, its calibration's
// included (they take at most a tenth of the budget, as the timed
// calibration takes at most a tenth of the time), and the schedule follows the
// fraction of the rest made; the result depends only on the starts, the seed,
// the thread count and the options.
//
// Exchange. At evenly spread exchange points the worst quarter of the members
// of each kind (hot or cold start) restart from the best quarter: crossover
// children of two of them (the crossover keeps every image both parents
// agree on) or copies, re-annealed on the parent's schedule.
//
// Rounds and migration. With migration_interval > 0 the threads meet every
// migration_interval moves (each, counted from the end of its calibration): the hook runs on the calling thread while
// the workers wait; it sees copies of the best maps and hands back maps that
// replace the worst members (never the best). In the deterministic mode the
// meeting points, and so the whole run, are reproducible.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "align/alignment.hpp"
#include "search/search_state.hpp"
#include "search/search_types.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

// What the members do at an exchange point.
enum class search_exchange { none = 0, copy = 1, crossover = 2 };

struct search_options {
  double seconds = 0.0;       // wall budget of the search (timed mode), used when moves == 0
  std::int64_t moves = 0;     // > 0: deterministic budget, exactly this many moves per thread, calibration included
  vn_int n_threads = 1;
  std::uint32_t seed = 0;
  const std::atomic<bool>* stop = nullptr;  // cooperative stop, honoured within a few milliseconds
  search_clock clock;                       // empty: the steady clock
  // Calling thread, about once a second (and once at the end of the search).
  std::function<void(const search_progress&)> on_progress;
  double progress_origin = -1.0;  // clock reading that elapsed_seconds counts from; < 0: the search's start

  // Start from the given maps at their equilibrium share (a polish) instead
  // of hot; for maps already good.
  bool cold_start = false;
  // Per start (start t % size for member t), overriding cold_start when not empty.
  std::vector<std::uint8_t> cold_starts;

  std::int64_t migration_interval = 0;  // moves per thread between meeting points (after the calibration); 0: none
  vn_int migration_count = 1;           // best maps shown to the hook
  search_migration_hook on_migration;

  // Exchange points: exchange_rounds - 1 points spread evenly over the
  // schedule at which the worst members restart from the best.
  search_exchange exchange = search_exchange::none;
  std::int64_t exchange_rounds = 0;

  // Tuning, kept as options for experiments.
  double edge_move_share = 0.8;  // share of proposals along edges
  double start_share = 0.5;      // accepted share of worsening proposals at the start (hot start)
  double end_probability = 1e-6;  // acceptance of the smallest typical worsening move at the end
  // The knee: the schedule reaches the temperature at which the smallest
  // typical worsening move is accepted with knee_probability after
  // knee_fraction of the budget, then quenches to the end. The search
  // freezes well above the end, so a straight fall to it spends the last
  // third of the budget frozen. knee_fraction >= 1: the straight fall.
  double knee_probability = 0.1;
  double knee_fraction = 1.0;

  // Replicas on a temperature ladder (parallel tempering), in place of the
  // exchange points above: member t holds rung t's schedule, the coldest's
  // scaled by ladder_height^(rung / (n - 1)); every tempering interval
  // neighbouring rungs offer to trade maps, accepted with probability
  // min(1, exp((E_hot - E_cold)(1 / T_cold - 1 / T_hot))), so a better map
  // found hot moves down the ladder while the threads never all hold one map.
  // The height adapts so that about swap_target of the offers are accepted.
  // Needs at least two threads. Measured below the exchange points on the
  // yeast pairs (the ladder stays too cold to leave a start's basin), so the
  // timed search does not use it; kept for experiments.
  bool tempering = false;
  std::int64_t tempering_moves = 65536;  // deterministic budget: moves per thread between offers
  double tempering_seconds = 0.02;       // timed budget: seconds between offers
  double ladder_height = 4.0;            // first ratio of the hottest rung's temperatures to the coldest's
  double swap_target = 0.3;
};

struct search_result {
  std::unique_ptr<alignment> best;  // scored exactly as a full rescoring scores it
  bool stopped = false;             // the stop flag ended the search early
  vn_int thread = 0;                // the member the best came from
  // Every move counts, the calibration's too.
  std::int64_t moves_per_thread = 0;  // the most moves one thread made: the budget, unless stopped early
  std::int64_t moves_done = 0;        // all threads together
  std::int64_t migrations = 0;        // meeting points passed
  double seconds = 0.0;               // wall time of the search
  double start_temperature = 0.0, end_temperature = 0.0;  // first and last of the winning thread
  double start_share = 0.0;           // accepted share the schedule started from (cold start: measured)
  double swap_share = 0.0;            // tempering: share of the offers accepted
  double ladder_height = 0.0;         // tempering: the ladder's height at the end
};

// Searches from starts[t % starts.size()] on thread t (the starts must be
// permutations of degree |V2|). The result never scores below the best start.
// Failures on the threads are rethrown here after all of them have been
// joined. Throws std::logic_error when the counts carried through the moves
// disagree with a recount at the end (a fault of the moves or of the index).
search_result search_run(const anneal_index& x, const carrier& c, const std::vector<const permutation*>& starts,
                         const search_options& options);

// ---- schedule pieces, exposed for tests ----

// The temperature at which the mean of exp(d / T) over the worsening deltas
// (d < 0; the others are ignored) equals `share` (0 < share < 1); 0 when
// there is no worsening delta.
double temperature_for_share(const std::vector<double>& deltas, double share);

// The temperature at which a worsening move of the smallest typical size (the
// 1% quantile of the worsening deltas' sizes) is accepted with `probability`;
// 0 when there is no worsening delta.
double freezing_temperature(const std::vector<double>& deltas, double probability);

// The temperature at schedule progress f in [0, 1]: exponential from `first`
// to `knee` over [0, knee_fraction], then from `knee` to `last` over the
// rest (a knee_fraction of 1 or more: from `first` straight to `last`, the
// knee unused).
double schedule_temperature(double first, double knee, double last, double knee_fraction, double f);

// The mean acceptance probability of the worsening deltas at temperature t.
double accepted_share(const std::vector<double>& deltas, double t);

// The objective changes of `count` proposals drawn at s (none applied).
std::vector<double> sample_deltas(const anneal_state& s, rng& r, vn_int count, double edge_move_share);

}  // namespace vorna
