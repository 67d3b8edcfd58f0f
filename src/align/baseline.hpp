// What a random map scores: the alignment's measures set against those of
// uniformly random injective maps of the same networks, so that a number
// such as "S3 0.41" says how far it is from chance.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "similarity/annotations.hpp"

namespace vorna {

// One measure: its mean and standard deviation (n - 1 in the denominator)
// over the random maps, the alignment's own value, its z-score (NaN when the
// maps do not vary) and the empirical p-value (1 + maps scoring at least as
// much) / (1 + maps): the chance that a random map does as well.
struct baseline_row {
  std::string name;  // "EC_score", "ICS_score", "S3_score", "GO_consistency"
  double mean = 0.0, sd = 0.0, value = 0.0, z = 0.0, p = 0.0;
  vn_int samples = 0;  // maps for which the measure is defined
};

struct baseline_result {
  vn_int samples = 0;     // maps drawn
  std::uint32_t seed = 0;
  bool stopped = false;   // cut short by the stop flag: the rows cover the maps done
  std::vector<baseline_row> rows;
};

// Scores `samples` uniformly random injective maps between the alignment's
// networks on n_threads threads. Map k is drawn from its own generator
// seeded from (seed, k), so the result depends on neither the thread count
// nor the scheduling. With `listed`, the random maps align the same
// network-1 vertices as the alignment (the others stay unaligned). With `go`
// the GO consistency is compared too. `stop` ends the sampling early. The
// alignment must be scored. Cost: samples x one scoring, O(|E1| + |V2|)
// each (the reference scoring for a partial alignment).
baseline_result alignment_baseline(const alignment& a, const carrier& car, const go_data* go, vn_int samples,
                                   vn_int n_threads, std::uint32_t seed, const std::vector<char>* listed = nullptr,
                                   const std::atomic<bool>* stop = nullptr);

// The table `vorna score --baseline` prints:
// "baseline: %d random maps (seed %u)\n", a header line
// "measure mean sd alignment z p\n", then one line per measure.
std::string baseline_table(const baseline_result& b);

// The result as one JSON member: "  \"baseline\": {...},\n".
std::string baseline_json_member(const baseline_result& b);

}  // namespace vorna
