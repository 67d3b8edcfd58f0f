// Population store, parallel scoring, ranking, the generation step and the
// initial population; see population.hpp.
#include "ga/population.hpp"

#include <libgen.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "align/alignment_io.hpp"
#include "align/fast_score.hpp"
#include "core/console.hpp"
#include "core/files.hpp"
#include "core/input_stream.hpp"
#include "core/line_reader.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "core/workers.hpp"

namespace vorna {

namespace {

std::size_t idx(vn_int i) { return static_cast<std::size_t>(i); }

// Reports a failure carried home from a worker (or from the one-thread path)
// on the calling thread. An abandon raised on the calling thread itself passes
// through unchanged.
[[noreturn]] void report_failure(const std::exception_ptr& e, const char* alloc_message) {
  try {
    std::rethrow_exception(e);
  } catch (const vn_abort&) {
    throw;
  } catch (const std::bad_alloc&) {
    vn_error("%s", alloc_message);
  } catch (const std::exception& ex) {
    vn_error("%s", ex.what());
  } catch (...) {
    vn_error("%s", "Unknown failure on a worker thread.");
  }
  vn_quit(1);
}

// Runs fn(t) for t = 0 ... n_threads-1 on the population's worker team (on
// this thread alone when n_threads is 1) and waits for every slice; then
// reports the first failure in worker order.
template <class F>
void run_phase(population& pop, const char* alloc_message, F&& fn) {
  worker_team_run(*pop.workers, fn);
  for (const auto& e : pop.workers->errors)
    if (e) report_failure(e, alloc_message);
}

// ---- ranking, on any array whose entries have a score ----

float score_of(const std::unique_ptr<alignment>& a) { return a->score; }
float score_of(const rank_key& k) { return k.score; }

// The ranking order of alignment_compare: +1 when b scores higher, -1 when a
// does, 0 otherwise (a NaN compares equal to everything).
int compare_scores(float a, float b) {
  const float d = b - a;
  return (d > 0) - (d < 0);
}

template <class T>
bool higher_at(std::span<T> m, vn_int a, vn_int b) {
  return compare_scores(score_of(m[idx(a)]), score_of(m[idx(b)])) < 0;
}

template <class T>
void insertion_range(std::span<T> m, vn_int lo, vn_int hi) {
  for (vn_int j = lo + 1; j < hi; ++j)
    for (vn_int k = j; k > lo && !higher_at(m, k - 1, k); --k) std::swap(m[idx(k - 1)], m[idx(k)]);
}

// Partition of [lo, hi) around the member at lo; returns the pivot's place.
template <class T>
vn_int partition_range(std::span<T> m, vn_int lo, vn_int hi) {
  const float pivot = score_of(m[idx(lo)]);
  auto at_most = [&](vn_int x) { return compare_scores(score_of(m[idx(x)]), pivot) >= 0; };
  auto at_least = [&](vn_int x) { return compare_scores(pivot, score_of(m[idx(x)])) >= 0; };
  vn_int i = hi - 1;
  vn_int j = lo + 1;
  for (;;) {
    if (j >= i) {
      std::swap(m[idx(lo)], m[idx(i)]);
      return i;
    }
    while (i > lo && at_most(i)) --i;
    if (i == lo) return lo;
    while (j < hi && at_least(j)) ++j;
    if (j == hi) {
      std::swap(m[idx(lo)], m[idx(hi - 1)]);
      return hi - 1;
    }
    if (j < i) std::swap(m[idx(j)], m[idx(i)]);
  }
}

// Largest non-NaN score of [lo, hi) and how many entries hold it.
template <class T>
std::pair<float, vn_int> range_top(std::span<T> m, vn_int lo, vn_int hi) {
  float top = -std::numeric_limits<float>::infinity();
  vn_int count = 0;
  for (vn_int x = lo; x < hi; ++x) {
    const float s = score_of(m[idx(x)]);
    if (s > top) {
      top = s;
      count = 1;
    } else if (s == top) {
      ++count;
    }
  }
  return {top, count};
}

// Randomised quicksort with insertion sort for ranges of at most 10.
//
// A pivot that no other entry of its range outscores leaves the partition
// scanning the whole range and returning lo without a swap, so the range
// shrinks by one. Among many equal top scores (a converged population) that
// made ranking quadratic; knowing the range's top score and its count gives
// that outcome without the scan. Everything else, the draws included, is
// unchanged, and so is the order produced.
template <class T>
void rank_range(std::span<T> m, vn_int lo, vn_int hi, rng& r) {
  bool top_known = false;
  std::pair<float, vn_int> top;
  for (;;) {
    const vn_int n = hi - lo;
    if (n < 2) return;
    if (n == 2) {
      if (!higher_at(m, lo, hi - 1)) std::swap(m[idx(lo)], m[idx(hi - 1)]);
      return;
    }
    if (n <= 10) {
      insertion_range(m, lo, hi);
      return;
    }
    const vn_int draw = r.draw();
    std::swap(m[idx(lo)], m[idx(lo + draw % n)]);
    if (!top_known) {
      top = range_top(m, lo, hi);
      top_known = true;
    }
    const float pivot = score_of(m[idx(lo)]);
    if (std::isnan(pivot) || !(pivot < top.first)) {
      // No entry outscores the pivot: it stays at lo.
      if (!std::isnan(pivot) && --top.second == 0) top_known = false;
      lo += 1;
      continue;
    }
    const vn_int mid = partition_range(m, lo, hi);
    rank_range(m, lo, mid, r);
    lo = mid + 1;
    top_known = false;
  }
}

bool stopped(const population_options& o) { return o.stop && o.stop->load(std::memory_order_relaxed); }

// Scores the whole initial population on the workers, each of which gives up
// once a stop is raised; false then. Scoring draws nothing, so scoring first
// and ranking afterwards gives the ranking of population_sort alone.
bool score_initial(population& pop, const carrier& c, const population_options& o) {
  run_phase(pop, "Error allocating composite graph. Not enough memory?", [&](vn_int t) {
    compute_aux_space& space = *pop.compute_spaces[idx(t)];
    for (vn_int p = t; p < pop.size && !stopped(o); p += pop.n_threads) {
      alignment& a = *pop.alignments[idx(p)];
      if (!a.is_computed) alignment_compute(a, c, space);
    }
  });
  return !stopped(o);
}

}  // namespace

// ---- store ----

population_ptr population_malloc(vn_int size, vn_int n_elite, const graph& domain, const graph& range,
                                 vn_int n_threads, const population_options& options) {
  population_ptr pop;
  // 2 * size - n_elite overflows 32 bits for populations above about 1.07e9.
  const std::int64_t total64 = 2 * static_cast<std::int64_t>(size) - n_elite;
  if (total64 > std::numeric_limits<vn_int>::max()) {
    vn_error("%s", "Error allocating alignment population. Not enough memory?");
    vn_quit(1);
  }
  const auto total = static_cast<vn_int>(total64);
  vn_alloc("Error allocating alignment population. Not enough memory?", [&] {
    pop = std::make_unique<population>();
    pop->alignments.resize(idx(total));
    pop->tensor_spaces.resize(idx(n_threads));
    pop->compute_spaces.resize(idx(n_threads));
  });
  pop->size = size;
  pop->n_elite = n_elite;
  pop->n_children = size - n_elite;
  pop->n_threads = n_threads;
  pop->interface_rng = options.interface_rng;
  pop->seed = options.seed;
  pop->reference = options.reference;
  for (vn_int i = 0; i < total; ++i) {
    if (stopped(options)) return nullptr;
    pop->alignments[idx(i)] = alignment_calloc(&domain, &range);
    if (!pop->alignments[idx(i)]) {
      vn_error("%s", "The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2");
      vn_quit(1);
    }
  }
  const vn_int degree = total > 0 ? pop->alignments[0]->perm->degree : range.n_vertices;
  std::shared_ptr<const score_index> index;
  if (!options.reference) {
    vn_alloc("Error allocating score index. Not enough memory?", [&] { index = score_index_create(domain, range); });
  }
  for (vn_int t = 0; t < n_threads; ++t) {
    pop->tensor_spaces[idx(t)] = tensor_aux_space_malloc(degree);
    pop->compute_spaces[idx(t)] = compute_aux_space_malloc(domain, range, index);
  }
  // The team lives as long as the population: phases reuse its threads.
  vn_int failed = -1;
  vn_alloc("Allocation error.", [&] { pop->workers = worker_team_create(n_threads, &failed); });
  if (!pop->workers) {
    vn_error("Error creating thread %d. Too many threads?", failed);
    vn_quit(1);
  }
  return pop;
}

void population_delete(population_ptr pop) { pop.reset(); }

// ---- scoring and ranking ----

void slice_alignment_compute(population& pop, const carrier& c, vn_int thread_index) {
  compute_aux_space& space = *pop.compute_spaces[idx(thread_index)];
  for (vn_int p = thread_index; p < pop.size; p += pop.n_threads) {
    alignment& a = *pop.alignments[idx(p)];
    if (!a.is_computed) alignment_compute(a, c, space);
  }
}

// The ranking runs on (score, slot) keys, so the comparisons read one
// contiguous array instead of chasing member pointers; the members are then
// moved once into the ranked order. Same comparisons, same swaps, same draws
// as ranking the pointers themselves, hence the same order.
void population_sort(population& pop, const carrier& c) {
  bool unscored = false;
  for (vn_int i = 0; i < pop.size && !unscored; ++i) unscored = pop.alignments[idx(i)]->is_computed == 0;
  if (unscored)
    run_phase(pop, "Error allocating composite graph. Not enough memory?",
              [&](vn_int t) { slice_alignment_compute(pop, c, t); });
  const std::size_t n = idx(pop.size);
  vn_alloc("Allocation error.", [&] {
    pop.rank_keys.resize(n);
    pop.rank_scratch.resize(n);
  });
  for (std::size_t i = 0; i < n; ++i) pop.rank_keys[i] = {pop.alignments[i]->score, to_vn_int(i)};
  rank_range(std::span<rank_key>(pop.rank_keys), 0, pop.size, *pop.interface_rng);
  for (std::size_t i = 0; i < n; ++i) pop.rank_scratch[i] = std::move(pop.alignments[idx(pop.rank_keys[i].slot)]);
  for (std::size_t i = 0; i < n; ++i) pop.alignments[i] = std::move(pop.rank_scratch[i]);
}

void insertion_sort(member_span m, const carrier& /*c*/, vn_int lo, vn_int hi) { insertion_range(m, lo, hi); }

vn_int partition(member_span m, const carrier& /*c*/, vn_int lo, vn_int hi) { return partition_range(m, lo, hi); }

void sub_quick_locally_insertion(member_span m, const carrier& /*c*/, vn_int lo, vn_int hi, rng& r) {
  rank_range(m, lo, hi, r);
}

void quick_locally_insertion(member_span m, const carrier& c, vn_int n, rng& r) {
  sub_quick_locally_insertion(m, c, 0, n, r);
}

// ---- roulette ----

float roulette_threshold(std::int32_t draw, vn_int size, float fitness_sum) {
  const float w = static_cast<float>(size) + fitness_sum;
  return static_cast<float>(draw) * 4.656613e-10f * w;
}

vn_int roulette_pick(std::span<const std::unique_ptr<alignment>> members, vn_int size, float x) {
  float acc = 0.0f;
  for (vn_int i = 0; i < size; ++i) {
    acc += members[idx(i)]->score + 1.0f;
    if (acc > x) return i;
  }
  return size - 1;
}

vn_int roulette(std::span<const std::unique_ptr<alignment>> members, vn_int size, float fitness_sum, rng& r) {
  return roulette_pick(members, size, roulette_threshold(r.draw(), size, fitness_sum));
}

bool roulette_table_build(std::span<const std::unique_ptr<alignment>> members, vn_int size,
                          std::vector<float>& table) {
  table.resize(idx(size));
  float acc = 0.0f;
  bool ordered = true;
  for (vn_int i = 0; i < size; ++i) {
    const float next = acc + (members[idx(i)]->score + 1.0f);
    // The first entry is compared with the empty sum 0 as well: a negative or
    // NaN first weight would break the search just the same.
    if (!(next >= acc)) ordered = false;
    acc = next;
    table[idx(i)] = acc;
  }
  return ordered;
}

vn_int roulette_search(std::span<const float> table, float x) {
  // upper_bound by hand: first entry > x.
  std::size_t lo = 0, hi = table.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (table[mid] > x)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo == table.size()) return to_vn_int(table.size()) - 1;
  return to_vn_int(lo);
}

