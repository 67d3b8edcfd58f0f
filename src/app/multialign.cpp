// The multiple alignment: pairwise searches into a pivot, then polishes into
// a majority shadow network; see multialign.hpp.
#include "app/multialign.hpp"
#include "app/timed_run.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

#include "align/alignment.hpp"
#include "align/fast_score.hpp"
#include "align/permutation.hpp"
#include "app/driver.hpp"
#include "core/rng.hpp"
#include "core/util.hpp"
#include "search/polish.hpp"
#include "search/search.hpp"
#include "graph/graph_read.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

namespace {

// The shadow network on the slots: a slot pair is an edge when more than half
// of the networks with vertices in both slots join those vertices. Its
// vertices are numbered as the slots.
graph_ptr shadow_network(const std::vector<const graph*>& nets, const std::vector<std::vector<vn_int>>& maps,
                         vn_int n_slots) {
  // A network smaller than the slot count leaves slots empty. This table keeps such a network out
  // of the majority for pairs where it has no vertex at one end.
  std::vector<std::vector<char>> occupied(nets.size(), std::vector<char>(static_cast<std::size_t>(n_slots), 0));
  for (std::size_t i = 0; i < nets.size(); ++i)
    for (vn_int s : maps[i]) occupied[i][static_cast<std::size_t>(s)] = 1;
  // One vote per network and slot pair (low slot << 32 | high slot), however
  // often the network lists the edge.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> votes;
  for (std::size_t i = 0; i < nets.size(); ++i)
    for (const edge& e : nets[i]->edges) {
      if (e.first == e.second) continue;
      vn_int a = maps[i][static_cast<std::size_t>(e.first)], b = maps[i][static_cast<std::size_t>(e.second)];
      // Networks may list the two ends in either order. Without the swap, votes for one slot pair
      // could fall under two keys and miss the majority.
      if (a > b) std::swap(a, b);
      votes.emplace_back((static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b),
                         static_cast<std::uint32_t>(i));
    }
  // Sorting by slot pair and then network puts repeated votes side by side, which std::unique
  // needs, and leaves each pair's votes in one run for the counting loop below.
  std::sort(votes.begin(), votes.end());
  votes.erase(std::unique(votes.begin(), votes.end()), votes.end());
  // Slots in no edge are named too, so that they are still passed on as vertices and the maps'
  // slot numbers stay within the shadow network.
  std::vector<std::string> names(static_cast<std::size_t>(n_slots));
  for (vn_int s = 0; s < n_slots; ++s) {
    std::string& name = names[static_cast<std::size_t>(s)];
    name = 's';
    name += std::to_string(s);
  }
  std::vector<std::pair<std::string, std::string>> edges;
  for (std::size_t at = 0; at < votes.size();) {
    std::size_t end = at;
    while (end < votes.size() && votes[end].first == votes[at].first) ++end;
    const auto a = static_cast<vn_int>(votes[at].first >> 32);
    const auto b = static_cast<vn_int>(votes[at].first & 0xffffffffu);
    vn_int possible = 0;
    for (std::size_t i = 0; i < nets.size(); ++i)
      possible += occupied[i][static_cast<std::size_t>(a)] && occupied[i][static_cast<std::size_t>(b)];
    // A strict majority: 2 votes of 3 possible give an edge (4 > 3), 1 of 2 does not (2 > 2
    // fails), and 1 of 1 does.
    if (2 * static_cast<vn_int>(end - at) > possible)
      edges.emplace_back(names[static_cast<std::size_t>(a)], names[static_cast<std::size_t>(b)]);
    at = end;
  }
  return graph_from_names(names, edges);
}

// A map of `domain` into `range` (first |V1| images given) as a full
// permutation: the unused range vertices follow in increasing order.
void set_map(alignment& a, const std::vector<vn_int>& map) {
  a.perm->elements = permutation_from_map(map, a.range->n_vertices).elements;
}

// The reverse of set_map: drops the filler images after the first |V1|, which stand for no vertex
// of the domain.
std::vector<vn_int> map_of(const alignment& a) {
  const auto n1 = static_cast<std::size_t>(a.domain->n_vertices);
  return std::vector<vn_int>(a.perm->elements.begin(), a.perm->elements.begin() + static_cast<std::ptrdiff_t>(n1));
}

}  // namespace

