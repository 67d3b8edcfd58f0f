// The self-tuning search; see search.hpp.
#include "search/search.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "align/tensor.hpp"
#include "core/util.hpp"
#include "search/construct.hpp"
#include "search/move_kernel.hpp"

namespace vorna {

using namespace move_kernel;

const char* search_phase_name(search_phase p) {
  switch (p) {
    case search_phase::construction:
      return "construction";
    case search_phase::search:
      return "search";
    case search_phase::polish:
      return "polish";
    case search_phase::writing:
      return "writing files";
  }
  return "search";
}

double search_clock_now(const search_clock& clock) {
  if (clock) return clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- schedule pieces ----

double accepted_share(const std::vector<double>& deltas, double t) {
  double sum = 0.0;
  std::size_t n = 0;
  for (double d : deltas) {
    if (!(d < 0.0)) continue;
    ++n;
    if (t > 0.0) sum += std::exp(d / t);
  }
  return n == 0 ? 0.0 : sum / static_cast<double>(n);
}

double temperature_for_share(const std::vector<double>& deltas, double share) {
  double smallest = 0.0, largest = 0.0;
  for (double d : deltas) {
    if (!(d < 0.0)) continue;
    const double a = -d;
    if (smallest == 0.0 || a < smallest) smallest = a;
    largest = std::max(largest, a);
  }
  if (largest == 0.0) return 0.0;
  // The share rises monotonically with t; bracket it, then bisect in log t.
  // exp(-largest / hi) >= share at hi = largest / -ln(share), and
  // exp(-smallest / lo) <= share at lo = smallest / -ln(share).
  const double ln = -std::log(std::clamp(share, 1e-300, 1.0 - 1e-12));
  double lo = smallest / ln, hi = largest / ln;
  if (!(hi > lo)) return lo;
  for (int i = 0; i < 60 && hi / lo > 1.0 + 1e-9; ++i) {
    const double mid = std::sqrt(lo * hi);
    if (accepted_share(deltas, mid) < share)
      lo = mid;
    else
      hi = mid;
  }
  return std::sqrt(lo * hi);
}

double freezing_temperature(const std::vector<double>& deltas, double probability) {
  std::vector<double> worse;
  for (double d : deltas)
    if (d < 0.0) worse.push_back(-d);
  if (worse.empty()) return 0.0;
  const auto k = static_cast<std::ptrdiff_t>(worse.size() / 100);
  std::nth_element(worse.begin(), worse.begin() + k, worse.end());
  return worse[static_cast<std::size_t>(k)] / -std::log(std::clamp(probability, 1e-300, 0.5));
}

double schedule_temperature(double first, double knee, double last, double knee_fraction, double f) {
  f = std::clamp(f, 0.0, 1.0);
  if (!(knee_fraction < 1.0)) return first * std::pow(last / first, f);
  const double k = std::max(0.0, knee_fraction);
  if (f < k) return first * std::pow(knee / first, f / k);
  return knee * std::pow(last / knee, (f - k) / (1.0 - k));
}

namespace {

constexpr std::int64_t kCheck = 4096;   // moves between clock, stop and best checks
constexpr int kSegments = 256;          // points where a thread re-sums its node similarity
constexpr vn_int kSamples = 1024;       // proposals sampled per calibration step
constexpr vn_int kCalibrationSamples = 4096;
constexpr double kHotShare = 0.5;

// The network-1 position a proposal pairs with u: along an edge with
// probability edge_threshold / 2^32, else uniform.
inline vn_int propose(const anneal_index& x, const vn_int* perm, const vn_int* position, rng& r, vn_int u,
                      std::uint32_t edge_threshold) {
  if (r.next32() < edge_threshold) {
    const vn_int b1 = x.adj1_start[static_cast<std::size_t>(u)];
    const vn_int d1 = x.adj1_start[static_cast<std::size_t>(u) + 1] - b1;
    if (d1 > 0) {
      const auto w = static_cast<vn_int>(x.adj1[static_cast<std::size_t>(b1 + draw_below(r, d1))] & kVertexMask);
      const vn_int a = perm[w];
      const vn_int b2 = x.adj2_start[static_cast<std::size_t>(a)];
      const vn_int d2 = x.adj2_start[static_cast<std::size_t>(a) + 1] - b2;
      if (d2 > 0) {
        const auto v = static_cast<vn_int>(x.adj2[static_cast<std::size_t>(b2 + draw_below(r, d2))] & kVertexMask);
        const vn_int j = position[v];
        if (j != u) return j;
      }
    }
  }
  return draw_below(r, x.n2);
}

std::uint32_t threshold_of(double share) {
  if (!(share > 0.0)) return 0;
  if (share >= 1.0) return 0xffffffffu;
  return static_cast<std::uint32_t>(share * 4294967296.0);
}

template <class Pairs>
std::vector<double> sample_deltas_with(const anneal_state& s, const Pairs& m, rng& r, vn_int count,
                                       double edge_move_share) {
  const anneal_index& x = *s.index;
  const std::uint32_t threshold = threshold_of(edge_move_share);
  const double here = anneal_objective(s);
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(count));
  for (vn_int k = 0; k < count; ++k) {
    const vn_int u = draw_below(r, x.n1);
    const vn_int j = propose(x, s.perm.data(), s.position.data(), r, u, threshold);
    if (j == u) continue;
    vn_int dc, du;
    eval_counts(x, m, s.perm.data(), s.position.data(), u, j, dc, du);
    const double dn = node_delta(s, u, j);
    out.push_back(anneal_objective(s, s.conserved + dc, s.union_count + du, s.node_sum + dn) - here);
  }
  return out;
}

// One annealing member, written only by its own thread during a round.
struct alignas(64) member {
  anneal_state s;
  rng r;
  double objective = 0.0;
  double best_objective = 0.0;
  std::vector<vn_int> best_perm;
  double temperature = 0.0;
  double first_temperature = 0.0, last_temperature = 0.0;  // the schedule's ends
  double knee_temperature = 0.0;                            // between them, see search_options
  double start_share = kHotShare;
  int segment = -1;
  std::int64_t calibration = 0;  // moves the calibration made
  std::int64_t moves = 0;        // moves since the calibration
  std::int64_t budget = 0;       // move budget: moves left after the calibration
  bool finished = false;  // budget, time or stop reached
  bool cold = false;      // started cold from its map
  vn_int rung = 0;        // tempering: the member's place on the ladder, 0 the coldest
  std::atomic<std::int64_t> published_moves{0};
  std::atomic<double> published_best{0.0};
  std::atomic<double> published_temperature{0.0};
};

struct context {
  const anneal_index* x = nullptr;
  const search_options* o = nullptr;
  std::uint32_t edge_threshold = 0;
  double end_probability = 1e-6;
  double knee_probability = 1e-6;
  double knee_fraction = 1.0;
  bool timed = false;
  double t_begin = 0.0;  // clock reading at which the schedule starts
  double t_end = 0.0;    // ... and ends (timed)
  double round_end = 2.0;  // schedule fraction at which a timed round ends
};

bool stop_requested(const search_options& o) { return o.stop && o.stop->load(std::memory_order_relaxed); }

// Sets the member's temperature for schedule progress f in [0, 1]:
// exponential from its start to its knee, then to its end temperature.
void set_temperature(member& w, const context& ctx, double f) {
  const int seg = std::min(kSegments - 1, static_cast<int>(f * kSegments));
  if (seg != w.segment) {
    w.segment = seg;
    if (w.s.scoring->use_node_score) {
      // Re-sum the node similarity now and then so that rounding cannot drift.
      w.s.node_sum = node_sum_of(w.s);
      w.objective = anneal_objective(w.s);
    }
  }
  w.temperature =
      schedule_temperature(w.first_temperature, w.knee_temperature, w.last_temperature, ctx.knee_fraction, f);
  w.published_temperature.store(w.temperature, std::memory_order_relaxed);
}

// `count` moves at the member's temperature.
template <class Pairs>
void run_moves(member& w, const Pairs& m, const context& ctx, std::int64_t count) {
  anneal_state& s = w.s;
  const anneal_index& x = *ctx.x;
  const vn_int n1 = x.n1;
  vn_int* perm = s.perm.data();
  vn_int* position = s.position.data();
  const double inv_t = 1.0 / w.temperature;
  const std::uint32_t threshold = ctx.edge_threshold;
  for (std::int64_t i = 0; i < count; ++i) {
    const vn_int u = draw_below(w.r, n1);
    prefetch_move(x, perm, u);
    const vn_int j = propose(x, perm, position, w.r, u, threshold);
    if (u == j) continue;
    metropolis_step(s, m, w.r, u, j, inv_t, w.objective, [] {});
  }
  w.moves += count;
}

void keep_if_best(member& w) {
  if (w.objective > w.best_objective) {
    w.best_objective = w.objective;
    w.best_perm = w.s.perm;
  }
  w.published_moves.store(w.calibration + w.moves, std::memory_order_relaxed);
  w.published_best.store(w.best_objective, std::memory_order_relaxed);
}

// Runs the member until it has made `until` moves since its calibration or
// its schedule ends.
template <class Pairs>
void run_member(member& w, const Pairs& m, const context& ctx, std::int64_t until) {
  const search_options& o = *ctx.o;
  if (!ctx.timed) {
    until = std::min(until, w.budget);
    if (w.moves >= w.budget) w.finished = true;
  }
  while (!w.finished && w.moves < until) {
    double f;
    if (ctx.timed) {
      const double now = search_clock_now(o.clock);
      f = ctx.t_end > ctx.t_begin ? (now - ctx.t_begin) / (ctx.t_end - ctx.t_begin) : 1.0;
      if (f >= 1.0) {
        w.finished = true;
        break;
      }
      if (f >= ctx.round_end) break;
    } else {
      f = static_cast<double>(w.moves) / static_cast<double>(w.budget);
    }
    set_temperature(w, ctx, std::max(0.0, f));
    const std::int64_t n = std::min(kCheck - w.moves % kCheck, until - w.moves);
    run_moves(w, m, ctx, n);
    keep_if_best(w);
    if (stop_requested(o)) w.finished = true;
    if (!ctx.timed && w.moves >= w.budget) w.finished = true;
  }
}

// Calibration steps: the trial runs of a cold start, and the bisection of a
// hot one (which follows them when the map is not worth keeping).
constexpr int kColdSteps = 10;
constexpr int kHotSteps = 14;

// Moves per calibration step: enough for a hot map to settle. A move budget
// counts the calibration's moves too, and they may take a tenth of it, as
// the timed search's calibration may take a tenth of its time: on a small
// budget the steps shrink (to no moves at all, when the budget is tiny).
std::int64_t calibration_moves(const context& ctx) {
  const std::int64_t settle = std::max<std::int64_t>(65536, std::int64_t{8} * ctx.x->n1) / kCheck * kCheck;
  if (ctx.timed) return settle;
  return std::min(settle, ctx.o->moves / (10 * (kColdSteps + kHotSteps)));
}

// The calibration of a timed search may take a tenth of its budget: after
// each step the length of the remaining steps shrinks to fit (a move budget
// keeps its fixed steps, so that it repeats).
struct calibration_pacer {
  const context& ctx;
  std::int64_t moves;
  int steps_left;
  double deadline;
  double step_started;
  calibration_pacer(const context& c, int steps)
      : ctx(c),
        moves(calibration_moves(c)),
        steps_left(steps),
        deadline(search_clock_now(c.o->clock) + 0.1 * c.o->seconds),
        step_started(search_clock_now(c.o->clock)) {}
  void step_done() {
    --steps_left;
    if (!ctx.timed || steps_left <= 0) return;
    const double now = search_clock_now(ctx.o->clock);
    const double took = now - step_started;
    step_started = now;
    const double allowed = (deadline - now) / steps_left;
    if (took > allowed && took > 0.0)
      moves = std::max<std::int64_t>(kCheck, static_cast<std::int64_t>(static_cast<double>(moves) *
                                                                       std::max(0.0, allowed) / took) /
                                                 kCheck * kCheck);
  }
};

// Hot start: the temperature at which the share of worsening proposals
// accepted, at the state the search settles into at that temperature, is
// `share`. Bisected in log T; the member keeps running through the steps, so
// it ends near that equilibrium.
template <class Pairs>
double hot_temperature(member& w, const Pairs& m, const context& ctx, double share) {
  const std::vector<double> d0 = sample_deltas_with(w.s, m, w.r, kCalibrationSamples, ctx.o->edge_move_share);
  // The share at the start map brackets the search: the settled map has
  // larger worsening deltas, so its temperature for a share is higher.
  const double guess = std::log(std::max(1e-300, temperature_for_share(d0, share)));
  double lo = guess - std::log(1e3), hi = guess + std::log(1e4);
  calibration_pacer pace(ctx, kHotSteps);
  for (int step = 0; step < kHotSteps && !stop_requested(*ctx.o); ++step) {
    const double mid = 0.5 * (lo + hi);
    w.temperature = std::exp(mid);
    run_moves(w, m, ctx, pace.moves);
    pace.step_done();
    const std::vector<double> d = sample_deltas_with(w.s, m, w.r, kSamples, ctx.o->edge_move_share);
    if (accepted_share(d, w.temperature) < share)
      lo = mid;
    else
      hi = mid;
  }
  return std::exp(0.5 * (lo + hi));
}

// Cold start: the highest temperature (between the end temperature and the
// hot one) at which a trial run from the member's map does not lose
// objective; 0 when no trial lost any, i.e. the map is no better than what a
// hot search settles into (a random map). Leaves the member at its start map.
// A budget too small for trial runs starts at t_cold: it can only climb.
template <class Pairs>
double equilibrium_temperature(member& w, const Pairs& m, const context& ctx, double t_cold, double t_hot) {
  const anneal_state start = w.s;
  const double start_objective = w.objective;
  calibration_pacer pace(ctx, kColdSteps);
  if (pace.moves == 0) return t_cold;
  bool lost = false;
  double lo = std::log(t_cold), hi = std::log(t_hot);
  for (int step = 0; step < kColdSteps && !stop_requested(*ctx.o); ++step) {
    const double mid = 0.5 * (lo + hi);
    w.temperature = std::exp(mid);
    run_moves(w, m, ctx, pace.moves);
    pace.step_done();
    const bool kept = w.objective >= start_objective;
    if (w.objective > w.best_objective) {
      w.best_objective = w.objective;
      w.best_perm = w.s.perm;
    }
    w.s = start;
    w.objective = start_objective;
    lost = lost || !kept;
    if (kept)
      lo = mid;
    else
      hi = mid;
  }
  return lost ? std::exp(lo) : 0.0;
}

// The member's schedule: start and end temperature.
template <class Pairs>
void calibrate(member& w, const Pairs& m, const context& ctx, bool cold, double hot_share) {
  double t_knee = 0.0;
  if (cold) {
    const std::vector<double> d = sample_deltas_with(w.s, m, w.r, kCalibrationSamples, ctx.o->edge_move_share);
    const double t_end = freezing_temperature(d, ctx.end_probability);
    t_knee = freezing_temperature(d, ctx.knee_probability);
    const double t_hot = temperature_for_share(d, hot_share);
    w.last_temperature = t_end > 0.0 ? t_end : 1e-12;
    w.first_temperature =
        t_hot > w.last_temperature ? equilibrium_temperature(w, m, ctx, w.last_temperature, t_hot) : w.last_temperature;
    // A map that loses nothing even hot is not worth keeping: start hot.
    cold = w.first_temperature > 0.0;
    w.cold = cold;
  }
  if (!cold) {
    w.first_temperature = hot_temperature(w, m, ctx, hot_share);
    const std::vector<double> d = sample_deltas_with(w.s, m, w.r, kCalibrationSamples, ctx.o->edge_move_share);
    const double t_end = freezing_temperature(d, ctx.end_probability);
    t_knee = freezing_temperature(d, ctx.knee_probability);
    w.last_temperature = t_end > 0.0 ? std::min(t_end, w.first_temperature) : w.first_temperature * 1e-6;
  }
  w.first_temperature = std::max(w.first_temperature, w.last_temperature);
  w.knee_temperature = std::clamp(t_knee, w.last_temperature, w.first_temperature);
  w.start_share = hot_share;
  w.calibration = w.moves;
  w.moves = 0;
  w.budget = ctx.timed ? 0 : std::max<std::int64_t>(0, ctx.o->moves - w.calibration);
  keep_if_best(w);
}

void check_map(const permutation& p, vn_int n2) {
  if (p.elements.size() != static_cast<std::size_t>(n2))
    throw std::invalid_argument("search: a map to insert has the wrong degree");
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(n2), 0);
  for (vn_int v : p.elements) {
    if (v < 0 || v >= n2 || seen[static_cast<std::size_t>(v)])
      throw std::invalid_argument("search: a map to insert is not a permutation");
    seen[static_cast<std::size_t>(v)] = 1;
  }
}

// The migration at one meeting point: show the best maps, insert what comes
// back in place of the worst members (never the best).
void migrate(std::vector<member>& members, const anneal_index& x, const carrier& c, const search_options& o,
             std::int64_t point, std::int64_t moves) {
  const auto n = members.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return members[a].best_objective > members[b].best_objective;
  });
  search_migration mig;
  mig.point = point;
  mig.moves_per_thread = moves;
  for (std::size_t k = 0; k < n && k < static_cast<std::size_t>(std::max<vn_int>(0, o.migration_count)); ++k) {
    permutation p;
    p.elements = members[order[k]].best_perm;
    p.degree = to_vn_int(p.elements.size());
    mig.best.push_back(std::move(p));
    mig.best_scores.push_back(members[order[k]].best_objective);
  }
  const std::vector<permutation> incoming = o.on_migration(mig);
  if (n == 1) {
    // A lone member is its own best: it takes a map in only when that beats
    // everything it has seen, so nothing it found is lost.
    member& w = members[0];
    for (const permutation& p : incoming) {
      check_map(p, x.n2);
      anneal_state s;
      anneal_state_init(s, x, c, p);
      if (anneal_objective(s) > w.best_objective) {
        w.s = std::move(s);
        w.objective = w.best_objective = anneal_objective(w.s);
        w.best_perm = w.s.perm;
      }
    }
    return;
  }
  // Replace by current objective, lowest first; the member holding the best
  // map seen is never replaced.
  std::vector<std::size_t> worst;
  for (std::size_t i = 0; i < n; ++i)
    if (i != order[0]) worst.push_back(i);
  std::stable_sort(worst.begin(), worst.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].objective < members[b].objective; });
  for (std::size_t k = 0; k < incoming.size() && k < worst.size(); ++k) {
    check_map(incoming[k], x.n2);
    member& w = members[worst[k]];
    anneal_state_init(w.s, x, c, incoming[k]);
    w.objective = anneal_objective(w.s);
    if (w.objective > w.best_objective) {
      w.best_objective = w.objective;
      w.best_perm = w.s.perm;
    }
  }
}

