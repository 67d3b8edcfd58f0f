// Topological similarity, its candidate lists and the starts matched from
// them; see topo_similarity.hpp.
#include "search/topo_similarity.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "core/edge_measure.hpp"
#include "core/workers.hpp"

namespace vorna {
namespace {

// Signature features per vertex, log1p scale: degree, core number, triangles
// at the vertex, mean neighbour degree. Their weights in the distance: the
// last two shift most under noise (random added edges close few triangles).
constexpr int kFeatures = 4;
constexpr float kWeights[kFeatures] = {1.0f, 1.0f, 0.5f, 0.5f};
// Round zero scans every network-2 vertex for every network-1 vertex below
// this many network-2 vertices, else a window of the network-2 vertices
// nearest in signature key on each side.
constexpr vn_int kScanAll = 4096;
constexpr vn_int kMinWindow = 64;
// A voting partner with more neighbours than this votes for a strided
// sample of them: hubs would otherwise cost deg1 * deg2 for each neighbour.
constexpr vn_int kSpreadCap = 2048;
// Work units between two looks at the build control inside a thread.
constexpr std::int64_t kCheckEvery = std::int64_t{1} << 15;

std::size_t sz(vn_int v) { return static_cast<std::size_t>(v); }

// Runs fn(begin, end, thread) over 0 ... n-1 in chunks taken in turn by
// ctl.n_threads threads; a chunk's work depends only on its range, so the
// result does not depend on the threads. Failures are rethrown after all
// threads have finished.
template <class F>
void parallel_chunks(vn_int n, vn_int chunk, vn_int n_threads, F&& fn) {
  if (n <= 0) return;
  const vn_int threads = std::max<vn_int>(1, std::min<vn_int>(n_threads, (n + chunk - 1) / chunk));
  std::atomic<vn_int> next{0};
  auto slice = [&](vn_int t) {
    for (;;) {
      const vn_int begin = next.fetch_add(chunk);
      if (begin >= n) return;
      fn(begin, std::min(n, begin + chunk), t);
    }
  };
  if (threads == 1) {
    slice(0);
    return;
  }
  vn_int failed = -1;
  std::unique_ptr<worker_team> team = worker_team_create(threads, &failed);
  if (!team) {
    slice(0);
    return;
  }
  worker_team_run(*team, slice);
  worker_team_rethrow(*team);
}

// Looks at the build control only every kCheckEvery units of work; once
// expired, stays so (and tells the other threads through `flag`).
struct expiry_watch {
  const build_control& ctl;
  std::atomic<bool>& flag;
  std::int64_t work = 0;
  bool operator()(std::int64_t units) {
    work += units;
    if (work < kCheckEvery) return flag.load(std::memory_order_relaxed);
    work = 0;
    if (flag.load(std::memory_order_relaxed)) return true;
    if (ctl.expired()) flag.store(true, std::memory_order_relaxed);
    return flag.load(std::memory_order_relaxed);
  }
};

vn_int degree(const std::vector<vn_int>& start, vn_int v) { return start[sz(v) + 1] - start[sz(v)]; }

// Triangles at every vertex (edges among its neighbours), from the sorted
// distinct adjacency. Cost sum of deg(w)^2 over w.
std::vector<float> triangles(const std::vector<vn_int>& start, const std::vector<vn_int>& adj, vn_int n,
                             const build_control& ctl, std::atomic<bool>& expired) {
  std::vector<float> out(sz(n), 0.0f);
  const vn_int threads = std::max<vn_int>(1, ctl.n_threads);
  std::vector<std::vector<vn_int>> marks(sz(threads));
  parallel_chunks(n, 256, threads, [&](vn_int begin, vn_int end, vn_int t) {
    std::vector<vn_int>& mark = marks[sz(t)];
    if (mark.empty()) mark.assign(sz(n), -1);
    expiry_watch watch{ctl, expired};
    for (vn_int u = begin; u < end; ++u) {
      if (watch(1)) return;
      for (vn_int k = start[sz(u)]; k < start[sz(u) + 1]; ++k) mark[sz(adj[sz(k)])] = u;
      std::int64_t count = 0, work = 0;
      for (vn_int k = start[sz(u)]; k < start[sz(u) + 1]; ++k) {
        const vn_int w = adj[sz(k)];
        for (vn_int q = start[sz(w)]; q < start[sz(w) + 1]; ++q) count += mark[sz(adj[sz(q)])] == u;
        work += degree(start, w);
      }
      out[sz(u)] = static_cast<float>(count / 2);
      if (watch(work)) return;
    }
  });
  return out;
}

struct signatures {
  std::vector<float> f1, f2;  // n * kFeatures, log1p scale, network 1's rank-matched
  // Network-2 vertices by increasing key (the weighted sum of the features),
  // and the keys in that order.
  std::vector<vn_int> order2;
  std::vector<float> key2;

