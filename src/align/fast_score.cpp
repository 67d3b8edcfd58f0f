// The fast exact scorer: a per-run index of both networks and the direct count
// of the composite's union and conserved pairs (derivation in fast_score.hpp).
#include "align/fast_score.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "graph/graph_pairs.hpp"

namespace vorna {

namespace {

inline bool bit_test(const score_index& x, vn_int a, vn_int b) {
  std::size_t k = static_cast<std::size_t>(a) * static_cast<std::size_t>(x.n2) + static_cast<std::size_t>(b);
  return (x.bits[k >> 6] >> (k & 63)) & 1u;
}

vn_int csr_multiplicity(const score_index& x, vn_int a, vn_int b) {
  auto la = static_cast<std::size_t>(x.off[static_cast<std::size_t>(a) + 1] - x.off[static_cast<std::size_t>(a)]);
  auto lb = static_cast<std::size_t>(x.off[static_cast<std::size_t>(b) + 1] - x.off[static_cast<std::size_t>(b)]);
  if (lb < la) std::swap(a, b);
  auto first = x.nbr.begin() + x.off[static_cast<std::size_t>(a)];
  auto last = x.nbr.begin() + x.off[static_cast<std::size_t>(a) + 1];
  auto it = std::lower_bound(first, last, b);
  if (it == last || *it != b) return 0;
  return x.mult[static_cast<std::size_t>(it - x.nbr.begin())];
}

}  // namespace

std::shared_ptr<const score_index> score_index_create(const graph& domain, const graph& range,
                                                      std::size_t max_bitmatrix_bytes) {
  auto x = std::make_shared<score_index>();
  x->n1 = domain.n_vertices;
  x->n2 = range.n_vertices;
  x->e1 = to_vn_int(domain.edges.size());
  x->e2 = to_vn_int(range.edges.size());

  x->pairs1 = graph_pairs_create(domain, false).pairs;
  for (std::size_t k = 0; k < x->pairs1.size(); ++k) {
    const score_index::pair1& q = x->pairs1[k];
    if (k == 0 || q.u != x->pairs1[k - 1].u) {
      x->group_u.push_back(q.u);
      x->group_off.push_back(to_vn_int(k));
    }
    x->pair_v.push_back(q.v);
    x->pair_dup.push_back(q.mult >= 2);
    x->dup1 = x->dup1 || q.mult >= 2;
  }
  x->group_off.push_back(to_vn_int(x->pairs1.size()));

  graph_pairs p2 = graph_pairs_create(range);
  x->distinct2 = to_vn_int(p2.pairs.size());
  x->dup2 = to_vn_int(static_cast<std::size_t>(
      std::count_if(p2.pairs.begin(), p2.pairs.end(), [](const graph_pairs::pair& q) { return q.mult >= 2; })));
  x->off = std::move(p2.off);
  x->nbr = std::move(p2.nbr);
  x->mult = std::move(p2.mult);

  const auto n2 = static_cast<std::size_t>(x->n2);
  if (n2 > 0 && n2 <= (std::size_t{1} << 31) && (n2 * n2 + 7) / 8 <= max_bitmatrix_bytes) {
    x->bits.assign((n2 * n2 + 63) / 64, 0);
    for (const graph_pairs::pair& d : p2.pairs) {
      std::size_t k1 = static_cast<std::size_t>(d.u) * n2 + static_cast<std::size_t>(d.v);
      std::size_t k2 = static_cast<std::size_t>(d.v) * n2 + static_cast<std::size_t>(d.u);
      x->bits[k1 >> 6] |= std::uint64_t{1} << (k1 & 63);
      x->bits[k2 >> 6] |= std::uint64_t{1} << (k2 & 63);
    }
  }
  return x;
}

vn_int score_index_multiplicity(const score_index& x, vn_int a, vn_int b) {
  if (!x.bits.empty()) {
    if (!bit_test(x, a, b)) return 0;
    if (x.dup2 == 0) return 1;
  }
  return csr_multiplicity(x, a, b);
}

void score_index_count(const score_index& x, const permutation& perm, std::vector<vn_int>& mark,
                       vn_int* conserved, vn_int* union_count) {
  const vn_int* e = perm.elements.data();
  const vn_int n1 = x.n1, n2 = x.n2;

  // Network-2 pairs between image vertices: walk the side (images or the rest)
  // whose neighbour lists are shorter. Positions |V1| ... |V2|-1 of a
  // permutation hold exactly the vertices outside the image.
  vn_int u2_img = x.distinct2, c2_img = x.dup2;
  if (n1 < n2) {
    auto degree = [&](vn_int v) { return x.off[static_cast<std::size_t>(v) + 1] - x.off[static_cast<std::size_t>(v)]; };
    std::int64_t deg_rest = 0;
    for (vn_int i = n1; i < n2; ++i) deg_rest += degree(e[i]);
    const auto deg_total = static_cast<std::int64_t>(x.nbr.size());
    const bool walk_rest = deg_rest <= deg_total - deg_rest;
    const vn_int lo = walk_rest ? n1 : 0, hi = walk_rest ? n2 : n1;
    for (vn_int i = lo; i < hi; ++i) mark[static_cast<std::size_t>(e[i])] = 1;
    // Over the walked side S: lists = entries in S's lists, inner = entries
    // u != v with both ends in S (each such pair seen twice), self = loops in S;
    // the dup_ variants count the same among pairs with multiplicity >= 2.
    std::int64_t lists = 0, inner = 0, self = 0, dup_lists = 0, dup_inner = 0, dup_self = 0;
    for (vn_int i = lo; i < hi; ++i) {
      const vn_int v = e[i];
      const auto b = static_cast<std::size_t>(x.off[static_cast<std::size_t>(v)]);
      const auto end = static_cast<std::size_t>(x.off[static_cast<std::size_t>(v) + 1]);
      lists += static_cast<std::int64_t>(end - b);
      // Without branches: whether a neighbour is in S is a coin toss the
      // predictor cannot learn.
      for (std::size_t k = b; k < end; ++k) {
        const vn_int u = x.nbr[k];
        const vn_int dup = x.mult[k] >= 2;
        const vn_int loop = u == v;
        const vn_int in = (mark[static_cast<std::size_t>(u)] != 0) & (loop ^ 1);
        dup_lists += dup;
        self += loop;
        dup_self += loop & dup;
        inner += in;
        dup_inner += in & dup;
      }
    }
    for (vn_int i = lo; i < hi; ++i) mark[static_cast<std::size_t>(e[i])] = 0;
    if (walk_rest) {
      // Pairs touching the rest: each list entry once, minus the double count
      // of pairs with both ends outside the image.
      u2_img = static_cast<vn_int>(x.distinct2 - (lists - inner / 2));
      c2_img = static_cast<vn_int>(x.dup2 - (dup_lists - dup_inner / 2));
    } else {
      u2_img = static_cast<vn_int>(inner / 2 + self);
      c2_img = static_cast<vn_int>(dup_inner / 2 + dup_self);
    }
  }

  // Mapped distinct network-1 pairs: hit counts those whose image pair is in
  // network 2. The loops have no data-dependent branch (a hit is as hard to
  // predict as the alignment is good), and a group's first end is mapped once.
  std::uint32_t hit = 0, cons = 0;
  const std::size_t n_groups = x.group_u.size();
  const vn_int* pv = x.pair_v.data();
  const std::uint8_t* pd = x.pair_dup.data();
  if (!x.bits.empty() && x.dup2 == 0) {
    const std::uint64_t* bits = x.bits.data();
    const auto n2s = static_cast<std::size_t>(n2);
    auto scan = [&](auto prefetch, auto dup1) {
      // The lookups are independent random reads; when the matrix is beyond
      // the private caches, asking for the word a few pairs ahead (across
      // groups: a group holds only a vertex's degree of pairs) overlaps the
      // misses (in cache, the extra work only costs).
      constexpr std::size_t ahead = 16;
      const std::size_t np = x.pairs1.size();
      std::uint32_t dup_miss = 0;
      for (std::size_t g = 0; g < n_groups; ++g) {
        const std::size_t row = static_cast<std::size_t>(e[x.group_u[g]]) * n2s;
        const vn_int first = x.group_off[g], last = x.group_off[g + 1];
        for (vn_int k = first; k < last; ++k) {
          if constexpr (decltype(prefetch)::value) {
            const auto ku = static_cast<std::size_t>(k);
            if (ku + ahead < np) {
              const score_index::pair1& q = x.pairs1[ku + ahead];
              __builtin_prefetch(&bits[(static_cast<std::size_t>(e[q.u]) * n2s + static_cast<std::size_t>(e[q.v])) >> 6]);
            }
          }
          const std::size_t i = row + static_cast<std::size_t>(e[pv[k]]);
          const auto b = static_cast<std::uint32_t>(bits[i >> 6] >> (i & 63)) & 1u;
          hit += b;
          if constexpr (decltype(dup1)::value) dup_miss += (b ^ 1u) & pd[k];
        }
      }
      // m2 is 1 on a hit (no network-2 duplicates): a hit is conserved, a miss
      // only when the network-1 pair is repeated.
      cons = hit + dup_miss;
    };
    const bool big = x.bits.size() * sizeof(std::uint64_t) > (std::size_t{1} << 20);
    if (big && x.dup1)
      scan(std::true_type{}, std::true_type{});
    else if (big)
      scan(std::true_type{}, std::false_type{});
    else if (x.dup1)
      scan(std::false_type{}, std::true_type{});
    else
      scan(std::false_type{}, std::false_type{});
  } else {
    // Per group: spread the network-2 multiplicities around the image of its
    // first end over `mark`, read the other ends from it, then clear what was
    // set. The marks stay cache-resident.
    for (std::size_t g = 0; g < n_groups; ++g) {
      const auto a = static_cast<std::size_t>(e[x.group_u[g]]);
      const auto b = static_cast<std::size_t>(x.off[a]), end = static_cast<std::size_t>(x.off[a + 1]);
      for (std::size_t j = b; j < end; ++j) mark[static_cast<std::size_t>(x.nbr[j])] = x.mult[j];
      const vn_int first = x.group_off[g], last = x.group_off[g + 1];
      for (vn_int k = first; k < last; ++k) {
        const vn_int m2 = mark[static_cast<std::size_t>(e[pv[k]])];
        const std::uint32_t h = m2 >= 1;
        hit += h;
        cons += static_cast<std::uint32_t>(m2 == 1) | ((h ^ 1u) & pd[k]);
      }
      for (std::size_t j = b; j < end; ++j) mark[static_cast<std::size_t>(x.nbr[j])] = 0;
    }
  }
  *union_count = u2_img + static_cast<vn_int>(x.pairs1.size()) - static_cast<vn_int>(hit);
  *conserved = c2_img + static_cast<vn_int>(cons);
}

}  // namespace vorna
