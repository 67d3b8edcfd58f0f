// The statistics file of a generational run; see population_stats.hpp.
#include "ga/population_stats.hpp"

#include "align/stats.hpp"

namespace vorna {

void population_save_best_stats(vn_int generation, const population& pop, const char* path) {
  alignment_save_stats(*pop.alignments[0], generation, path);
}

}  // namespace vorna