  float key1(vn_int u) const {
    float s = 0.0f;
    for (int i = 0; i < kFeatures; ++i) s += kWeights[i] * f1[sz(u) * kFeatures + static_cast<std::size_t>(i)];
    return s;
  }
  float similarity(vn_int u, vn_int v) const {
    const float* a = &f1[sz(u) * kFeatures];
    const float* b = &f2[sz(v) * kFeatures];
    float d = 0.0f;
    for (int i = 0; i < kFeatures; ++i) d += kWeights[i] * std::abs(a[i] - b[i]);
    return std::exp(-d);
  }
};

signatures build_signatures(const construct_index& x, const build_control& ctl, std::atomic<bool>& expired) {
  signatures s;
  const std::vector<float> tri1 = triangles(x.adj1_start, x.adj1, x.n1, ctl, expired);
  const std::vector<float> tri2 = triangles(x.adj2_start, x.adj2, x.n2, ctl, expired);
  auto raw = [](const std::vector<vn_int>& start, const std::vector<vn_int>& core, const std::vector<std::int64_t>& nbr,
                const std::vector<float>& tri, vn_int n) {
    std::vector<std::vector<float>> f(kFeatures, std::vector<float>(sz(n)));
    for (vn_int v = 0; v < n; ++v) {
      const vn_int d = degree(start, v);
      f[0][sz(v)] = static_cast<float>(d);
      f[1][sz(v)] = static_cast<float>(core[sz(v)]);
      f[2][sz(v)] = tri[sz(v)];
      f[3][sz(v)] = d > 0 ? static_cast<float>(static_cast<double>(nbr[sz(v)]) / d) : 0.0f;
    }
    return f;
  };
  std::vector<std::vector<float>> a = raw(x.adj1_start, x.core1, x.nbr_deg1, tri1, x.n1);
  const std::vector<std::vector<float>> b = raw(x.adj2_start, x.core2, x.nbr_deg2, tri2, x.n2);
  // Added and deleted edges shift degrees, cores and triangle counts
  // monotonically; ranks survive that.
  for (int i = 0; i < kFeatures; ++i)
    a[static_cast<std::size_t>(i)] = rank_matched<float>(a[static_cast<std::size_t>(i)], b[static_cast<std::size_t>(i)]);
  auto flatten = [](const std::vector<std::vector<float>>& f, vn_int n) {
    std::vector<float> out(sz(n) * kFeatures);
    for (vn_int v = 0; v < n; ++v)
      for (int i = 0; i < kFeatures; ++i)
        out[sz(v) * kFeatures + static_cast<std::size_t>(i)] = std::log1p(f[static_cast<std::size_t>(i)][sz(v)]);
    return out;
  };
  s.f1 = flatten(a, x.n1);
  s.f2 = flatten(b, x.n2);
  std::vector<std::pair<float, vn_int>> keyed(sz(x.n2));
  for (vn_int v = 0; v < x.n2; ++v) {
    float k = 0.0f;
    for (int i = 0; i < kFeatures; ++i) k += kWeights[i] * s.f2[sz(v) * kFeatures + static_cast<std::size_t>(i)];
    keyed[sz(v)] = {k, v};
  }
  std::sort(keyed.begin(), keyed.end());
  for (const auto& [k, v] : keyed) {
    s.key2.push_back(k);
    s.order2.push_back(v);
  }
  return s;
}

// A pool entry of one network-1 vertex: a network-2 vertex and its score.
struct scored {
  float score;
  vn_int v;
};
// Best score first, ties by vertex number.
bool better(const scored& a, const scored& b) { return a.score > b.score || (a.score == b.score && a.v < b.v); }

// Keeps the k best of pool in row u of the lists (best first, padded).
void keep_best(std::vector<scored>& pool, vn_int u, candidate_lists& cl) {
  const auto k = static_cast<std::size_t>(cl.k);
  if (pool.size() > k) {
    std::nth_element(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(k), pool.end(), better);
    pool.resize(k);
  }
  std::sort(pool.begin(), pool.end(), better);
  vn_int* p = cl.partner.data() + sz(u) * k;
  float* s = cl.score.data() + sz(u) * k;
  for (std::size_t i = 0; i < k; ++i) {
    p[i] = i < pool.size() ? pool[i].v : -1;
    s[i] = i < pool.size() ? pool[i].score : 0.0f;
  }
}

candidate_lists empty_lists(vn_int n1, vn_int n2, vn_int k) {
  candidate_lists cl;
  cl.n1 = n1;
  cl.n2 = n2;
  cl.k = k;
  cl.partner.assign(sz(n1) * sz(k), -1);
  cl.score.assign(sz(n1) * sz(k), 0.0f);
  return cl;
}

// Node similarity as the search mixes it in: alpha * topological + (1 - alpha) * node.
struct node_mix {
  const carrier& c;
  bool on;
  float alpha;
  float mix(float topo, vn_int u, vn_int v) const {
    return on ? alpha * topo + (1.0f - alpha) * carrier_similarity(c, u, v) : topo;
  }
};

// Each network-1 vertex's k best partners by node similarity alone (the
// sparse rows as stored, the dense rows scanned): they join every round's pool.
// Stops early (rows left empty) once ctl has expired.
std::vector<std::vector<vn_int>> node_partners(const carrier& c, vn_int n1, vn_int n2, vn_int k,
                                               const build_control& ctl, std::atomic<bool>& expired) {
  std::vector<std::vector<vn_int>> out(sz(n1));
  parallel_chunks(n1, 64, std::max<vn_int>(1, ctl.n_threads), [&](vn_int begin, vn_int end, vn_int) {
    expiry_watch watch{ctl, expired};
    std::vector<scored> pool;
    for (vn_int u = begin; u < end; ++u) {
      if (watch(c.sparse.row_start.empty() ? n2 : 1)) return;
      pool.clear();
      if (!c.sparse.row_start.empty()) {
        for (std::int64_t i = c.sparse.row_start[sz(u)]; i < c.sparse.row_start[sz(u) + 1]; ++i)
          pool.push_back({c.sparse.values[static_cast<std::size_t>(i)], c.sparse.columns[static_cast<std::size_t>(i)]});
      } else {
        for (vn_int v = 0; v < n2; ++v) {
          const float s = carrier_similarity(c, u, v);
          if (s > 0.0f) pool.push_back({s, v});
        }
      }
      if (pool.size() > sz(k)) {
        std::nth_element(pool.begin(), pool.begin() + k, pool.end(), better);
        pool.resize(sz(k));
      }
      for (const scored& e : pool) out[sz(u)].push_back(e.v);
    }
  });
  return out;
}

// The measure's denominator of a map with these distinct conserved and
// induced edges (the union is e1 + induced - conserved).
vn_int denominator_of(edge_measure m, std::int64_t e1, std::int64_t conserved, std::int64_t induced) {
  return edge_measure_denominator(m, static_cast<vn_int>(e1), static_cast<vn_int>(conserved),
                                  static_cast<vn_int>(e1 + induced - conserved));
}

// Network-2 neighbour lists longer than this are not scanned for the
// candidates of a relocation (the exact counts still see them).
constexpr vn_int kRelocateScan = 4096;
constexpr int kRelocatePasses = 2;

// Moves single network-1 vertices onto free network-2 vertices while that
// raises the objective, candidates being the free neighbours of the images
// of their neighbours: a greedy matching can leave a vertex (often a hub
// whose partner's row was crowded) on a poor image while its partner stays
// free. Two passes in vertex order; obeys ctl. Changes only the first |V1|
// entries of p (the tail is stale afterwards).
void relocate(const construct_index& x, const carrier& c, permutation& p, const build_control& ctl) {
  const vn_int n1 = x.n1, n2 = x.n2;
  if (n1 == 0) return;
  std::vector<vn_int>& map = p.elements;  // the first n1 entries are the map
  std::vector<std::uint8_t> used(sz(n2), 0);
  for (vn_int u = 0; u < n1; ++u) used[sz(map[sz(u)])] = 1;
  std::vector<vn_int> image_nbrs(sz(n2), 0);  // image vertices adjacent to each vertex
  for (vn_int v = 0; v < n2; ++v)
    if (used[sz(v)])
      for (vn_int q = x.adj2_start[sz(v)]; q < x.adj2_start[sz(v) + 1]; ++q) ++image_nbrs[sz(x.adj2[sz(q)])];
  auto adjacent2 = [&](vn_int a, vn_int b) {
    return std::binary_search(x.adj2.begin() + x.adj2_start[sz(a)], x.adj2.begin() + x.adj2_start[sz(a) + 1], b);
  };
  // Edges of u conserved if u were on z (its other neighbours where they are).
  auto conserved_at = [&](vn_int u, vn_int z) {
    std::int64_t n = 0;
    for (vn_int q = x.adj1_start[sz(u)]; q < x.adj1_start[sz(u) + 1]; ++q) n += adjacent2(z, map[sz(x.adj1[sz(q)])]);
    return n;
  };
  std::int64_t conserved = 0, induced = 0;
  for (vn_int u = 0; u < n1; ++u) conserved += conserved_at(u, map[sz(u)]);
  conserved /= 2;
  for (vn_int v = 0; v < n2; ++v)
    if (used[sz(v)]) induced += image_nbrs[sz(v)];
  induced /= 2;
  const auto e1 = static_cast<std::int64_t>(x.adj1.size() / 2);
  const bool use_sim = c.use_node_score != 0 && c.alpha < 1.0f;
  const double alpha = use_sim ? static_cast<double>(c.alpha) : 1.0;
  double node = 0.0;
  if (use_sim)
    for (vn_int u = 0; u < n1; ++u) node += static_cast<double>(carrier_similarity(c, u, map[sz(u)]));
  auto value = [&](std::int64_t cons, std::int64_t ind, double nodes) {
    const vn_int d = denominator_of(c.measure, e1, cons, ind);
    const double edge = d > 0 ? static_cast<double>(cons) / static_cast<double>(d) : 0.0;
    return alpha * edge + (1.0 - alpha) * nodes / n1;
  };
  std::vector<vn_int> votes(sz(n2), 0), touched;
  for (int pass = 0; pass < kRelocatePasses; ++pass) {
    bool moved = false;
    for (vn_int u = 0; u < n1; ++u) {
      if ((u & 255) == 0 && ctl.expired()) return;
      const vn_int v = map[sz(u)];
      for (vn_int q = x.adj1_start[sz(u)]; q < x.adj1_start[sz(u) + 1]; ++q) {
        const vn_int y = map[sz(x.adj1[sz(q)])];
        if (degree(x.adj2_start, y) > kRelocateScan) continue;
        for (vn_int e = x.adj2_start[sz(y)]; e < x.adj2_start[sz(y) + 1]; ++e) {
          const vn_int z = x.adj2[sz(e)];
          if (used[sz(z)]) continue;
          if (votes[sz(z)]++ == 0) touched.push_back(z);
        }
      }
      vn_int best = -1;
      for (const vn_int z : touched) {
        if (best < 0 || votes[sz(z)] > votes[sz(best)] || (votes[sz(z)] == votes[sz(best)] && z < best)) best = z;
      }
      for (const vn_int z : touched) votes[sz(z)] = 0;
      touched.clear();
      if (best < 0) continue;
      const std::int64_t c_old = conserved_at(u, v), c_new = conserved_at(u, best);
      const std::int64_t i_old = image_nbrs[sz(v)], i_new = image_nbrs[sz(best)] - (adjacent2(best, v) ? 1 : 0);
      const std::int64_t cons = conserved - c_old + c_new, ind = induced - i_old + i_new;
      const double nodes =
          use_sim ? node - static_cast<double>(carrier_similarity(c, u, v)) + static_cast<double>(carrier_similarity(c, u, best))
                  : 0.0;
      if (!(value(cons, ind, nodes) > value(conserved, induced, node))) continue;
      map[sz(u)] = best;
      used[sz(v)] = 0;
      used[sz(best)] = 1;
      for (vn_int q = x.adj2_start[sz(v)]; q < x.adj2_start[sz(v) + 1]; ++q) --image_nbrs[sz(x.adj2[sz(q)])];
      for (vn_int q = x.adj2_start[sz(best)]; q < x.adj2_start[sz(best) + 1]; ++q) ++image_nbrs[sz(x.adj2[sz(q)])];
      conserved = cons;
      induced = ind;
      node = nodes;
      moved = true;
    }
    if (!moved) break;
  }
}

// What the lists of every weight and round count start from: the
// signatures (the triangles are their costly part) and each vertex's best
// partners by node similarity, which depend only on the pair, the scoring
// and k.
struct topo_basis {
  signatures sig;
  std::vector<std::vector<vn_int>> by_node;
};

// topo_candidates on `basis`: when it is empty, the basis is built here and
// kept in it for the next lists, unless the control expired meanwhile (a
// basis cut short serves these lists only).
candidate_lists candidates_on(const construct_index& x, const carrier& c, const build_control& ctl,
                              const topo_options& o, std::optional<topo_basis>& basis) {
  if (o.k < 1) throw std::invalid_argument("topo_candidates: k must be at least 1");
  if (!(o.keep >= 0.0 && o.keep <= 1.0)) throw std::invalid_argument("topo_candidates: keep must lie in [0, 1]");
  const vn_int n1 = x.n1, n2 = x.n2, k = o.k;
  const vn_int threads = std::max<vn_int>(1, ctl.n_threads);
  candidate_lists cl = empty_lists(n1, n2, k);
  if (n1 == 0 || n2 == 0) return cl;
  std::atomic<bool> expired{ctl.expired()};
  if (expired) return cl;
  const node_mix nm{c, c.use_node_score != 0 && c.alpha < 1.0f, c.alpha};
  std::optional<topo_basis> partial;
  if (!basis) {
    topo_basis made;
    made.sig = build_signatures(x, ctl, expired);
    made.by_node = nm.on ? node_partners(c, n1, n2, k, ctl, expired) : std::vector<std::vector<vn_int>>(sz(n1));
    if (expired)
      partial = std::move(made);
    else
      basis = std::move(made);
  }
  const signatures& sig = basis ? basis->sig : partial->sig;
  const std::vector<std::vector<vn_int>>& by_node = basis ? basis->by_node : partial->by_node;
  const bool rounds_left = o.iterations > 0;

  // Round zero: signatures alone, over a window of network-2 vertices by key.
  const vn_int window = std::max<vn_int>(kMinWindow, 4 * k);
  candidate_lists topo = empty_lists(n1, n2, k);  // topological scores, what the rounds propagate
  parallel_chunks(n1, 64, threads, [&](vn_int begin, vn_int end, vn_int) {
    expiry_watch watch{ctl, expired};
    std::vector<scored> pool;
    for (vn_int u = begin; u < end; ++u) {
      if (watch(2 * window)) return;
      pool.clear();
      auto add = [&](vn_int v) { pool.push_back({sig.similarity(u, v), v}); };
      if (n2 <= kScanAll) {
        for (vn_int v = 0; v < n2; ++v) add(v);
      } else {
        const auto mid = std::lower_bound(sig.key2.begin(), sig.key2.end(), sig.key1(u)) - sig.key2.begin();
        const std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, mid - window);
        const std::ptrdiff_t hi = std::min<std::ptrdiff_t>(n2, mid + window);
        for (std::ptrdiff_t i = lo; i < hi; ++i) add(sig.order2[static_cast<std::size_t>(i)]);
      }
      if (!rounds_left)
        for (scored& e : pool) e.score = nm.mix(e.score, u, e.v);
      for (const vn_int v : by_node[sz(u)])
        pool.push_back({rounds_left ? sig.similarity(u, v) : nm.mix(sig.similarity(u, v), u, v), v});
      if (!rounds_left) {
        std::sort(pool.begin(), pool.end(), [](const scored& a, const scored& b) { return a.v < b.v; });
        pool.erase(std::unique(pool.begin(), pool.end(), [](const scored& a, const scored& b) { return a.v == b.v; }),
                   pool.end());
      }
      keep_best(pool, u, topo);
    }
  });
  if (!rounds_left || expired) return topo;