// Population step at an exchange point, within each group of members that
// share a kind of start (a hot member cannot be compared with a cold one
// early on): the worst quarter (by current objective, never the best)
// restart from the best quarter, as copies or as crossover children of two
// of them, and take over their schedule.
void exchange_members(std::vector<member>& members, const anneal_index& x, const carrier& c, search_exchange mode,
                      rng& r, tensor_aux_space& space) {
  for (int group = 0; group < 2; ++group) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < members.size(); ++i)
      if (members[i].cold == (group == 1)) order.push_back(i);
    const std::size_t n = order.size();
    if (n < 2) continue;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].objective > members[b].objective; });
    const std::size_t k = std::max<std::size_t>(1, n / 4);
    for (std::size_t i = 0; i < k && n - 1 - i > i; ++i) {
      member& target = members[order[n - 1 - i]];
      const member& source = members[order[i % k]];
      if (mode == search_exchange::copy) {
        target.s.perm = source.s.perm;
        target.s.position = source.s.position;
        target.s.conserved = source.s.conserved;
        target.s.union_count = source.s.union_count;
        target.s.node_sum = source.s.node_sum;
      } else {
        const member& other = members[order[(i + 1 + static_cast<std::size_t>(draw_below(r, to_vn_int(k)))) % (k + 1)]];
        permutation a, b, child;
        a.elements = source.s.perm;
        b.elements = other.s.perm;
        a.degree = b.degree = child.degree = x.n2;
        child.elements.resize(static_cast<std::size_t>(x.n2));
        tensor(child, a, b, space, r);
        anneal_state_init(target.s, x, c, child);
      }
      target.first_temperature = source.first_temperature;
      target.last_temperature = source.last_temperature;
      target.knee_temperature = source.knee_temperature;
      target.objective = anneal_objective(target.s);
    }
  }
}

