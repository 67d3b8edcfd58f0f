// The statistics file of a generational run: the record of the population's
// best member, generation after generation.
#pragma once

#include "core/types.hpp"
#include "ga/population.hpp"

namespace vorna {

// Prints the statistics record of member 0 and writes it to path ("w" for
// generation 0 or -1, "a" otherwise). A failed open prints
// "population_save_best_stats: Couldn't open file: %s\n" and calls vn_quit.
void population_save_best_stats(vn_int generation, const population& pop, const char* path);

}  // namespace vorna
