// The population: members (positions 0 ... size-1, ranked best first), the
// breeding block (size ... 2*size-n_elite-1) and the per-worker scratch spaces;
// parallel scoring, ranking, the generation step and the initial population.
//
// Threads: the population keeps a team of n_threads workers (the calling
// thread and n_threads - 1 threads started with it, none more when n_threads
// is 1); in every scoring and breeding phase worker t handles positions t,
// t + n, ... and the phase ends when all of them are done. A failure on a
// worker is carried home as a std::exception_ptr and reported on the calling
// thread through vn_error + vn_quit once every slice of the phase has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "align/tensor.hpp"
#include "core/workers.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

// A member's score and its slot, as the ranking moves them.
struct rank_key {
  float score;
  vn_int slot;
};

struct population {
  std::vector<std::unique_ptr<alignment>> alignments;  // 2 * size - n_elite
  vn_int size = 0;
  vn_int n_elite = 0;
  vn_int n_children = 0;
  vn_int n_threads = 1;
  std::vector<std::unique_ptr<tensor_aux_space>> tensor_spaces;   // one per worker
  std::vector<std::unique_ptr<compute_aux_space>> compute_spaces; // one per worker
  rng* interface_rng = nullptr;          // the run's generator (interface thread), not owned
  std::uint32_t seed = 0;                // the run's seed; breeding workers derive theirs from it
  bool reference = false;                // reference paths: Eigen scoring, linear roulette
  // Cumulative roulette weights of the current members, rebuilt once per
  // generation and only read while breeding (unused on the reference path).
  std::vector<float> roulette_table;
  // The same in double over the clamped weights, for a generation whose scores
  // the single-precision draw cannot handle (empty otherwise).
  std::vector<double> sound_table;
  // Ranking scratch, kept so that a generation allocates nothing.
  std::vector<rank_key> rank_keys;
  std::vector<std::unique_ptr<alignment>> rank_scratch;
  // The scoring and breeding threads, started once (declared last so that
  // they are stopped before anything they use is released).
  std::unique_ptr<worker_team> workers;
};

using population_ptr = std::unique_ptr<population>;
using member_span = std::span<std::unique_ptr<alignment>>;

// Settings of a run that the population carries besides its sizes.
struct population_options {
  rng* interface_rng = nullptr;       // required: ranking, single-thread breeding, initial maps
  std::uint32_t seed = 0;             // the run's seed, from which breeding workers derive theirs
  bool reference = false;             // Eigen scoring and the linear roulette
  // Checked while the initial population is built (allocation, maps, first
  // scoring): building it for a large pair takes long enough that a stop
  // must not wait for it. Not owned; null = never.
  const std::atomic<bool>* stop = nullptr;
};

// Creates 2 * size - n_elite alignments of domain -> range, one crossover and
// one scoring scratch space per worker, and (unless reference) one fast-scoring
// index for the run, shared by every scoring space. Members keep the identity
// map. Allocation failure: "Error allocating alignment population. Not enough
// memory?" through vn_error, then vn_quit. Null when options.stop was raised
// while the alignments were created.
population_ptr population_malloc(vn_int size, vn_int n_elite, const graph& domain, const graph& range,
                                 vn_int n_threads, const population_options& options);
void population_delete(population_ptr pop);

// Scores every member (positions 0 ... size-1) whose is_computed is 0, on the
// workers, then ranks the members best first. The breeding block is untouched.
void population_sort(population& pop, const carrier& c);

// Scoring worker t: positions t, t + n_threads, ... below size.
void slice_alignment_compute(population& pop, const carrier& c, vn_int thread_index);

// Ranking: randomised quicksort (pivot drawn from r) handing ranges of at most
// 10 members to an insertion sort; expected O(n log n) comparisons, pointers
// moved only. Ranges are half-open [lo, hi).
void sub_quick_locally_insertion(member_span members, const carrier& c, vn_int lo, vn_int hi, rng& r);
void quick_locally_insertion(member_span members, const carrier& c, vn_int n, rng& r);
vn_int partition(member_span members, const carrier& c, vn_int lo, vn_int hi);
void insertion_sort(member_span members, const carrier& c, vn_int lo, vn_int hi);

// ---- generation step ----

// Linear roulette draw over members 0 ... size-1 with weights score + 1, in
// single precision; one draw from r. O(size).
vn_int roulette(std::span<const std::unique_ptr<alignment>> members, vn_int size, float fitness_sum, rng& r);
// The linear scan of roulette() for a given threshold x: the first member
// whose running sum of score + 1 is strictly greater than x, else size - 1.
vn_int roulette_pick(std::span<const std::unique_ptr<alignment>> members, vn_int size, float x);