// The temperature ladder of parallel tempering: rung r runs the coldest
// rung's schedule scaled by height^(r / (n - 1)). The schedules belong to the
// rungs; trading maps between two members is trading their rungs.
struct ladder {
  double first = 0.0, knee = 0.0, last = 0.0;  // the coldest rung's schedule
  double height = 4.0;
  std::vector<std::size_t> at;  // the member on each rung
  std::int64_t offers = 0, accepted = 0;              // since the height last adapted
  std::int64_t all_offers = 0, all_accepted = 0;
  int parity = 0;
};

void ladder_assign(std::vector<member>& members, const ladder& l) {
  const double top = static_cast<double>(std::max<std::size_t>(1, l.at.size() - 1));
  for (member& w : members) {
    const double factor = std::pow(l.height, static_cast<double>(w.rung) / top);
    w.first_temperature = l.first * factor;
    w.knee_temperature = l.knee * factor;
    w.last_temperature = l.last * factor;
  }
}

// After the calibration: the coldest schedule any member measured is rung 0;
// the best maps take the coldest rungs.
ladder ladder_create(std::vector<member>& members, const search_options& o) {
  ladder l;
  l.height = std::max(1.0 + 1e-6, o.ladder_height);
  bool any_cold = false;
  for (const member& w : members) any_cold = any_cold || w.cold;
  bool have = false;
  for (const member& w : members) {
    if (any_cold && !w.cold) continue;
    if (!have || w.first_temperature < l.first) l.first = w.first_temperature;
    if (!have || w.knee_temperature < l.knee) l.knee = w.knee_temperature;
    if (!have || w.last_temperature < l.last) l.last = w.last_temperature;
    have = true;
  }
  l.knee = std::clamp(l.knee, l.last, l.first);
  l.at.resize(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) l.at[i] = i;
  std::stable_sort(l.at.begin(), l.at.end(), [&](std::size_t a, std::size_t b) {
    return members[a].objective > members[b].objective;
  });
  for (std::size_t r = 0; r < l.at.size(); ++r) members[l.at[r]].rung = to_vn_int(r);
  ladder_assign(members, l);
  return l;
}

