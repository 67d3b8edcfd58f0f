// Scores of random maps beside an alignment's; see baseline.hpp.
#include "align/baseline.hpp"

#include <cmath>
#include <limits>
#include <numeric>

#include "align/fast_score.hpp"
#include "align/stats.hpp"
#include "core/rng.hpp"
#include "core/status.hpp"
#include "core/util.hpp"
#include "core/workers.hpp"

namespace vorna {

namespace {

// Marks an undefined value; the statistics skip it through isfinite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A generator seed of its own for map k of a run seeded with `seed`
// (splitmix64's finaliser, so that neighbouring k give unrelated streams).
std::uint32_t sample_seed(std::uint32_t seed, vn_int k) {
  // The seed fills the upper 32 bits and k the lower, so distinct (seed, k) differ before mixing.
  std::uint64_t z = (static_cast<std::uint64_t>(seed) << 32 | static_cast<std::uint32_t>(k)) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::uint32_t>(z ^ (z >> 31));
}

// The order is shared by kNames, the slots values_of fills and the m == 3 test for GO consistency;
// change them together.
constexpr int kMeasures = 4;  // EC, ICS, S3, GO consistency
const char* const kNames[kMeasures] = {"EC_score", "ICS_score", "S3_score", "GO_consistency"};

// Reads the counts of the last scoring, so a must be scored first; out needs kMeasures slots.
void values_of(const alignment& a, const go_data* go, const std::vector<char>* listed, double* out) {
  const edge_ratios r = alignment_edge_ratios(a);
  out[0] = r.ec;
  out[1] = r.ics;
  out[2] = r.s3;
  out[3] = go ? go_measures_of(*go, alignment_images(a), listed).consistency : kNaN;
}

}  // namespace

baseline_result alignment_baseline(const alignment& a, const carrier& car, const go_data* go, vn_int samples,
                                   vn_int n_threads, std::uint32_t seed, const std::vector<char>* listed,
                                   const std::atomic<bool>* stop) {
  baseline_result out;
  out.samples = samples;
  out.seed = seed;
  const graph& domain = *a.domain;
  const graph& range = *a.range;
  // No more threads than maps, yet at least one even when samples is 0.
  n_threads = std::max<vn_int>(1, std::min(n_threads, samples));
  // Map k owns the kMeasures slots from k * kMeasures on, so the threads fill the table without
  // locking.
  std::vector<double> values = vn_alloc("Error allocating the baseline. Not enough memory?", [&] {
    return std::vector<double>(static_cast<std::size_t>(samples) * kMeasures, kNaN);
  });
  // One char per map rather than vector<bool>, whose packed bits would make threads race on
  // neighbouring flags.
  std::vector<char> done(static_cast<std::size_t>(samples), 0);
  std::shared_ptr<const score_index> index;
  if (!listed) index = score_index_create(domain, range);
  std::vector<std::unique_ptr<alignment>> maps(static_cast<std::size_t>(n_threads));
  std::vector<std::unique_ptr<compute_aux_space>> spaces(static_cast<std::size_t>(n_threads));
  // Each thread needs its own map and work space, since shuffling and scoring overwrite them; only
  // the index is shared.
  for (vn_int t = 0; t < n_threads; ++t) {
    maps[static_cast<std::size_t>(t)] = alignment_calloc(&domain, &range);
    spaces[static_cast<std::size_t>(t)] = compute_aux_space_malloc(domain, range, index);
  }
  auto slice = [&](vn_int t) {
    alignment& m = *maps[static_cast<std::size_t>(t)];
    compute_aux_space& s = *spaces[static_cast<std::size_t>(t)];
    // Maps are dealt out in strides: with 3 threads and 8 samples, thread 1 takes maps 1, 4 and 7.
    for (vn_int k = t; k < samples; k += n_threads) {
      // Tested between maps only, so a map is either scored fully or not at all. Relaxed order
      // suffices because the flag publishes no other data.
      if (stop && stop->load(std::memory_order_relaxed)) return;
      // The shuffle starts from the identity, so map k does not depend on
      // which maps the thread drew before.
      std::iota(m.perm->elements.begin(), m.perm->elements.end(), 0);
      rng r(sample_seed(seed, k));
      alignment_randomize(m, r);
      if (listed)
        alignment_compute_partial(m, car, s, *listed);
      else
        alignment_compute(m, car, s);
      values_of(m, go, listed, &values[static_cast<std::size_t>(k) * kMeasures]);
      done[static_cast<std::size_t>(k)] = 1;
    }
  };
  vn_int failed = -1;
  std::unique_ptr<worker_team> team;
  vn_alloc("Allocation error.", [&] { team = worker_team_create(n_threads, &failed); });
  if (!team) vn_fail(format_string("Error creating thread %d. Too many threads?", failed));
  worker_team_run(*team, slice);
  worker_team_rethrow(*team);
  team.reset();

  double own[kMeasures];
  values_of(a, go, listed, own);
  for (int m = 0; m < kMeasures; ++m) {
    // Without GO data the row is left out instead of being filled with NaN.
    if (m == 3 && !go) continue;
    baseline_row row;
    row.name = kNames[m];
    row.value = own[m];
    double sum = 0.0;
    vn_int at_least = 0;
    for (vn_int k = 0; k < samples; ++k) {
      const double x = values[static_cast<std::size_t>(k) * kMeasures + static_cast<std::size_t>(m)];
      // Judged by unfinished maps, not by the flag itself: a stop raised after the last map leaves
      // the result complete.
      if (!done[static_cast<std::size_t>(k)]) {
        out.stopped = true;
        continue;
      }
      // A finished map with an undefined measure drops out of this row alone, so row.samples can
      // be lower than out.samples.
      if (!std::isfinite(x)) continue;
      sum += x;
      ++row.samples;
      // Ties count as doing as well, which keeps p from being too small.
      at_least += x >= row.value;
    }
    row.mean = row.samples > 0 ? sum / row.samples : kNaN;
    // A second pass, as the deviations need the final mean. Values 0.1, 0.2, 0.3 give mean 0.2,
    // squares 0.02 and sd 0.1.
    double squares = 0.0;
    for (vn_int k = 0; k < samples; ++k) {
      const double x = values[static_cast<std::size_t>(k) * kMeasures + static_cast<std::size_t>(m)];
      if (done[static_cast<std::size_t>(k)] && std::isfinite(x)) squares += (x - row.mean) * (x - row.mean);
    }
    row.sd = row.samples > 1 ? std::sqrt(squares / (row.samples - 1)) : kNaN;
    const bool known = std::isfinite(row.value) && row.samples > 0;
    // The comparison is also false for a NaN sd, so a single map yields no z.
    row.z = known && row.sd > 0.0 ? (row.value - row.mean) / row.sd : kNaN;
    // Counting the alignment itself keeps p above 0: if none of 99 maps reaches its value, p is 1
    // / 100.
    row.p = known ? (1.0 + at_least) / (1.0 + row.samples) : kNaN;
    out.rows.push_back(row);
  }
  return out;
}

std::string baseline_table(const baseline_result& b) {
  std::string text = format_string("baseline: %d random maps (seed %u)%s\n", b.samples, b.seed,
                                   b.stopped ? ", cut short" : "");
  text += "measure mean sd alignment z p\n";
  for (const baseline_row& r : b.rows)
    text += format_string("%s %f %f %f %.2f %g\n", r.name.c_str(), r.mean, r.sd, r.value, r.z, r.p);
  return text;
}

std::string baseline_json_member(const baseline_result& b) {
  auto num = [](double x) { return json_number(static_cast<float>(x)); };
  std::string j = format_string("  \"baseline\": {\"samples\": %d, \"seed\": %u, \"measures\": {", b.samples, b.seed);
  for (std::size_t i = 0; i < b.rows.size(); ++i) {
    const baseline_row& r = b.rows[i];
    j += format_string("%s\"%s\": {\"mean\": %s, \"sd\": %s, \"alignment\": %s, \"z\": %s, \"p\": %s}",
                       i ? ", " : "", r.name.c_str(), num(r.mean).c_str(), num(r.sd).c_str(), num(r.value).c_str(),
                       num(r.z).c_str(), num(r.p).c_str());
  }
  // Closes "measures" and "baseline"; the trailing comma means the caller must append another
  // member.
  return j + "}},\n";
}

}  // namespace vorna