// Cumulative weights: entry i is the single-precision sum of score + 1 over
// members 0 ... i, added in position order (the linear scan's running sum).
// Returns false when the table is not non-decreasing (a weight below zero or
// a NaN), in which case only the linear scan gives the right member.
bool roulette_table_build(std::span<const std::unique_ptr<alignment>> members, vn_int size,
                          std::vector<float>& table);
// The position of the first entry strictly greater than x, or size - 1 when
// none is (the linear scan's rounding fallback). O(log size).
vn_int roulette_search(std::span<const float> table, float x);
// The threshold of one draw: float(r) * 2^-31 * (size + fitness_sum).
float roulette_threshold(std::int32_t draw, vn_int size, float fitness_sum);
// Same member as roulette() for the same generator state, through the table.
vn_int roulette_fast(std::span<const float> table, vn_int size, float fitness_sum, rng& r);

// The single-precision draws above assume what ordinary scores give: every
// weight score + 1 finite and positive, and a finite sum. Other scores (ICS
// on a network with repeated edges goes below -1; huge similarities overflow
// the float sum) would make them pick one member for ever, so such a
// generation draws with the sound roulette instead: weights max(score + 1, 0)
// summed in double, and a uniform draw when every weight is 0.
bool roulette_weights_ordinary(std::span<const std::unique_ptr<alignment>> members, vn_int size,
                               float fitness_sum);
// The clamped weight of one score: score + 1 in double, 0 when that is not a
// positive finite number.
double roulette_sound_weight(float score);
// Cumulative clamped weights in double, member order.
void roulette_sound_build(std::span<const std::unique_ptr<alignment>> members, vn_int size,
                          std::vector<double>& table);
// One draw from a table of roulette_sound_build: the first entry strictly
// greater than draw * 2^-31 * total; uniform over all members when the total
// is 0. O(log size).
vn_int roulette_sound(std::span<const double> table, rng& r);
// One draw over every member but `excluded` (size >= 2) with the clamped
// weights, uniform over them when their weights are all 0. O(size).
vn_int roulette_excluding(std::span<const std::unique_ptr<alignment>> members, vn_int size, vn_int excluded,
                          rng& r);
// The second parent is redrawn until it differs from the first; after this
// many equal draws it comes from roulette_excluding, so a member holding (all
// or nearly all) the weight cannot stall breeding. With scores between 0 and 1
// no member holds more than 2/3 of the weight, so 256 equal draws in a row
// (odds below 1e-45) do not happen: a seeded run draws the parents a plain
// redraw loop would.
inline constexpr int kParentRedraws = 256;

// Replacement: the children (block slots, in slot order) move to positions
// n_elite ... size-1 and the members they replace (in rank order) into the
// block. Pointers only.
void population_replace(population& pop);

// One generation: breed n_children children by roulette selection and
// crossover, exchange them with the non-elite members, score and rank.
void population_step_roulette(population& pop, const carrier& c, vn_int generation);

// The breeding phase of a step: n_children children into the breeding block
// (each worker with its own generator), each scored as soon as it is bred.
void population_breed(population& pop, const carrier& c, vn_int generation);

// Breeding worker t: slots size + t, size + t + n_threads, ... with its own
// generator and tensor space t. `table` is empty on the linear path; a
// non-empty `sound` (from roulette_sound_build) replaces both.
void slice_alignment_tensor(population& pop, float fitness_sum, vn_int thread_index, std::span<const float> table,
                            rng& r, std::span<const double> sound = {});

// The seed of breeding worker t in a generation: (base + generation) XOR t on
// the low 32 bits.
std::uint32_t breeding_seed(std::uint32_t base, vn_int generation, vn_int thread_index);

// ---- initial population ----

// Random maps for members 0 ... size-1 (drawn in order from the interface
// generator), then scored and ranked. Null when options.stop is raised before
// that is done.
population_ptr population_random(const carrier& c, vn_int size, vn_int n_elite, const graph& domain,
                                 const graph& range, vn_int n_threads, const population_options& options);

// Members from the alignment files listed one per line in list_path (each
// entry trimmed and taken relative to the list file's directory, "%s/%s"),
// topped up with random maps when the list is short; extra lines are not read.
// Unreadable list: "Error reading population file: %s" through vn_error, vn_quit.
// Null when options.stop is raised before the population is scored.
population_ptr population_read(const carrier& c, vn_int size, vn_int n_elite, const graph& domain,
                               const graph& range, const char* list_path, vn_int n_threads,
                               const population_options& options);

// The directory part of a path as POSIX dirname gives it ("." without a slash).
std::string path_dirname(const std::string& path);

// ---- output of the best member ----
void population_save_best(const population& pop, const char* path);

}  // namespace vorna