// One round of offers between neighbouring rungs (even pairs, then odd pairs
// the next time). Every 16 rounds the height moves towards the target share:
// too few trades and the rungs are too far apart, too many and the ladder
// explores too little above the coldest rung.
void ladder_offer(std::vector<member>& members, ladder& l, rng& r, double target) {
  const std::size_t n = l.at.size();
  for (std::size_t i = static_cast<std::size_t>(l.parity); i + 1 < n; i += 2) {
    member& a = members[l.at[i]];
    member& b = members[l.at[i + 1]];
    const double ta = a.temperature, tb = b.temperature;
    if (!(ta > 0.0) || !(tb > 0.0)) continue;
    const double x = (b.objective - a.objective) * (1.0 / ta - 1.0 / tb);
    ++l.offers;
    if (x >= 0.0 || draw_unit(r) < std::exp(std::max(-700.0, x))) {
      ++l.accepted;
      std::swap(a.rung, b.rung);
      std::swap(l.at[i], l.at[i + 1]);
      std::swap(a.first_temperature, b.first_temperature);
      std::swap(a.knee_temperature, b.knee_temperature);
      std::swap(a.last_temperature, b.last_temperature);
      std::swap(a.temperature, b.temperature);
    }
  }
  l.parity ^= 1;
  if (l.offers >= static_cast<std::int64_t>(8 * n)) {
    const double share = static_cast<double>(l.accepted) / static_cast<double>(l.offers);
    if (share < target - 0.1)
      l.height = std::max(1.0 + 1e-6, std::pow(l.height, 0.8));
    else if (share > target + 0.1)
      l.height = std::min(1e12, std::pow(l.height, 1.25));
    l.all_offers += l.offers;
    l.all_accepted += l.accepted;
    l.offers = l.accepted = 0;
    ladder_assign(members, l);
  }
}

