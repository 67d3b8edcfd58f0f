// A pair with one best map, far from a poor start for a short search: network
// 1 a ring of n vertices with random chords, network 2 the same with two more
// vertices attached. For the migration tests, in one process and across MPI
// ranks.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "common/graph_fixture.hpp"
#include "core/rng.hpp"
#include "search/search.hpp"

namespace vorna::testing {

struct ring_pair {
  static constexpr vn_int kN = 300;
  graph_ptr g1, g2;
  carrier c;
  std::shared_ptr<const anneal_index> index;
  ring_pair() {
    rng r(17);
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < kN; ++i) e.push_back({i, (i + 1) % kN});
    for (int i = 0; i < kN; ++i) e.push_back({i, static_cast<int>(r.next32() % kN)});
    g1 = make_graph(kN, e);
    e.push_back({kN, 0});
    e.push_back({kN + 1, kN});
    g2 = make_graph(kN + 2, e);
    index = anneal_index_create(*g1, *g2);
  }
  // The ring turned by `turn` steps: 0 is the best map, kN / 2 far from it.
  permutation map(vn_int turn) const {
    std::vector<vn_int> p(kN + 2);
    for (vn_int i = 0; i < kN; ++i) p[static_cast<std::size_t>(i)] = (i + turn) % kN;
    p[kN] = kN;
    p[kN + 1] = kN + 1;
    return make_perm(p);
  }
};

}  // namespace vorna::testing