vn_int roulette_fast(std::span<const float> table, vn_int size, float fitness_sum, rng& r) {
  return roulette_search(table, roulette_threshold(r.draw(), size, fitness_sum));
}

bool roulette_weights_ordinary(std::span<const std::unique_ptr<alignment>> members, vn_int size,
                               float fitness_sum) {
  for (vn_int i = 0; i < size; ++i) {
    const float w = members[idx(i)]->score + 1.0f;
    if (!(w > 0.0f) || !std::isfinite(w)) return false;
  }
  return std::isfinite(static_cast<float>(size) + fitness_sum);
}

double roulette_sound_weight(float score) {
  const double w = static_cast<double>(score) + 1.0;
  return w > 0.0 && std::isfinite(w) ? w : 0.0;
}

void roulette_sound_build(std::span<const std::unique_ptr<alignment>> members, vn_int size,
                          std::vector<double>& table) {
  table.resize(idx(size));
  double acc = 0.0;
  for (vn_int i = 0; i < size; ++i) {
    acc += roulette_sound_weight(members[idx(i)]->score);
    table[idx(i)] = acc;
  }
}

namespace {

// A draw scaled to 0 ... n-1, uniformly.
vn_int uniform_below(std::int32_t draw, vn_int n) {
  return static_cast<vn_int>((static_cast<std::uint64_t>(draw) * static_cast<std::uint64_t>(n)) >> 31);
}

constexpr double kDrawScale = 1.0 / 2147483648.0;  // 2^-31: draw / 2^31 lies in [0, 1)

}  // namespace