  // The rounds: every neighbour u' of u votes, for each of its `spread` best
  // partners v', for the neighbours of v' with its score; the first vote of a
  // u' for a vertex is its best (partners come best first), so each v
  // collects the sum over u' of the max over v' in N(v) of s(u', v').
  const auto keep = static_cast<float>(o.keep);
  // One record per network-2 vertex, so that a vote touches one cache line.
  struct slot {
    std::uint32_t voted = 0, pooled = 0;  // stamps: by (u, u') pair, by u
    float acc = 0.0f;
  };
  struct scratch {
    std::vector<slot> at;
    std::uint32_t vote_stamp = 0, pool_stamp = 0;
    std::vector<vn_int> touched;
    std::vector<scored> pool;
  };
  std::vector<scratch> scratches(sz(threads));
  // Each u' votes alike for all of its neighbours: its votes are listed once
  // per round (by chunk of network-1 vertices, so that threads fill their own
  // lists), then read in order for every neighbour.
  struct vote {
    vn_int v;
    float s;
  };
  constexpr vn_int kChunk = 64;
  std::vector<std::vector<vote>> chunk_votes(sz((n1 + kChunk - 1) / kChunk));
  std::vector<std::uint32_t> vote_begin(sz(n1)), vote_end(sz(n1));
  bool last_forced = false;
  for (vn_int round = 1; round <= o.iterations; ++round) {
    const bool last = round == o.iterations || last_forced;
    parallel_chunks(n1, kChunk, threads, [&](vn_int begin, vn_int end, vn_int t) {
      scratch& s = scratches[sz(t)];
      if (s.at.empty()) s.at.assign(sz(n2), slot{});
      std::vector<vote>& list = chunk_votes[sz(begin / kChunk)];
      list.clear();
      expiry_watch watch{ctl, expired};
      for (vn_int w = begin; w < end; ++w) {
        vote_begin[sz(w)] = static_cast<std::uint32_t>(list.size());
        if (++s.vote_stamp == 0) {
          for (slot& a : s.at) a.voted = 0;
          s.vote_stamp = 1;
        }
        const vn_int* partners = topo.partners_of(w);
        const float* scores = topo.scores_of(w);
        const float floor = scores[0] * static_cast<float>(o.spread_ratio);
        std::int64_t work = 1;
        for (vn_int i = 0; i < std::min(o.spread, k); ++i) {
          const vn_int vp = partners[i];
          if (vp < 0 || scores[i] <= 0.0f || scores[i] < floor) break;
          const vn_int first = x.adj2_start[sz(vp)], d = degree(x.adj2_start, vp);
          const vn_int stride = d > kSpreadCap ? (d + kSpreadCap - 1) / kSpreadCap : 1;
          for (vn_int e = 0; e < d; e += stride) {
            const vn_int v = x.adj2[sz(first + e)];
            slot& a = s.at[sz(v)];
            if (a.voted == s.vote_stamp) continue;
            a.voted = s.vote_stamp;
            list.push_back({v, scores[i]});
          }
          work += d / stride;
        }
        vote_end[sz(w)] = static_cast<std::uint32_t>(list.size());
        if (watch(work)) return;
      }
    });
    if (expired) break;
    candidate_lists next = empty_lists(n1, n2, k);
    parallel_chunks(n1, kChunk, threads, [&](vn_int begin, vn_int end, vn_int t) {
      scratch& s = scratches[sz(t)];
      if (s.at.empty()) s.at.assign(sz(n2), slot{});  // a thread may have had no chunk of the votes
      expiry_watch watch{ctl, expired};
      for (vn_int u = begin; u < end; ++u) {
        if (watch(1)) return;
        if (++s.pool_stamp == 0) {
          for (slot& a : s.at) a.pooled = 0;
          s.pool_stamp = 1;
        }
        s.touched.clear();
        auto touch = [&](slot& a, vn_int v) {
          if (a.pooled == s.pool_stamp) return;
          a.pooled = s.pool_stamp;
          a.acc = 0.0f;
          s.touched.push_back(v);
        };
        for (vn_int q = x.adj1_start[sz(u)]; q < x.adj1_start[sz(u) + 1]; ++q) {
          const vn_int w = x.adj1[sz(q)];
          const std::vector<vote>& list = chunk_votes[sz(w / kChunk)];
          for (std::uint32_t i = vote_begin[sz(w)]; i < vote_end[sz(w)]; ++i) {
            slot& a = s.at[sz(list[i].v)];
            touch(a, list[i].v);
            a.acc += list[i].s;
          }
          if (watch(vote_end[sz(w)] - vote_begin[sz(w)])) return;
        }
        // The old partners stay in the pool: a vertex without neighbours keeps
        // its signature partners.
        const vn_int* old = topo.partners_of(u);
        for (vn_int i = 0; i < k && old[i] >= 0; ++i) touch(s.at[sz(old[i])], old[i]);
        if (last)
          for (const vn_int v : by_node[sz(u)]) touch(s.at[sz(v)], v);
        s.pool.clear();
        const vn_int du = degree(x.adj1_start, u);
        for (const vn_int v : s.touched) {
          const vn_int dmax = std::max(du, degree(x.adj2_start, v));
          const float flood = dmax > 0 ? s.at[sz(v)].acc / static_cast<float>(dmax) : 0.0f;
          const float score = keep > 0.0f ? keep * sig.similarity(u, v) + (1.0f - keep) * flood : flood;
          s.pool.push_back({last ? nm.mix(score, u, v) : score, v});
        }
        keep_best(s.pool, u, next);
      }
    });
    if (expired) break;  // the last complete round stands
    vn_int moved = 0;
    for (vn_int u = 0; u < n1; ++u) moved += next.partners_of(u)[0] != topo.partners_of(u)[0];
    topo = std::move(next);
    if (last) break;
    // Settled: the best partners hardly move any more. One more round mixes
    // in the node similarity when it is in use.
    if (round >= 2 && moved <= n1 / 1000) {
      if (!nm.on) break;
      last_forced = true;
    }
  }
  return topo;
}

}  // namespace