// The context of one search from its options.
context context_of(const anneal_index& x, const search_options& o) {
  context ctx;
  ctx.x = &x;
  ctx.o = &o;
  ctx.edge_threshold = threshold_of(o.edge_move_share);
  ctx.end_probability = std::clamp(o.end_probability, 1e-300, 0.5);
  ctx.knee_probability = std::clamp(o.knee_probability, ctx.end_probability, 0.5);
  ctx.knee_fraction = o.knee_fraction;
  ctx.timed = o.moves <= 0;
  return ctx;
}

// The progress reports, on the calling thread: at most one a second unless
// forced. The rate counts from `started`, the start of the calibration, whose
// moves the counts include.
class progress_reporter {
 public:
  progress_reporter(const std::vector<member>& members, const context& ctx, double origin, double started)
      : members_(members), ctx_(ctx), origin_(origin), started_(started) {}

  void operator()(bool force) {
    const search_options& o = *ctx_.o;
    if (!o.on_progress) return;
    const double now = search_clock_now(o.clock);
    if (!force && last_ >= 0.0 && now - last_ < 1.0) return;
    last_ = now;
    search_progress p;
    p.phase = o.cold_start ? search_phase::polish : search_phase::search;
    p.elapsed_seconds = now - origin_;
    p.best_score = members_[0].published_best.load(std::memory_order_relaxed);
    p.temperature = members_[0].published_temperature.load(std::memory_order_relaxed);
    for (const member& w : members_) {
      p.moves += w.published_moves.load(std::memory_order_relaxed);
      p.best_score = std::max(p.best_score, w.published_best.load(std::memory_order_relaxed));
    }
    const double searched = now - started_;
    p.moves_per_second = searched > 0.0 ? static_cast<double>(p.moves) / searched : 0.0;
    if (ctx_.timed) {
      p.remaining_seconds = std::max(0.0, ctx_.t_end - now);
    } else {
      const double left =
          static_cast<double>(o.moves) * static_cast<double>(members_.size()) - static_cast<double>(p.moves);
      p.remaining_seconds = p.moves_per_second > 0.0 ? std::max(0.0, left / p.moves_per_second) : 0.0;
    }
    o.on_progress(p);
  }