vn_int roulette_sound(std::span<const double> table, rng& r) {
  const auto n = to_vn_int(table.size());
  const double total = table.empty() ? 0.0 : table.back();
  const std::int32_t draw = r.draw();
  if (!(total > 0.0)) return uniform_below(draw, n);
  const double x = static_cast<double>(draw) * kDrawScale * total;
  auto it = std::upper_bound(table.begin(), table.end(), x);
  // x < total, so some entry exceeds it; the guard (the last member with
  // weight) only keeps rounding safe.
  if (it == table.end()) it = std::lower_bound(table.begin(), table.end(), total);
  return to_vn_int(static_cast<std::size_t>(it - table.begin()));
}

vn_int roulette_excluding(std::span<const std::unique_ptr<alignment>> members, vn_int size, vn_int excluded,
                          rng& r) {
  double total = 0.0;
  for (vn_int i = 0; i < size; ++i)
    if (i != excluded) total += roulette_sound_weight(members[idx(i)]->score);
  const std::int32_t draw = r.draw();
  if (!(total > 0.0)) {
    const vn_int k = uniform_below(draw, size - 1);
    return k < excluded ? k : k + 1;
  }
  const double x = static_cast<double>(draw) * kDrawScale * total;
  double acc = 0.0;
  vn_int last = -1;  // the last member with weight, for a threshold rounding leaves beyond the sum
  for (vn_int i = 0; i < size; ++i) {
    if (i == excluded) continue;
    const double w = roulette_sound_weight(members[idx(i)]->score);
    if (w == 0.0) continue;
    acc += w;
    last = i;
    if (acc > x) return i;
  }
  return last;
}