candidate_lists topo_candidates(const construct_index& x, const carrier& c, const build_control& ctl,
                                const topo_options& o) {
  std::optional<topo_basis> basis;
  return candidates_on(x, c, ctl, o, basis);
}

candidate_lists topo_candidates(const graph& g1, const graph& g2, const carrier& c, const build_control& ctl,
                                const topo_options& o) {
  return topo_candidates(*construct_index_create(g1, g2), c, ctl, o);
}

permutation topo_start(const construct_index& x, const candidate_lists& cl, const carrier& c,
                       const build_control& ctl, const topo_options& o) {
  if (x.n1 > x.n2) throw std::invalid_argument("topo_start: network 1 has more vertices than network 2");
  if (cl.n1 != x.n1 || cl.n2 != x.n2 || cl.k < 0 || cl.partner.size() != sz(cl.n1) * sz(cl.k) ||
      cl.score.size() != cl.partner.size())
    throw std::invalid_argument("topo_start: candidate lists do not fit the networks");
  const vn_int n1 = x.n1, n2 = x.n2, k = cl.k;
  std::vector<vn_int> map1(sz(n1), -1);
  std::vector<std::uint8_t> used2(sz(n2), 0);
  std::vector<vn_int> support(cl.partner.size(), 0);  // conserved edges of each candidate pair
  std::vector<vn_int> mark(sz(n2), -1);
  rng r(o.seed);
  const bool use_sim = c.use_node_score != 0 && c.alpha < 1.0f;
  const double weight = o.interaction * (use_sim ? static_cast<double>(c.alpha) : 1.0);

  struct entry {
    double priority;
    vn_int u, slot, support;
    bool operator<(const entry& b) const {
      if (priority != b.priority) return priority < b.priority;
      return slot > b.slot;  // lower network-1 vertex, then better candidate, first
    }
  };
  std::vector<double> base(cl.partner.size(), 0.0);
  // The first entries of every pair never change: sorted once and read in
  // order, merged with a heap of the raised ones (the same order as one heap
  // of all, at a fraction of the cost on large pairs).
  std::vector<entry> first, heap;
  first.reserve(cl.partner.size());
  for (vn_int u = 0; u < n1; ++u)
    for (vn_int i = 0; i < k; ++i) {
      const std::size_t slot = sz(u) * sz(k) + sz(i);
      if (cl.partner[slot] < 0 || cl.partner[slot] >= n2) continue;
      double p = static_cast<double>(cl.score[slot]);
      if (o.noise > 0.0) p *= 1.0 + o.noise * (static_cast<double>(r.draw()) / 2147483648.0);
      base[slot] = p;
      first.push_back({p, u, static_cast<vn_int>(slot), 0});
    }
  std::sort(first.begin(), first.end(), [](const entry& a, const entry& b) { return b < a; });
  std::size_t next = 0;
  std::int64_t popped = 0;
  while (next < first.size() || !heap.empty()) {
    if ((++popped & 1023) == 0 && ctl.expired()) break;
    entry e;
    if (heap.empty() || (next < first.size() && heap.front() < first[next])) {
      e = first[next++];
    } else {
      std::pop_heap(heap.begin(), heap.end());
      e = heap.back();
      heap.pop_back();
    }
    const vn_int v = cl.partner[sz(e.slot)];
    if (map1[sz(e.u)] >= 0 || used2[sz(v)] || e.support != support[sz(e.slot)]) continue;
    map1[sz(e.u)] = v;
    used2[sz(v)] = 1;
    for (vn_int q = x.adj2_start[sz(v)]; q < x.adj2_start[sz(v) + 1]; ++q) mark[sz(x.adj2[sz(q)])] = v;
    for (vn_int q = x.adj1_start[sz(e.u)]; q < x.adj1_start[sz(e.u) + 1]; ++q) {
      const vn_int w = x.adj1[sz(q)];
      if (map1[sz(w)] >= 0) continue;
      for (vn_int i = 0; i < k; ++i) {
        const std::size_t slot = sz(w) * sz(k) + sz(i);
        const vn_int y = cl.partner[slot];
        if (y < 0 || used2[sz(y)] || mark[sz(y)] != v) continue;
        const vn_int s = ++support[slot];
        heap.push_back({base[slot] + weight * s, w, static_cast<vn_int>(slot), s});
        std::push_heap(heap.begin(), heap.end());
      }
    }
  }
  rng completion(o.seed);
  construct_options co;
  co.lookahead = false;
  permutation p = construct_complete(x, c, completion, map1, ctl, co);
  relocate(x, c, p, ctl);
  return permutation_from_map(std::span(p.elements).first(sz(n1)), n2);
}

