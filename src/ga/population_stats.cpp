// The statistics file of a generational run: the record of the population's
// best member (declared with the population in population.hpp).
#include "align/stats.hpp"
#include "ga/population.hpp"

namespace vorna {

void population_save_best_stats(vn_int generation, const population& pop, const char* path) {
  alignment_save_stats(*pop.alignments[0], generation, path);
}

}  // namespace vorna