 private:
  const std::vector<member>& members_;
  const context& ctx_;
  double origin_;
  double started_;
  double last_ = -1.0;
};

// Where the rounds of the search end: the next meeting point, exchange point
// or tempering offer, in moves per thread after the calibration (move budget)
// or as a fraction of the schedule (timed), and what happens there.
class round_plan {
 public:
  round_plan(std::vector<member>& members, const context& ctx)
      : members_(members), ctx_(ctx), o_(*ctx.o),
        meet_(o_.migration_interval > 0 && o_.on_migration),
        tempering_(o_.tempering && members.size() >= 2),
        exchange_(!tempering_ && o_.exchange != search_exchange::none && o_.exchange_rounds > 0 &&
                  members.size() >= 2),
        exchange_rng_(construct_start_seed(o_.seed, -1)),
        ladder_rng_(construct_start_seed(o_.seed, -2)),
        tempering_step_(std::max(kCheck, o_.tempering_moves / kCheck * kCheck)),
        next_offer_(ctx.t_begin + std::max(1e-3, o_.tempering_seconds)) {
    // Members' budgets differ by what their calibrations took: the exchange
    // points fall within the smallest, the search runs to the largest.
    shortest_ = cap_ = kEndless;
    if (!ctx_.timed) {
      cap_ = 0;
      for (const member& w : members_) {
        shortest_ = std::min(shortest_, w.budget);
        cap_ = std::max(cap_, w.budget);
      }
    }
    next_migration_ = meet_ ? std::min(cap_, o_.migration_interval) : cap_;
    if (tempering_) ladder_ = ladder_create(members_, o_);
    if (exchange_) tensor_space_ = tensor_aux_space_malloc(ctx.x->n2);
  }