permutation topo_start(const graph& g1, const graph& g2, const carrier& c, const build_control& ctl,
                       const topo_options& o) {
  const auto x = construct_index_create(g1, g2);
  return topo_start(*x, topo_candidates(*x, c, ctl, o), c, ctl, o);
}

double topo_objective(const construct_index& x, const carrier& c, const permutation& p) {
  std::vector<std::uint8_t> image(sz(x.n2), 0);
  for (vn_int u = 0; u < x.n1; ++u) image[sz(p.elements[sz(u)])] = 1;
  std::int64_t conserved = 0, induced = 0;
  for (vn_int u = 0; u < x.n1; ++u) {
    const vn_int a = p.elements[sz(u)];
    const auto first = x.adj2.begin() + x.adj2_start[sz(a)], last = x.adj2.begin() + x.adj2_start[sz(a) + 1];
    for (vn_int q = x.adj1_start[sz(u)]; q < x.adj1_start[sz(u) + 1]; ++q) {
      const vn_int w = x.adj1[sz(q)];
      if (w > u && std::binary_search(first, last, p.elements[sz(w)])) ++conserved;
    }
  }
  for (vn_int v = 0; v < x.n2; ++v) {
    if (!image[sz(v)]) continue;
    for (vn_int q = x.adj2_start[sz(v)]; q < x.adj2_start[sz(v) + 1]; ++q) {
      const vn_int y = x.adj2[sz(q)];
      induced += y > v && image[sz(y)];
    }
  }
  const auto e1 = static_cast<std::int64_t>(x.adj1.size() / 2);
  const vn_int denominator = denominator_of(c.measure, e1, conserved, induced);
  const double edge = denominator > 0 ? static_cast<double>(conserved) / static_cast<double>(denominator) : 0.0;
  if (c.use_node_score == 0 || c.alpha >= 1.0f) return edge;
  double node = 0.0;
  for (vn_int u = 0; u < x.n1; ++u) node += static_cast<double>(carrier_similarity(c, u, p.elements[sz(u)]));
  const double alpha = static_cast<double>(c.alpha);
  return alpha * edge + (1.0 - alpha) * (x.n1 > 0 ? node / x.n1 : 0.0);
}