// ---- generation step ----

std::uint32_t breeding_seed(std::uint32_t base, vn_int generation, vn_int thread_index) {
  return (base + static_cast<std::uint32_t>(generation)) ^ static_cast<std::uint32_t>(thread_index);
}

void slice_alignment_tensor(population& pop, float fitness_sum, vn_int thread_index, std::span<const float> table,
                            rng& r, std::span<const double> sound) {
  std::span<const std::unique_ptr<alignment>> members(pop.alignments.data(), idx(pop.size));
  tensor_aux_space& space = *pop.tensor_spaces[idx(thread_index)];
  auto draw = [&] {
    if (!sound.empty()) return roulette_sound(sound, r);
    return table.empty() ? roulette(members, pop.size, fitness_sum, r)
                         : roulette_fast(table, pop.size, fitness_sum, r);
  };
  const vn_int end = pop.size + pop.n_children;
  for (vn_int s = pop.size + thread_index; s < end; s += pop.n_threads) {
    const vn_int p1 = draw();
    vn_int p2 = p1;
    // A single member can only be crossed with itself (validation refuses
    // such runs; direct callers get a copy instead of an endless draw).
    if (pop.size > 1) {
      for (int k = 0; k < kParentRedraws && p2 == p1; ++k) p2 = draw();
      if (p2 == p1) p2 = roulette_excluding(members, pop.size, p1, r);
    }
    alignment& child = *pop.alignments[idx(s)];
    alignment_tensor(child, *members[idx(p1)], *members[idx(p2)], space, r);
    child.is_computed = 0;
  }
}

namespace {

// Scores breeding worker t's children (slots size + t, size + t + n, ...):
// the scores the ranking's scoring phase would give them.
void score_children(population& pop, const carrier& c, vn_int t) {
  compute_aux_space& space = *pop.compute_spaces[idx(t)];
  const vn_int end = pop.size + pop.n_children;
  try {
    for (vn_int s = pop.size + t; s < end; s += pop.n_threads) alignment_compute(*pop.alignments[idx(s)], c, space);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("Error allocating composite graph. Not enough memory?");
  }
}

}  // namespace

