// Incremental move scoring and the simulated-annealing search (see anneal.hpp
// for the counting identities the moves rely on).
#include "ga/anneal.hpp"
#include "ga/anneal_kernel.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <cstdio>
#include <cstdlib>

#include "core/util.hpp"
#include "core/workers.hpp"
#include "graph/graph_pairs.hpp"

namespace vorna {

namespace {

using namespace anneal_kernel;

// The search's adjacency of one network: the distinct neighbours other than
// the vertex itself, ascending, with bit 31 set when the pair's multiplicity
// is at least 2; self-loops apart, capped at 2.
void build_adjacency(const graph_pairs& g, std::vector<vn_int>& start, std::vector<std::uint32_t>& adj,
                     std::vector<std::uint8_t>& loop) {
  loop.assign(static_cast<std::size_t>(g.n), 0);
  graph_pairs_adjacency(
      g, start, adj,
      [](vn_int y, vn_int mult) { return static_cast<std::uint32_t>(y) | (mult >= 2 ? 0x80000000u : 0u); },
      [&loop](vn_int v, vn_int mult) { loop[static_cast<std::size_t>(v)] = cap2(mult); });
}

// Changes of the union and conserved counts at the mapped network-1 pairs of
// w when w's image goes from `from` to `to` (`other`, when >= 0, is the
// vertex whose pair with w keeps its image pair: the swap partner).

template <class Pairs>
void init_counts(anneal_state& s, const Pairs& m) {
  const anneal_index& x = *s.index;
  vn_int cons = 0, uni = 0;
  for (vn_int i = 0; i < x.n1; ++i) {
    const vn_int v = s.perm[static_cast<std::size_t>(i)];
    for (vn_int k = x.adj2_start[static_cast<std::size_t>(v)]; k < x.adj2_start[static_cast<std::size_t>(v) + 1]; ++k) {
      const std::uint32_t e = x.adj2[static_cast<std::size_t>(k)];
      const auto y = static_cast<vn_int>(e & kVertexMask);
      if (y > v && s.position[static_cast<std::size_t>(y)] < x.n1) {
        ++uni;
        cons += static_cast<vn_int>(e >> 31);
      }
    }
    const std::uint8_t loop = x.loop2[static_cast<std::size_t>(v)];
    uni += loop >= 1;
    cons += loop >= 2;
  }
  for (vn_int u = 0; u < x.n1; ++u) {
    const vn_int fu = s.perm[static_cast<std::size_t>(u)];
    for (vn_int k = x.adj1_start[static_cast<std::size_t>(u)]; k < x.adj1_start[static_cast<std::size_t>(u) + 1]; ++k) {
      const std::uint32_t e = x.adj1[static_cast<std::size_t>(k)];
      const auto y = static_cast<vn_int>(e & kVertexMask);
      if (y < u) continue;
      const std::uint8_t b = m(fu, s.perm[static_cast<std::size_t>(y)]);
      uni += kMissing[b];
      cons += kKept[e >> 31][b];
    }
    if (const std::uint8_t loop = x.loop1[static_cast<std::size_t>(u)]) {
      const std::uint8_t b = x.loop2[static_cast<std::size_t>(fu)];
      uni += kMissing[b];
      cons += kKept[loop >= 2 ? 1 : 0][b];
    }
  }
  s.conserved = cons;
  s.union_count = uni;
}

double node_sum_of(const anneal_state& s) {
  const carrier& c = *s.scoring;
  if (!c.use_node_score) return 0.0;
  double sum = 0.0;
  for (vn_int i = 0; i < s.index->n1; ++i)
    sum += static_cast<double>(carrier_similarity(c, i, s.perm[static_cast<std::size_t>(i)]));
  return sum;
}

}  // namespace

// ---- index ----

std::shared_ptr<const anneal_index> anneal_index_create(const graph& domain, const graph& range,
                                                        std::size_t dense_limit, anneal_row_lookup rows) {
  auto x = std::make_shared<anneal_index>();
  x->rows = rows;
  x->domain = &domain;
  x->range = &range;
  x->n1 = domain.n_vertices;
  x->n2 = range.n_vertices;
  x->e1 = to_vn_int(domain.edges.size());
  build_adjacency(graph_pairs_create(domain), x->adj1_start, x->adj1, x->loop1);
  const graph_pairs net2 = graph_pairs_create(range);
  build_adjacency(net2, x->adj2_start, x->adj2, x->loop2);
  const std::vector<graph_pairs::pair>& pairs2 = net2.pairs;

  const auto n2 = static_cast<std::size_t>(x->n2);
  const std::size_t stride = (n2 + 31) / 32;
  if (n2 > 0 && n2 * stride * sizeof(std::uint64_t) <= dense_limit) {
    x->dense_stride = stride;
    x->dense.assign(n2 * stride, 0);
    auto put = [&](vn_int a, vn_int b, std::uint64_t value) {
      const auto ub = static_cast<std::uint32_t>(b);
      x->dense[static_cast<std::size_t>(a) * stride + (ub >> 5)] |= value << ((ub & 31u) << 1);
    };
    for (const graph_pairs::pair& p : pairs2) {
      put(p.u, p.v, cap2(p.mult));
      if (p.u != p.v) put(p.v, p.u, cap2(p.mult));
    }
  }
  return x;
}

// ---- state and moves ----

void anneal_state_init(anneal_state& s, const anneal_index& x, const carrier& c, const permutation& perm) {
  s.index = &x;
  s.scoring = &c;
  s.perm = perm.elements;
  s.position.assign(static_cast<std::size_t>(x.n2), 0);
  for (vn_int i = 0; i < x.n2; ++i) s.position[static_cast<std::size_t>(s.perm[static_cast<std::size_t>(i)])] = i;
  s.marks.assign(x.dense.empty() ? static_cast<std::size_t>(x.n2) : 0, 0);
  with_pairs(x, [&s](const auto& m) { init_counts(s, m); });
  s.node_sum = node_sum_of(s);
}

anneal_move anneal_move_eval(const anneal_state& s, vn_int u, vn_int j) {
  anneal_move m;
  m.u = u;
  m.j = j;
  const anneal_index& x = *s.index;
  with_pairs(x, [&](const auto& pairs) { eval_counts(x, pairs, s, u, j, m.d_conserved, m.d_union); });
  m.d_node = node_delta(s, u, j);
  return m;
}

void anneal_move_apply(anneal_state& s, const anneal_move& m) {
  exchange_images(s.perm.data(), s.position.data(), m.u, m.j);
  s.conserved += m.d_conserved;
  s.union_count += m.d_union;
  s.node_sum += m.d_node;
}

namespace {

// The edge quotient, or nothing (a zero denominator) as false.
inline bool edge_quotient(const anneal_state& s, vn_int conserved, vn_int union_count, double& q) {
  const vn_int d = edge_measure_denominator(s.scoring->measure, s.index->e1, conserved, union_count);
  if (d == 0) return false;
  q = static_cast<double>(conserved) / static_cast<double>(d);
  return true;
}

}  // namespace

double anneal_objective(const anneal_state& s, vn_int conserved, vn_int union_count, double node_sum) {
  const carrier& c = *s.scoring;
  double edge;
  if (!edge_quotient(s, conserved, union_count, edge)) return 0.0;
  if (!c.use_node_score) return edge;
  return edge * c.alpha + (1.0 - c.alpha) * (node_sum / static_cast<double>(s.index->n1));
}

void anneal_state_store(const anneal_state& s, alignment& a) {
  a.perm->elements = s.perm;
  a.perm->degree = to_vn_int(s.perm.size());
  alignment_finish_scores(a, *s.scoring, s.conserved, s.union_count);
}

// ---- annealing ----

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// The schedule in units of the current cost of losing one conserved edge:
// temperature = unit × tau, tau falling exponentially from kTauStart to kTauEnd.
// At kTauStart a one-edge loss is accepted with probability e^-1/kTauStart,
// at kTauEnd with e^-1/kTauEnd (about zero).
constexpr double kTauStart = 4.0;
constexpr double kTauEnd = 0.15;
constexpr int kNodeSamples = 4096;
constexpr std::int64_t kBlock = 1024;   // moves per temperature step
constexpr std::int64_t kChunk = 65536;  // moves between clock, stop and progress checks
constexpr std::int64_t kOpening = std::int64_t{1} << 18;  // moves at the first temperature
#ifndef NDEBUG
constexpr std::int64_t kDebugCheckEvery = std::int64_t{1} << 20;
#endif


// Keeps the five leading bits of n (steps of at most 1/16): budgets measured
// a few percent apart usually come out equal, which makes timed runs repeat.
std::int64_t round_budget(std::int64_t n) {
  if (n < 32) return std::max<std::int64_t>(n, 0);
  int shift = 0;
  while ((n >> shift) >= 32) ++shift;
  return (n >> shift) << shift;
}

// Cache-line aligned: each thread writes only its own worker.
struct alignas(64) worker {
  anneal_state s;
  rng r;
  double objective = 0.0;
  double best_objective = 0.0;
  bool best_unsaved = false;  // the current map is the best seen and not yet copied
  std::vector<vn_int> best_perm;
  double tau_start = kTauStart, tau_end = kTauEnd;
  double node_unit = 0.0;      // typical node-score change of a move
  double fallback_unit = 1.0;  // when a one-edge loss changes nothing
  double first_temperature = 0.0, last_temperature = 0.0;
  std::int64_t moves_done = 0;
  double opening_rate = 0.0;
  // Published for the progress report.
  std::atomic<std::int64_t> published_moves{0};
  std::atomic<double> published_best{0.0};
};

// What losing one conserved edge costs at the current map (at least the
// typical node-score change): the unit the temperature is measured in.
double loss_unit(const worker& w) {
  const anneal_state& s = w.s;
  double here = 0.0, there = 0.0;
  double unit = 0.0;
  if (edge_quotient(s, s.conserved, s.union_count, here) &&
      edge_quotient(s, s.conserved - 1, s.union_count + 1, there))
    unit = std::fabs(here - there) * (s.scoring->use_node_score ? static_cast<double>(s.scoring->alpha) : 1.0);
  unit = std::max(unit, w.node_unit);
  return unit > 0.0 && std::isfinite(unit) ? unit : w.fallback_unit;
}

// `count` moves while the schedule's progress goes from f_begin to f_end
// (0 = the first temperature, 1 = the last).
template <class Pairs>
void run_moves(worker& w, const Pairs& m, std::int64_t count, double f_begin, double f_end) {
  anneal_state& s = w.s;
  const anneal_index& x = *s.index;
  const vn_int n1 = x.n1, n2 = x.n2;
  const double log_ratio = std::log(w.tau_end / w.tau_start);
  for (std::int64_t k = 0; k < count; k += kBlock) {
    const double f = f_begin + (f_end - f_begin) * (static_cast<double>(k) / static_cast<double>(count));
    const double t = loss_unit(w) * w.tau_start * std::exp(log_ratio * f);
    if (w.first_temperature == 0.0) w.first_temperature = t;
    w.last_temperature = t;
    const double inv_t = 1.0 / t;
    const std::int64_t block_end = std::min(count, k + kBlock);
    for (std::int64_t i = k; i < block_end; ++i) {
      const vn_int u = draw_below(w.r, n1);
      const vn_int j = draw_below(w.r, n2);
      if (u == j) continue;
      const bool moved = metropolis_step(s, m, w.r, u, j, inv_t, w.objective, [&w] {
        if (w.best_unsaved) {
          w.best_perm = w.s.perm;
          w.best_unsaved = false;
        }
      });
      if (!moved) continue;
      const double next = w.objective;
      if (next > w.best_objective) {
        w.best_objective = next;
        w.best_unsaved = true;
      }
    }
  }
  w.moves_done += count;
}

// The node-score scale of a move, sampled once at the start.
void sample_node_unit(worker& w) {
  const anneal_state& s = w.s;
  const carrier& c = *s.scoring;
  w.fallback_unit = 1.0 / std::max<vn_int>(1, s.index->e1);
  if (!c.use_node_score) return;
  std::vector<double> changes;
  for (int i = 0; i < kNodeSamples; ++i) {
    const vn_int u = draw_below(w.r, s.index->n1), j = draw_below(w.r, s.index->n2);
    if (u == j) continue;
    const double d = std::fabs(node_delta(s, u, j));
    if (d > 0.0) changes.push_back(d);
  }
  if (changes.empty()) return;
  auto mid = changes.begin() + static_cast<std::ptrdiff_t>(changes.size() / 2);
  std::nth_element(changes.begin(), mid, changes.end());
  w.node_unit = *mid * (1.0 - c.alpha) / static_cast<double>(s.index->n1);
}

#ifndef NDEBUG
// Debug builds: the incremental counts must equal a full rescoring.
void debug_check(const anneal_state& s) {
  auto a = alignment_calloc(s.index->domain, s.index->range);
  auto b = alignment_calloc(s.index->domain, s.index->range);
  auto space = compute_aux_space_malloc(*s.index->domain, *s.index->range);
  anneal_state_store(s, *a);
  b->perm->elements = s.perm;
  alignment_compute_reference(*b, *s.scoring, *space);
  if (a->conserved_edges != b->conserved_edges || a->union_edges != b->union_edges ||
      a->induced_edges != b->induced_edges)
    throw std::logic_error("local search: incremental counts disagree with a full rescoring");
}
#endif

// The opening: `count` moves at the first temperature, the same whatever
// the budget, so that its timing can set the budget of the rest. The rate is
// taken over its second half, after the start map has begun to move.
template <class Pairs>
void run_opening(worker& w, const Pairs& m, std::int64_t count) {
  const std::int64_t half = count / 2 / kBlock * kBlock;
  run_moves(w, m, half, 0.0, 0.0);
  const auto t0 = clock_type::now();
  run_moves(w, m, count - half, 0.0, 0.0);
  const double elapsed = seconds_since(t0);
  w.opening_rate = elapsed > 0.0 ? static_cast<double>(count - half) / elapsed : 0.0;
  w.published_moves.store(w.moves_done, std::memory_order_relaxed);
  w.published_best.store(w.best_objective, std::memory_order_relaxed);
}

// The rest of the schedule: `count` moves cooling from the first to the last
// temperature.
template <class Pairs>
void run_cooling(worker& w, const Pairs& m, std::int64_t count, const anneal_options& options,
                 clock_type::time_point started, double deadline) {
  const bool timed = options.moves <= 0;
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t n = std::min(kChunk, count - done);
    run_moves(w, m, n, static_cast<double>(done) / static_cast<double>(count),
              static_cast<double>(done + n) / static_cast<double>(count));
    done += n;
    w.published_moves.store(w.moves_done, std::memory_order_relaxed);
    w.published_best.store(w.best_objective, std::memory_order_relaxed);
    if (w.s.scoring->use_node_score && (done / kChunk) % 16 == 0) {
      // Re-sum the node similarity now and then so that rounding cannot drift.
      w.s.node_sum = node_sum_of(w.s);
      w.objective = anneal_objective(w.s);
    }
#ifndef NDEBUG
    if (w.moves_done % kDebugCheckEvery < n) debug_check(w.s);
#endif
    if (options.stop && options.stop->load(std::memory_order_relaxed)) break;
    if (timed && seconds_since(started) > deadline) break;
  }
#ifndef NDEBUG
  debug_check(w.s);
#endif
  if (w.best_unsaved) {
    w.best_perm = w.s.perm;
    w.best_unsaved = false;
  }
}