topo_result topo_best(const construct_index& x, const carrier& c, const build_control& ctl, const topo_options& o,
                      const std::vector<topo_try>& tries) {
  const auto edges = static_cast<std::int64_t>((x.adj1.size() + x.adj2.size()) / 2);
  auto fits = [&](const topo_try& t) { return t.max_edges <= 0 || edges <= t.max_edges; };
  if (std::none_of(tries.begin(), tries.end(), fits)) throw std::invalid_argument("topo_best: no try fits the pair");
  topo_result best;
  bool any = false;
  std::optional<topo_basis> basis;  // shared by the tries
  for (std::size_t i = 0; i < tries.size(); ++i) {
    if (!fits(tries[i])) continue;
    if (any && ctl.expired()) break;
    topo_options oi = o;
    oi.keep = tries[i].keep;
    oi.iterations = tries[i].iterations;
    oi.spread = tries[i].spread;
    candidate_lists cl = candidates_on(x, c, ctl, oi, basis);
    permutation p = topo_start(x, cl, c, ctl, oi);
    const double score = topo_objective(x, c, p);
    if (!any || score > best.objective) {
      any = true;
      best.lists = std::move(cl);
      best.start = std::move(p);
      best.objective = score;
      best.won = tries[i];
    }
  }
  return best;
}

std::vector<permutation> topo_starts(const construct_index& x, const candidate_lists& cl, const carrier& c,
                                     const build_control& ctl, vn_int count, const topo_options& o) {
  std::vector<permutation> out(sz(std::max<vn_int>(0, count)));
  parallel_chunks(count, 1, ctl.n_threads, [&](vn_int begin, vn_int end, vn_int) {
    for (vn_int i = begin; i < end; ++i) {
      topo_options oi = o;
      if (i > 0) {
        oi.seed = construct_start_seed(o.seed, i);
        oi.noise = std::max(o.noise, 0.05);
      }
      out[sz(i)] = topo_start(x, cl, c, ctl, oi);
    }
  });
  return out;
}

}  // namespace vorna