  // Moves per thread (move budget) at which the next round ends.
  std::int64_t until() const {
    return std::min({next_migration_, exchange_moves(exchange_round_), offer_moves(tempering_round_)});
  }
  // Schedule fraction (timed) at which the next round ends.
  double round_end() const { return std::min(exchange_fraction(exchange_round_), offer_fraction()); }

  // After a round: the meeting, exchange and offers that are due. `least`
  // is the fewest moves an unfinished member has made.
  void after_round(const anneal_index& x, const carrier& c, std::int64_t least, search_result& result) {
    if (meet_ && least >= next_migration_) {
      ++result.migrations;
      migrate(members_, x, c, o_, result.migrations, next_migration_);
      next_migration_ = std::min(cap_, next_migration_ + o_.migration_interval);
    }
    const bool exchange_due =
        exchange_ && (ctx_.timed ? search_clock_now(o_.clock) >= ctx_.t_begin + ctx_.round_end * (ctx_.t_end - ctx_.t_begin)
                                 : least >= exchange_moves(exchange_round_));
    if (exchange_due) {
      exchange_members(members_, x, c, o_.exchange, exchange_rng_, *tensor_space_);
      ++exchange_round_;
    }
    if (tempering_) {
      const double now = ctx_.timed ? search_clock_now(o_.clock) : 0.0;
      if (ctx_.timed ? now >= next_offer_ : least >= offer_moves(tempering_round_)) {
        ladder_offer(members_, ladder_, ladder_rng_, o_.swap_target);
        ++tempering_round_;
        if (ctx_.timed) next_offer_ = now + std::max(1e-3, o_.tempering_seconds);
      }
    }
  }

  void finish(search_result& result) const {
    if (!tempering_) return;
    const std::int64_t offers = ladder_.all_offers + ladder_.offers;
    result.swap_share =
        offers > 0 ? static_cast<double>(ladder_.all_accepted + ladder_.accepted) / static_cast<double>(offers) : 0.0;
    result.ladder_height = ladder_.height;
  }

  static constexpr std::int64_t kEndless = std::int64_t{1} << 62;

 private:
  std::int64_t exchange_moves(std::int64_t r) const {
    if (!exchange_ || ctx_.timed || r >= o_.exchange_rounds) return cap_;
    return static_cast<std::int64_t>(static_cast<double>(shortest_) * static_cast<double>(r) /
                                     static_cast<double>(o_.exchange_rounds)) / kCheck * kCheck;
  }
  double exchange_fraction(std::int64_t r) const {
    return exchange_ && ctx_.timed && r < o_.exchange_rounds
               ? static_cast<double>(r) / static_cast<double>(o_.exchange_rounds)
               : 2.0;
  }
  std::int64_t offer_moves(std::int64_t r) const {
    return tempering_ && !ctx_.timed ? std::min(cap_, r * tempering_step_) : cap_;
  }
  double offer_fraction() const {
    const double span = ctx_.t_end - ctx_.t_begin;
    return tempering_ && ctx_.timed && span > 0.0 ? (next_offer_ - ctx_.t_begin) / span : 2.0;
  }

  std::vector<member>& members_;
  const context& ctx_;
  const search_options& o_;
  const bool meet_, tempering_, exchange_;
  rng exchange_rng_, ladder_rng_;
  std::int64_t tempering_step_;
  double next_offer_;
  std::int64_t shortest_ = 0, cap_ = 0;
  std::int64_t next_migration_ = 0;
  std::int64_t exchange_round_ = 1, tempering_round_ = 1;
  ladder ladder_;
  std::unique_ptr<tensor_aux_space> tensor_space_;
};

// The counts carried through all the moves must equal a full recount; in
// Debug builds also the independent reference scoring, which would catch an
// index that misstates network 2 consistently for the moves and the recount.
void verify_counts(const std::vector<member>& members, const anneal_index& x, const carrier& c) {
  for (const member& w : members) {
    anneal_state fresh;
    permutation p;
    p.elements = w.s.perm;
    p.degree = x.n2;
    anneal_state_init(fresh, x, c, p);
    bool agree = fresh.conserved == w.s.conserved && fresh.union_count == w.s.union_count;
#ifndef NDEBUG
    auto a = alignment_calloc(x.domain, x.range);
    a->perm->elements = w.s.perm;
    alignment_compute_reference(*a, c, *compute_aux_space_malloc(*x.domain, *x.range));
    agree = agree && a->conserved_edges == w.s.conserved && a->union_edges == w.s.union_count;
#endif
    if (!agree) throw std::logic_error("search: incremental counts disagree with a full recount");
  }
}

