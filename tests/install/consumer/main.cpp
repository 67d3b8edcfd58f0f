// Aligns a 4-cycle with a chord into a copy with one more vertex through the
// installed library and prints the statistics record of the best alignment.
#include <cstdio>

#include "align/alignment.hpp"
#include "align/stats.hpp"
#include "app/align_graphs.hpp"
#include "core/status.hpp"
#include "graph/graph_read.hpp"
#include "similarity/carrier.hpp"

int main() {
  using namespace vorna;
  try {
    const graph_ptr g1 = graph_from_names({}, {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "a"}, {"a", "c"}});
    const graph_ptr g2 =
        graph_from_names({}, {{"A", "B"}, {"B", "C"}, {"C", "D"}, {"D", "A"}, {"A", "C"}, {"E", "A"}});
    const auto car = carrier_create(*g1, *g2, edge_measure::s3, 0.5f, nullptr);
    vornaparams p;
    p.population_size = 50;
    p.number_of_generations = 50;
    p.number_of_threads = 2;
    run_options o;
    o.seed = 1;
    o.polish_seconds = 0.1;
    const align_graphs_outcome out = align_graphs(*g1, *g2, *car, p, o);
    std::fputs(alignment_stats_record(*out.best, -1).c_str(), stdout);
    return 0;
  } catch (const vn_abort&) {
    std::fprintf(stderr, "consumer: %s\n", vn_errstr().c_str());
    return 1;
  }
}
