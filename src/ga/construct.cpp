// Seed-and-extend constructive starts; see construct.hpp.
#include "ga/construct.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>
#include <stdexcept>
#include <utility>

#include "ga/workers.hpp"

namespace vorna {
namespace {

// Distinct neighbours without self-loops, as CSR.
void build_adjacency(const graph& g, std::vector<vn_int>& start, std::vector<vn_int>& adj) {
  // Rebuilds the rows from scratch. Edge endpoints must lie in 0 ... n-1, as they index start
  // directly. Edges (0,1), (1,0), (1,2) on three vertices give start = 0, 1, 3, 4 and adj = 1, 0,
  // 2, 1.
  const auto n = static_cast<std::size_t>(g.n_vertices);
  std::vector<std::pair<vn_int, vn_int>> arcs;
  arcs.reserve(2 * g.edges.size());
  for (const edge& e : g.edges) {
    if (e.first == e.second) continue;
    arcs.emplace_back(e.first, e.second);
    // Both directions are stored, so a row lists the whole neighbourhood whichever way the edge
    // was written.
    arcs.emplace_back(e.second, e.first);
  }
  // Sorting groups the arcs by source, which is what lets adj be copied straight across below. It
  // also brings repeated edges together for unique; a duplicate left in would count twice in
  // degrees and votes.
  std::sort(arcs.begin(), arcs.end());
  arcs.erase(std::unique(arcs.begin(), arcs.end()), arcs.end());
  start.assign(n + 1, 0);
  // Counting one place to the right makes the prefix sum turn start[v] into the first offset of
  // v's row and start[n] into the arc count.
  for (const auto& a : arcs) ++start[static_cast<std::size_t>(a.first) + 1];
  for (std::size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  adj.resize(arcs.size());
  for (std::size_t k = 0; k < arcs.size(); ++k) adj[k] = arcs[k].second;
}

// Core numbers by repeated removal of a minimum-degree vertex (bucket queue, O(V + E)).
std::vector<vn_int> core_numbers(const std::vector<vn_int>& start, const std::vector<vn_int>& adj) {
  // vert holds the vertices by increasing remaining degree, pos is its inverse, and bin[d] is the
  // first place in vert of the bucket of degree d. All three must change together. deg starts as
  // the degree and ends as the core number: a triangle with one pendant vertex has degrees 3, 2,
  // 2, 1 and core numbers 2, 2, 2, 1.
  const std::size_t n = start.size() - 1;
  std::vector<vn_int> deg(n), pos(n), vert(n);
  vn_int max_deg = 0;
  for (std::size_t v = 0; v < n; ++v) {
    deg[v] = start[v + 1] - start[v];
    max_deg = std::max(max_deg, deg[v]);
  }
  std::vector<vn_int> bin(static_cast<std::size_t>(max_deg) + 1, 0);
  for (std::size_t v = 0; v < n; ++v) ++bin[static_cast<std::size_t>(deg[v])];
  vn_int first = 0;
  // Turns bucket sizes into bucket starts: sizes 0, 1, 2, 1 become 0, 0, 1, 3.
  for (auto& b : bin) {
    const vn_int count = b;
    b = first;
    first += count;
  }
  for (std::size_t v = 0; v < n; ++v) {
    pos[v] = bin[static_cast<std::size_t>(deg[v])]++;
    vert[static_cast<std::size_t>(pos[v])] = static_cast<vn_int>(v);
  }
  // Placing the vertices advanced each bin[d] to the end of its bucket, which is the start of the
  // next one. Shifting by one place restores the starts; it runs downwards so that no value is
  // overwritten before it is read.
  for (std::size_t d = bin.size() - 1; d > 0; --d) bin[d] = bin[d - 1];
  if (!bin.empty()) bin[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::size_t>(vert[i]);
    for (vn_int k = start[v]; k < start[v + 1]; ++k) {
      const auto u = static_cast<std::size_t>(adj[static_cast<std::size_t>(k)]);
      // Neighbours already removed have a degree no larger than deg[v], so this test skips them.
      // It also keeps a vertex of the current level from falling below it, which is why deg[v] is
      // final once v is reached.
      if (deg[u] > deg[v]) {
        // Move u to the front of its bucket, then shrink its degree.
        const auto du = static_cast<std::size_t>(deg[u]);
        const vn_int pu = pos[u], pw = bin[du];
        const vn_int w = vert[static_cast<std::size_t>(pw)];
        if (static_cast<vn_int>(u) != w) {
          pos[u] = pw;
          vert[static_cast<std::size_t>(pu)] = w;
          pos[static_cast<std::size_t>(w)] = pu;
          vert[static_cast<std::size_t>(pw)] = static_cast<vn_int>(u);
        }
        // u now sits in the first slot of bucket du. Moving the bucket's start past it hands that
        // slot to bucket du - 1, matching the smaller degree.
        ++bin[du];
        --deg[u];
      }
    }
  }
  return deg;
}

// Derives from one network's rows what the anchors are compared by, and the order in which
// vertices are tried as seeds. start needs at least one entry, even for an empty graph.
void build_signatures(const std::vector<vn_int>& start, const std::vector<vn_int>& adj, std::vector<vn_int>& core,
                      std::vector<std::int64_t>& nbr_deg, std::vector<vn_int>& order) {
  const std::size_t n = start.size() - 1;
  core = core_numbers(start, adj);
  nbr_deg.assign(n, 0);
  for (std::size_t v = 0; v < n; ++v)
    for (vn_int k = start[v]; k < start[v + 1]; ++k) {
      const auto w = static_cast<std::size_t>(adj[static_cast<std::size_t>(k)]);
      nbr_deg[v] += start[w + 1] - start[w];
    }
  order.resize(n);
  for (std::size_t v = 0; v < n; ++v) order[v] = static_cast<vn_int>(v);
  // The final comparison by number makes this a total order, so the result is fully determined
  // although std::sort is not stable.
  std::sort(order.begin(), order.end(), [&](vn_int a, vn_int b) {
    const auto sa = static_cast<std::size_t>(a), sb = static_cast<std::size_t>(b);
    if (core[sa] != core[sb]) return core[sa] > core[sb];
    const vn_int da = start[sa + 1] - start[sa], db = start[sb + 1] - start[sb];
    if (da != db) return da > db;
    if (nbr_deg[sa] != nbr_deg[sb]) return nbr_deg[sa] > nbr_deg[sb];
    return a < b;
  });
}

// Network-2 vertices looked at for an anchor, and around a degree when the
// extension has no candidate along edges.
constexpr vn_int kAnchorCandidates = 64;
// Applied on each side of the wanted degree, so up to 64 vertices are weighed.
constexpr vn_int kWindow = 32;

// One extension run: the map under construction and its bookkeeping.
class extender {
 public:
  // Every network-2 vertex starts out free. With alpha at 1 the similarity would have weight zero,
  // so use_sim_ skips looking it up.
  extender(const construct_index& x, const carrier& c, rng& r, const construct_options& o)
      : x_(x), r_(r), o_(o),
        use_sim_(c.use_node_score != 0 && c.alpha < 1.0f),
        alpha_(static_cast<double>(c.alpha)), c_(c),
        map1_(static_cast<std::size_t>(x.n1), -1),
        cnt1_(static_cast<std::size_t>(x.n1), 0),
        used2_(static_cast<std::size_t>(x.n2), 0),
        cnt2_(static_cast<std::size_t>(x.n2), 0),
        votes_(static_cast<std::size_t>(x.n2), 0) {
    for (vn_int v = 0; v < x.n2; ++v) free2_.emplace(deg2(v), v);
  }

  // Maps one network-1 vertex per round. The heap supplies vertices that touch the map; when it
  // runs dry, a seed opens the next component. Needs |V1| <= |V2|, so that a free image remains in
  // each round.
  permutation run() {
    vn_int mapped = 0, next_seed = 0;
    bool first = true;
    while (mapped < x_.n1) {
      vn_int u = -1, v = -1;
      // Counts change by pushing a new entry rather than updating the old one, so a vertex may
      // have several. An entry is good only if its vertex is unmapped and its count is current. An
      // unmapped vertex with a mapped neighbour still has its latest entry here, so an empty heap
      // means that none is left.
      while (!heap_.empty() && u < 0) {
        std::pop_heap(heap_.begin(), heap_.end());
        const entry e = heap_.back();
        heap_.pop_back();
        if (map1_[static_cast<std::size_t>(e.u)] < 0 && e.count == cnt1_[static_cast<std::size_t>(e.u)]) u = e.u;
      }
      if (u >= 0) {
        v = extend_choice(u);
      } else if (first) {
        first = false;
        // Ranks past the last vertex wrap round: with five vertices, rank 7 takes order1[2].
        u = x_.order1[static_cast<std::size_t>(o_.anchor_rank % x_.n1)];
        v = anchor_choice(u);
      } else {
        // Nothing unmapped touches the map: a new component starts at its most
        // distinctive vertex.
        while (map1_[static_cast<std::size_t>(x_.order1[static_cast<std::size_t>(next_seed)])] >= 0) ++next_seed;
        u = x_.order1[static_cast<std::size_t>(next_seed)];
        v = window_choice(u);
      }
      assign(u, v);
      ++mapped;
    }
    permutation p;
    p.degree = x_.n2;
    p.elements.reserve(static_cast<std::size_t>(x_.n2));
    // The images come first and the unused vertices follow, so each network-2 vertex appears once.
    // With |V2| = 4 and the map 3, 1 the elements are 3, 1, 0, 2.
    p.elements.assign(map1_.begin(), map1_.end());
    for (vn_int v = 0; v < x_.n2; ++v)
      if (!used2_[static_cast<std::size_t>(v)]) p.elements.push_back(v);
    return p;
  }

 private:
  struct entry {
    vn_int count, degree, u;
    // The standard heap functions put the largest entry on top, so "less" means "mapped later":
    // most mapped neighbours first, then the higher degree.
    bool operator<(const entry& b) const {
      if (count != b.count) return count < b.count;
      if (degree != b.degree) return degree < b.degree;
      return u > b.u;  // lower numbers first
    }
  };

  // Lexicographic ranking of a candidate image: more edge/node gain, fewer
  // network-2 edges to the image that no network-1 edge meets (they only
  // grow the union), closer signature, then a tie-break.
  struct rank {
    double gain = -1.0;
    vn_int extra = 0;
    double distance = 0.0;
  };
  // Returns 1 when a is the better candidate, -1 when b is, and 0 for a tie. A later criterion
  // counts only when the earlier ones are exactly equal.
  static int compare(const rank& a, const rank& b) {
    if (a.gain != b.gain) return a.gain > b.gain ? 1 : -1;
    if (a.extra != b.extra) return a.extra < b.extra ? 1 : -1;
    if (a.distance != b.distance) return a.distance < b.distance ? 1 : -1;
    return 0;
  }

  // Keeps the best candidate seen; equal ones replace it with probability
  // 1/k (k-th equal), which picks uniformly among ties.
  struct best_tracker {
    vn_int v = -1;
    rank r;
    vn_int ties = 0;
  };
  void offer(best_tracker& b, vn_int v, const rank& rk) {
    // The first candidate is taken whatever its rank, so offering at least one guarantees a valid
    // result.
    const int cmp = b.v < 0 ? 1 : compare(rk, b.r);
    if (cmp > 0) {
      b.v = v;
      b.r = rk;
      b.ties = 1;
    } else if (cmp == 0) {
      ++b.ties;
      // The generator is drawn from only on a tie, so the order in which candidates are offered
      // affects the random stream. Without random ties the lowest number wins in any order.
      if (o_.random_ties ? random_range(r_, b.ties) == 0 : v < b.v) b.v = v;
    }
  }

  vn_int deg1(vn_int u) const {
    return x_.adj1_start[static_cast<std::size_t>(u) + 1] - x_.adj1_start[static_cast<std::size_t>(u)];
  }
  vn_int deg2(vn_int v) const {
    return x_.adj2_start[static_cast<std::size_t>(v) + 1] - x_.adj2_start[static_cast<std::size_t>(v)];
  }

  // Compares degree, core number and mean neighbour degree on a log scale, so ratios matter more
  // than differences: degrees 1 and 3 are as far apart as 3 and 7, both log 2. log1p and the tests
  // for zero degree keep isolated vertices finite.
  double distance(vn_int u, vn_int v) const {
    const auto su = static_cast<std::size_t>(u), sv = static_cast<std::size_t>(v);
    const double du = deg1(u), dv = deg2(v);
    const double mu = du > 0 ? static_cast<double>(x_.nbr_deg1[su]) / du : 0.0;
    const double mv = dv > 0 ? static_cast<double>(x_.nbr_deg2[sv]) / dv : 0.0;
    return std::abs(std::log1p(du) - std::log1p(dv)) +
           std::abs(std::log1p(static_cast<double>(x_.core1[su])) - std::log1p(static_cast<double>(x_.core2[sv]))) +
           0.5 * std::abs(std::log1p(mu) - std::log1p(mv));
  }

  double node_term(vn_int u, vn_int v) const {
    return use_sim_ ? (1.0 - alpha_) * static_cast<double>(carrier_similarity(c_, u, v)) : 0.0;
  }

  // Records the pair and updates all that later choices read. u must be unmapped and v free.
  void assign(vn_int u, vn_int v) {
    map1_[static_cast<std::size_t>(u)] = v;
    used2_[static_cast<std::size_t>(v)] = 1;
    // The key must carry the same degree the vertex was inserted with, or the erase finds nothing
    // and v would be offered again.
    free2_.erase({deg2(v), v});
    for (vn_int k = x_.adj1_start[static_cast<std::size_t>(u)]; k < x_.adj1_start[static_cast<std::size_t>(u) + 1]; ++k) {
      const vn_int z = x_.adj1[static_cast<std::size_t>(k)];
      if (map1_[static_cast<std::size_t>(z)] >= 0) continue;
      // The raised count makes z's earlier entries stale, so a fresh one is pushed with it.
      const vn_int count = ++cnt1_[static_cast<std::size_t>(z)];
      heap_.push_back({count, deg1(z), z});
      std::push_heap(heap_.begin(), heap_.end());
    }
    // cnt2_ counts, for each network-2 vertex, its neighbours that are already images.
    for (vn_int k = x_.adj2_start[static_cast<std::size_t>(v)]; k < x_.adj2_start[static_cast<std::size_t>(v) + 1]; ++k)
      ++cnt2_[static_cast<std::size_t>(x_.adj2[static_cast<std::size_t>(k)])];
  }

  // The free network-2 vertex conserving the most edges to u's mapped
  // neighbours: the votes count, for each free neighbour of their images, how
  // many of them it is adjacent to.
  vn_int extend_choice(vn_int u) {
    vn_int mapped = 0;
    for (vn_int k = x_.adj1_start[static_cast<std::size_t>(u)]; k < x_.adj1_start[static_cast<std::size_t>(u) + 1]; ++k) {
      const vn_int w = map1_[static_cast<std::size_t>(x_.adj1[static_cast<std::size_t>(k)])];
      if (w < 0) continue;
      ++mapped;
      for (vn_int q = x_.adj2_start[static_cast<std::size_t>(w)]; q < x_.adj2_start[static_cast<std::size_t>(w) + 1]; ++q) {
        const vn_int y = x_.adj2[static_cast<std::size_t>(q)];
        if (used2_[static_cast<std::size_t>(y)]) continue;
        // touched_ receives a vertex on its first vote only, so each candidate is ranked once.
        if (votes_[static_cast<std::size_t>(y)]++ == 0) touched_.push_back(y);
      }
    }
    best_tracker best;
    for (const vn_int y : touched_) {
      const vn_int votes = votes_[static_cast<std::size_t>(y)];
      rank rk;
      // With similarity, the votes become a share of the mapped neighbours, so both terms are on
      // comparable scales. With alpha 0.5, 3 votes of 4 and similarity 0.8, the gain is 0.375 +
      // 0.4 = 0.775.
      rk.gain = use_sim_ ? alpha_ * votes / std::max<vn_int>(1, mapped) + node_term(u, y) : votes;
      // Each vote comes from an image adjacent to y, which cnt2_ counts too, so the difference is
      // never negative.
      rk.extra = cnt2_[static_cast<std::size_t>(y)] - votes;
      rk.distance = distance(u, y);
      offer(best, y, rk);
      // Clearing just the touched entries leaves votes_ all zero for the next call without a pass
      // over |V2|.
      votes_[static_cast<std::size_t>(y)] = 0;
    }
    touched_.clear();
    // No candidate means that every neighbour of the images is already used.
    return best.v >= 0 ? best.v : window_choice(u);
  }

  // The first anchor: among the most distinctive network-2 vertices, the one
  // whose signature is closest to u's.
  vn_int anchor_choice(vn_int u) {
    // Does not test for used vertices, so it is valid only while the map is empty.
    best_tracker best;
    const vn_int limit = std::min(kAnchorCandidates, x_.n2);
    for (vn_int i = 0; i < limit; ++i) {
      const vn_int v = x_.order2[static_cast<std::size_t>(i)];
      rank rk;
      rk.gain = node_term(u, v);
      rk.distance = distance(u, v);
      offer(best, v, rk);
    }
    return best.v;
  }

  // A free vertex of about u's degree, for u without any candidate along
  // edges: the ones nearest in degree, preferring those touching the map
  // least, then the closest signature.
  vn_int window_choice(vn_int u) {
    best_tracker best;
    auto consider = [&](vn_int v) {
      rank rk;
      rk.gain = node_term(u, v);
      rk.extra = cnt2_[static_cast<std::size_t>(v)];
      rk.distance = distance(u, v);
      offer(best, v, rk);
    };
    // Vertex numbers start at 0, so -1 lands on the first free vertex of degree deg1(u) or more.
    // The upward walk includes it and the downward walk starts just below, so no vertex is offered
    // twice.
    const auto mid = free2_.lower_bound({deg1(u), -1});
    auto up = mid;
    for (vn_int i = 0; i < kWindow && up != free2_.end(); ++i, ++up) consider(up->second);
    auto down = mid;
    for (vn_int i = 0; i < kWindow && down != free2_.begin(); ++i) consider((--down)->second);
    return best.v;
  }

  // The index, generator, options and carrier are held by reference and must outlive the extender.
  const construct_index& x_;
  rng& r_;
  const construct_options& o_;
  bool use_sim_;
  double alpha_;
  const carrier& c_;
  std::vector<vn_int> map1_, cnt1_;
  std::vector<std::uint8_t> used2_;
  std::vector<vn_int> cnt2_, votes_, touched_;
  std::vector<entry> heap_;
  std::set<std::pair<vn_int, vn_int>> free2_;  // (degree, vertex) of the unused network-2 vertices
};

// The seed fills the high half and k the low half, so different pairs with k >= 0 enter the mixing
// as different words. Unsigned arithmetic wraps by definition.
std::uint32_t start_seed(std::uint32_t seed, vn_int k) {
  // SplitMix-style mixing so that neighbouring (seed, k) give unrelated streams.
  std::uint64_t z = (static_cast<std::uint64_t>(seed) << 32) + static_cast<std::uint64_t>(k) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::uint32_t>(z ^ (z >> 31));
}

}  // namespace

std::shared_ptr<const construct_index> construct_index_create(const graph& g1, const graph& g2) {
  auto x = std::make_shared<construct_index>();
  x->n1 = g1.n_vertices;
  x->n2 = g2.n_vertices;
  build_adjacency(g1, x->adj1_start, x->adj1);
  build_adjacency(g2, x->adj2_start, x->adj2);
  build_signatures(x->adj1_start, x->adj1, x->core1, x->nbr_deg1, x->order1);
  build_signatures(x->adj2_start, x->adj2, x->core2, x->nbr_deg2, x->order2);
  return x;
}

permutation construct_seed_extend(const construct_index& x, const carrier& c, rng& r, const construct_options& o) {
  // With more network-1 vertices the free set would run out, and window_choice would return -1,
  // which assign uses as an index.
  if (x.n1 > x.n2) throw std::invalid_argument("construct_seed_extend: network 1 has more vertices than network 2");
  // The remainder of a negative rank would be negative too, and would index before the start of
  // order1.
  if (o.anchor_rank < 0) throw std::invalid_argument("construct_seed_extend: negative anchor rank");
  extender e(x, c, r, o);
  return e.run();
}

permutation construct_seed_extend(const graph& g1, const graph& g2, const carrier& c, rng& r,
                                  const construct_options& o) {
  // The temporary index lives until the call has returned, and the permutation keeps no reference
  // to it.
  return construct_seed_extend(*construct_index_create(g1, g2), c, r, o);
}

std::vector<permutation> construct_seed_extend_starts(const construct_index& x, const carrier& c, std::uint32_t seed,
                                                      vn_int count, vn_int n_threads) {
  // Sized up front, so workers write to separate elements and the vector never reallocates under
  // them.
  std::vector<permutation> out(static_cast<std::size_t>(std::max<vn_int>(0, count)));
  if (out.empty()) return out;
  const vn_int n = std::max<vn_int>(1, std::min<vn_int>(n_threads, count));
  auto build = [&](vn_int t) {
    // Worker t takes every n-th start: with n = 3 and count = 7, worker 0 builds 0, 3 and 6. Each
    // start has its own generator, so the split does not affect the result.
    for (vn_int k = t; k < count; k += n) {
      rng r(start_seed(seed, k));
      construct_options o;
      o.anchor_rank = k;
      out[static_cast<std::size_t>(k)] = construct_seed_extend(x, c, r, o);
    }
  };
  if (n == 1) {
    build(0);
    return out;
  }
  vn_int failed = -1;
  std::unique_ptr<worker_team> team = worker_team_create(n, &failed);
  if (!team) {
    // No threads to be had: build them all here; the result is the same.
    for (vn_int t = 0; t < n; ++t) build(t);
    return out;
  }
  worker_team_run(*team, build);
  // Errors are looked at in worker order, so if several workers fail, the lowest-numbered one is
  // reported.
  for (const std::exception_ptr& e : team->errors)
    if (e) std::rethrow_exception(e);
  return out;
}

}  // namespace vorna