// Scores every member's best exactly and keeps the highest, ties to the
// lowest thread; a member's start stands in when its best rounds below it.
void keep_the_best(std::vector<member>& members, const anneal_index& x, const carrier& c,
                   const std::vector<const permutation*>& starts, search_result& result) {
  result.best = alignment_calloc(x.domain, x.range);
  std::unique_ptr<alignment> candidate = alignment_calloc(x.domain, x.range);
  bool have = false;
  for (std::size_t t = 0; t < members.size(); ++t) {
    member& w = members[t];
    result.moves_done += w.calibration + w.moves;
    result.moves_per_thread = std::max(result.moves_per_thread, w.calibration + w.moves);
    const std::vector<vn_int>* own_start = &starts[t % starts.size()]->elements;
    for (const std::vector<vn_int>* perm : {static_cast<const std::vector<vn_int>*>(&w.best_perm), own_start}) {
      permutation p;
      p.elements = *perm;
      p.degree = to_vn_int(perm->size());
      anneal_state_init(w.s, x, c, p);
      anneal_state_store(w.s, *candidate);
      if (!have || candidate->score > result.best->score) {
        anneal_state_store(w.s, *result.best);
        result.thread = to_vn_int(t);
        result.start_temperature = w.first_temperature;
        result.end_temperature = w.last_temperature;
        result.start_share = w.start_share;
        have = true;
      }
    }
  }
}

template <class Pairs>
search_result search_with(const anneal_index& x, const Pairs& m, const carrier& c,
                          const std::vector<const permutation*>& starts, const search_options& o) {
  const double t0 = search_clock_now(o.clock);
  const vn_int n = std::max<vn_int>(1, o.n_threads);
  context ctx = context_of(x, o);
  const double hot = std::clamp(o.start_share, ctx.end_probability, 0.999);

  std::vector<member> members(static_cast<std::size_t>(n));
  for (vn_int t = 0; t < n; ++t) {
    member& w = members[static_cast<std::size_t>(t)];
    w.r.reseed(construct_start_seed(o.seed, t));
    w.start_share = hot;
  }

  // Calibration: the state of every member and its schedule's two ends.
  const std::unique_ptr<worker_team> team = start_threads("search", n);
  run_threads(
      *team,
      [&](vn_int t) {
        member& w = members[static_cast<std::size_t>(t)];
        chain_start(w, x, c, *starts[static_cast<std::size_t>(t) % starts.size()]);
        const std::size_t k = static_cast<std::size_t>(t) % starts.size();
        w.cold = o.cold_starts.empty() ? o.cold_start : o.cold_starts[k % o.cold_starts.size()] != 0;
        calibrate(w, m, ctx, w.cold, hot);
        w.published_best.store(w.best_objective);
      },
      [] {});
  ctx.t_begin = search_clock_now(o.clock);
  ctx.t_end = t0 + o.seconds;

  search_result result;
  progress_reporter report(members, ctx, o.progress_origin >= 0.0 ? o.progress_origin : t0, t0);
  round_plan plan(members, ctx);
  for (;;) {
    const std::int64_t until = plan.until();
    ctx.round_end = plan.round_end();
    run_threads(
        *team,
        [&](vn_int t) { run_member(members[static_cast<std::size_t>(t)], m, ctx, until); },
        [&] { report(false); });
    bool all_done = true;
    std::int64_t least = round_plan::kEndless;
    // A member that has finished (time up) makes no more moves; waiting for
    // it to reach the meeting point would start empty rounds for ever.
    for (const member& w : members) {
      all_done = all_done && w.finished;
      if (!w.finished) least = std::min(least, w.moves);
    }
    if (all_done) break;
    plan.after_round(x, c, least, result);
  }
  report(true);

  verify_counts(members, x, c);
  keep_the_best(members, x, c, starts, result);
  plan.finish(result);
  result.stopped = stop_requested(o);
  result.seconds = search_clock_now(o.clock) - t0;
  return result;
}

}  // namespace

std::vector<double> sample_deltas(const anneal_state& s, rng& r, vn_int count, double edge_move_share) {
  const anneal_index& x = *s.index;
  return with_pairs(x, [&](const auto& m) { return sample_deltas_with(s, m, r, count, edge_move_share); });
}

search_result search_run(const anneal_index& x, const carrier& c, const std::vector<const permutation*>& starts,
                         const search_options& options) {
  if (starts.empty()) throw std::invalid_argument("search: no start alignment");
  for (const permutation* p : starts)
    if (!p || p->elements.size() != static_cast<std::size_t>(x.n2))
      throw std::invalid_argument("search: a start map has the wrong degree");
  if (x.n1 == 0 || x.n2 < 2) {
    // Nothing to move: the start is the result.
    search_result r;
    anneal_state s;
    anneal_state_init(s, x, c, *starts[0]);
    r.best = alignment_calloc(x.domain, x.range);
    anneal_state_store(s, *r.best);
    return r;
  }
  return with_pairs(x, [&](const auto& m) { return search_with(x, m, c, starts, options); });
}

}  // namespace vorna