// The whole state is one map per network, from its vertices to slots. The pairwise searches fill
// the maps, each polish replaces one, and the clusters are read from them at the end. Seeds are
// drawn from one generator in step order, so reordering the steps changes the seed each one gets.
multialign_result multialign(const std::vector<const graph*>& nets, const multialign_options& o) {
  const auto k = static_cast<vn_int>(nets.size());
  if (k < 2) throw std::invalid_argument("A multiple alignment needs at least two networks");
  for (vn_int i = 0; i < k; ++i)
    if (nets[static_cast<std::size_t>(i)]->n_edges == 0)
      throw std::invalid_argument(format_string("Network %d has no edges: nothing to align it by", i + 1));
  const double t0 = o.origin >= 0.0 ? o.origin : search_clock_now(o.clock);
  const std::atomic<bool>* stop = o.stop ? o.stop : o.interrupt;
  auto stopped = [&] { return (o.stop && o.stop->load()) || (o.interrupt && o.interrupt->load()); };
  rng r(o.seed);

  multialign_result out;
  // The pivot: most vertices, then most edges, then the first; it holds
  // every other network's map.
  vn_int p = 0;
  for (vn_int i = 1; i < k; ++i) {
    const graph& a = *nets[static_cast<std::size_t>(i)];
    const graph& b = *nets[static_cast<std::size_t>(p)];
    if (a.n_vertices > b.n_vertices || (a.n_vertices == b.n_vertices && a.n_edges > b.n_edges)) p = i;
  }
  out.pivot = p;
  const vn_int n_slots = nets[static_cast<std::size_t>(p)]->n_vertices;
  std::vector<std::vector<vn_int>> maps(static_cast<std::size_t>(k));
  maps[static_cast<std::size_t>(p)].resize(static_cast<std::size_t>(n_slots));
  std::iota(maps[static_cast<std::size_t>(p)].begin(), maps[static_cast<std::size_t>(p)].end(), 0);

  // The others into the pivot, largest first.
  std::vector<vn_int> order;
  for (vn_int i = 0; i < k; ++i)
    if (i != p) order.push_back(i);
  // Stable, so networks of equal size keep their input order and with it their seeds.
  std::stable_sort(order.begin(), order.end(), [&](vn_int a, vn_int b) {
    return nets[static_cast<std::size_t>(a)]->n_vertices > nets[static_cast<std::size_t>(b)]->n_vertices;
  });
  const vn_int rounds = k >= 3 ? std::max<vn_int>(0, o.shadow_rounds) : 0;
  // A pairwise search weighs 1 and a polish shadow_weight. Four networks, two rounds and a weight
  // of 0.5 give 3 + 2 * 4 * 0.5 = 7.
  double weight_left = static_cast<double>(k - 1) + rounds * k * o.shadow_weight;
  // The share of what is left for a step of weight w.
  auto budget_for = [&](double w) {
    // Time is measured afresh for each step, so what one step leaves unused is shared among the
    // later ones. With 70 seconds left and a total weight of 7, the first search gets 10; if it
    // takes 4, the next gets 66 / 6 = 11. Each call uses up weight, so it must be made once per
    // step.
    const double left = o.seconds - o.reserve_seconds - (search_clock_now(o.clock) - t0);
    const double b = weight_left > 0 ? std::max(0.0, left) * w / weight_left : 0.0;
    weight_left -= w;
    return b;
  };
  auto report = [&](vn_int round, vn_int i, double score, double start) {
    if (o.on_step) o.on_step({round, i, score, search_clock_now(o.clock) - start});
  };

  const graph& pivot = *nets[static_cast<std::size_t>(p)];
  // No stop check here: the later code indexes every network's map by vertex, so each one needs a
  // map even after a stop request.
  for (vn_int i : order) {
    const graph& g = *nets[static_cast<std::size_t>(i)];
    const double start = search_clock_now(o.clock);
    timed_run_options tro;
    tro.seconds = budget_for(1.0);
    tro.moves = o.moves;
    tro.stop = stop;
    tro.clock = o.clock;
    std::unique_ptr<carrier> car = carrier_create(g, pivot, o.measure, 1.0f, nullptr);
    std::unique_ptr<compute_aux_space> space = compute_aux_space_malloc(g, pivot, score_index_create(g, pivot));
    const search_result found = timed_search(g, pivot, *car, o.n_threads, r.next32(), tro, start, *space, {});
    maps[static_cast<std::size_t>(i)] = map_of(*found.best);
    report(1, i, found.best->score, start);
  }

  // Rounds are numbered from 2 because the pairwise searches report as round 1. The shadow is
  // built once per round, so maps polished within a round affect it only from the next.
  for (vn_int round = 2; round < 2 + rounds && !stopped(); ++round) {
    graph_ptr shadow = shadow_network(nets, maps, n_slots);
    out.shadow_edges = shadow->n_edges;
    if (shadow->n_edges == 0) break;  // nothing agrees: nothing to polish towards
    // The pivot is polished as well, so its map need not stay the identity.
    for (vn_int i = 0; i < k && !stopped(); ++i) {
      const graph& g = *nets[static_cast<std::size_t>(i)];
      const double start = search_clock_now(o.clock);
      std::unique_ptr<carrier> car = carrier_create(g, *shadow, o.measure, 1.0f, nullptr);
      std::unique_ptr<compute_aux_space> space = compute_aux_space_malloc(g, *shadow, score_index_create(g, *shadow));
      std::unique_ptr<alignment> a = alignment_calloc(&g, shadow.get());
      set_map(*a, maps[static_cast<std::size_t>(i)]);
      // set_map replaces only the permutation, so this has to come after it and before the polish.
      alignment_compute(*a, *car, *space);
      polish_settings ps;
      ps.seconds = budget_for(o.shadow_weight);
      ps.moves = o.moves;
      ps.n_threads = o.n_threads;
      ps.seed = r.next32();
      ps.stop = stop;
      ps.clock = o.clock;
      // With neither time nor a move limit the network keeps its map and reports no step. Its
      // weight and seed are already used by then, so the skip does not shift the seeds of later
      // steps.
      if (ps.seconds <= 0.0 && o.moves <= 0) continue;
      const polish_outcome polished = polish_alignments(*car, {a.get()}, ps);
      maps[static_cast<std::size_t>(i)] = map_of(*polished.best);
      report(round, i, polished.best->score, start);
    }
  }

  out.clusters = clusters_from_maps(maps, n_slots);
  out.split = clusters_split_unsupported(nets, out.clusters);
  // Only the interrupt flag counts here, while stopped below is set by either flag.
  out.interrupted = o.interrupt && o.interrupt->load();
  out.stopped = stopped();
  return out;
}

}  // namespace vorna