void population_breed(population& pop, const carrier& c, vn_int generation) {
  float fitness_sum = 0.0f;
  for (vn_int i = 0; i < pop.size; ++i) fitness_sum += pop.alignments[idx(i)]->score;

  std::span<const float> table;
  std::span<const double> sound;
  if (pop.n_children > 0) {
    std::span<const std::unique_ptr<alignment>> members(pop.alignments.data(), idx(pop.size));
    vn_alloc("Allocation error.", [&] {
      if (!roulette_weights_ordinary(members, pop.size, fitness_sum)) {
        roulette_sound_build(members, pop.size, pop.sound_table);
        sound = pop.sound_table;
      } else if (!pop.reference && roulette_table_build(members, pop.size, pop.roulette_table)) {
        table = pop.roulette_table;
      }
    });
  }

  // Each worker scores its children as soon as it has bred them, so the
  // ranking after the replacement finds nothing left to score and a
  // generation needs one phase instead of two.
  if (pop.n_threads == 1) {
    run_phase(pop, "Error allocating cycle map. Not enough memory?", [&](vn_int) {
      slice_alignment_tensor(pop, fitness_sum, 0, table, *pop.interface_rng, sound);
      score_children(pop, c, 0);
    });
  } else {
    run_phase(pop, "Error allocating cycle map. Not enough memory?", [&](vn_int t) {
      rng worker_rng(breeding_seed(pop.seed, generation, t));
      slice_alignment_tensor(pop, fitness_sum, t, table, worker_rng, sound);
      score_children(pop, c, t);
    });
  }
}

void population_step_roulette(population& pop, const carrier& c, vn_int generation) {
  population_breed(pop, c, generation);
  population_replace(pop);
  population_sort(pop, c);
}

void population_replace(population& pop) {
  for (vn_int k = 0; k < pop.n_children; ++k)
    std::swap(pop.alignments[idx(pop.size + k)], pop.alignments[idx(pop.n_elite + k)]);
}

// ---- initial population ----

population_ptr population_random(const carrier& c, vn_int size, vn_int n_elite, const graph& domain,
                                 const graph& range, vn_int n_threads, const population_options& options) {
  population_ptr pop = population_malloc(size, n_elite, domain, range, n_threads, options);
  if (!pop) return nullptr;
  for (vn_int i = 0; i < size; ++i) {
    if (stopped(options)) return nullptr;
    alignment_randomize(*pop->alignments[idx(i)], *options.interface_rng);
  }
  if (!score_initial(*pop, c, options)) return nullptr;
  population_sort(*pop, c);
  return pop;
}

std::string path_dirname(const std::string& path) {
  std::vector<char> copy(path.begin(), path.end());
  copy.push_back('\0');
  return std::string(dirname(copy.data()));
}

population_ptr population_read(const carrier& c, vn_int size, vn_int n_elite, const graph& domain,
                               const graph& range, const char* list_path, vn_int n_threads,
                               const population_options& options) {
  file_ptr f = open_text_input(list_path, "Error reading population file: %s (%s)");
  console_printf("Reading alignments from: %s\n", shown_name(list_path).c_str());
  population_ptr pop = population_malloc(size, n_elite, domain, range, n_threads, options);
  if (!pop) return nullptr;
  const std::string dir = path_dirname(list_path);

  line_reader in(f.get(), list_path);
  std::string_view raw;
  for (vn_int i = 0; i < size; ++i) {
    if (!in.next(raw)) {
      // The end of the list tops up with random maps; a failed read must not
      // pass for one.
      if (in.failed()) {
        vn_error("Error reading population file: %s", list_path);
        vn_quit(1);
      }
      for (vn_int k = i; k < size; ++k) alignment_randomize(*pop->alignments[idx(k)], *options.interface_rng);
      break;
    }
    std::string line(raw);
    const std::string path = format_string("%s/%s", dir.c_str(), trimwhitespace(line.data()));
    alignment_read(*pop->alignments[idx(i)], path.c_str(), *options.interface_rng);
    if (stopped(options)) return nullptr;
  }
  if (!score_initial(*pop, c, options)) return nullptr;
  population_sort(*pop, c);
  return pop;
}

// ---- output ----

void population_save_best(const population& pop, const char* path) { alignment_write(*pop.alignments[0], path); }

}  // namespace vorna