template <class Pairs>
anneal_result anneal_run_with(const anneal_index& x, const Pairs& m, const carrier& c,
                              const std::vector<const permutation*>& starts, const anneal_options& options,
                              alignment& best) {
  const auto started = clock_type::now();
  const vn_int n = std::max<vn_int>(1, options.n_threads);
  std::vector<worker> workers(static_cast<std::size_t>(n));
  for (vn_int t = 0; t < n; ++t) {
    worker& w = workers[static_cast<std::size_t>(t)];
    w.r.reseed(thread_seed(options.seed, t));
    if (options.tau_start > 0.0) w.tau_start = options.tau_start;
    if (options.tau_end > 0.0) w.tau_end = options.tau_end;
  }

  // Every run opens with kOpening moves at the first temperature (an eighth of
  // a fixed budget below 2 kOpening); a timed run then fits its budget once,
  // from the median rate of all threads in the opening, so that all threads
  // share one budget, and a timed budget given back as a fixed one repeats
  // the timed run exactly.
  const std::int64_t opening =
      options.moves <= 0 || options.moves >= 2 * kOpening ? kOpening : options.moves / 8 / kBlock * kBlock;
  const std::unique_ptr<worker_team> team = start_threads("local search", n);
  run_threads(
      *team,
      [&](vn_int t) {
        worker& w = workers[static_cast<std::size_t>(t)];
        chain_start(w, x, c, *starts[static_cast<std::size_t>(t) % starts.size()]);
        w.published_best.store(w.best_objective);
        sample_node_unit(w);
        if (!(options.stop && options.stop->load())) run_opening(w, m, opening);
      },
      [] {});

  std::int64_t budget = options.moves;
  if (budget <= 0) {
    std::vector<double> rates;
    for (const worker& w : workers) rates.push_back(w.opening_rate);
    std::nth_element(rates.begin(), rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2), rates.end());
    const double rate = rates[rates.size() / 2];
    const double remaining = std::max(0.0, options.seconds - seconds_since(started));
    // Clamped before the conversion: a huge time budget must not overflow it.
    const double moves_left = std::min(rate * remaining * 0.98, 0x1p62);
    budget = opening + round_budget(static_cast<std::int64_t>(moves_left));
  }
  // Far beyond the budget only when the machine slowed down after the opening.
  const double deadline = 1.5 * options.seconds + 1.0;

  const auto search_started = clock_type::now();
  double last_report = 0.0;
  auto report = [&](bool force) {
    if (!options.on_progress) return;
    const double now = seconds_since(started);
    if (!force && now - last_report < 1.0) return;
    last_report = now;
    anneal_progress p;
    p.elapsed_seconds = now;
    p.best_score = workers[0].published_best.load(std::memory_order_relaxed);
    for (const worker& w : workers) {
      p.moves += w.published_moves.load(std::memory_order_relaxed);
      p.best_score = std::max(p.best_score, w.published_best.load(std::memory_order_relaxed));
    }
    const double searched = seconds_since(search_started);
    p.moves_per_second = searched > 0.0 ? static_cast<double>(p.moves) / searched : 0.0;
    options.on_progress(p);
  };
  run_threads(
      *team,
      [&](vn_int t) {
        worker& w = workers[static_cast<std::size_t>(t)];
        if (budget > opening && !(options.stop && options.stop->load()))
          run_cooling(w, m, budget - opening, options, started, deadline);
        else if (w.best_unsaved)
          w.best_perm = w.s.perm;
      },
      [&] { report(false); });
  report(true);

  // Score every thread's best exactly and keep the highest, ties to the lowest
  // thread; a thread's start stands in when its best rounds below it.
  anneal_result result;
  result.moves_per_thread = budget;
  std::unique_ptr<alignment> candidate = alignment_calloc(x.domain, x.range);
  bool have = false;
  for (vn_int t = 0; t < n; ++t) {
    worker& w = workers[static_cast<std::size_t>(t)];
    result.moves_done += w.moves_done;
    const std::vector<vn_int>* own_start = &starts[static_cast<std::size_t>(t) % starts.size()]->elements;
    for (const std::vector<vn_int>* perm : {static_cast<const std::vector<vn_int>*>(&w.best_perm), own_start}) {
      permutation p;
      p.elements = *perm;
      p.degree = to_vn_int(perm->size());
      anneal_state_init(w.s, x, c, p);
      anneal_state_store(w.s, *candidate);
      if (!have || candidate->score > best.score) {
        anneal_state_store(w.s, best);
        result.thread = t;
        result.start_temperature = w.first_temperature;
        result.end_temperature = w.last_temperature;
        have = true;
      }
    }
  }
  result.seconds = seconds_since(started);
  return result;
}

}  // namespace

anneal_result anneal_run(const anneal_index& x, const carrier& c, const std::vector<const permutation*>& starts,
                         const anneal_options& options, alignment& best) {
  if (starts.empty()) throw std::invalid_argument("local search: no start alignment");
  if (x.n1 == 0 || x.n2 < 2) {
    // Nothing to move: the start is the result.
    anneal_state s;
    anneal_state_init(s, x, c, *starts[0]);
    anneal_state_store(s, best);
    return {};
  }
  return with_pairs(x, [&](const auto& m) { return anneal_run_with(x, m, c, starts, options, best); });
}

}  // namespace vorna
