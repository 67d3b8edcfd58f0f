// The search's index, the state of one map and its moves with exact
// incremental counts (see search_state.hpp for the counting identities the
// moves rely on).
#include "search/search_state.hpp"
#include "search/move_kernel.hpp"

#include "core/util.hpp"
#include "graph/graph_pairs.hpp"

namespace vorna {

namespace {

using namespace move_kernel;

// The search's adjacency of one network: the distinct neighbours other than
// the vertex itself, ascending, with bit 31 set when the pair's multiplicity
// is at least 2; self-loops apart, capped at 2.
void build_adjacency(const graph_pairs& g, std::vector<vn_int>& start, std::vector<std::uint32_t>& adj,
                     std::vector<std::uint8_t>& loop) {
  // The callback below writes only vertices it is called for, so the zero fill is what gives a
  // vertex without a self-loop the value 0.
  loop.assign(static_cast<std::size_t>(g.n), 0);
  // A neighbour 5 joined by three parallel edges is stored as 0x80000005, by a single edge as 5,
  // so readers must mask the entry before using it as an index.
  graph_pairs_adjacency(
      g, start, adj,
      [](vn_int y, vn_int mult) { return static_cast<std::uint32_t>(y) | (mult >= 2 ? 0x80000000u : 0u); },
      [&loop](vn_int v, vn_int mult) { loop[static_cast<std::size_t>(v)] = cap2(mult); });
}

// Changes of the union and conserved counts at the mapped network-1 pairs of
// w when w's image goes from `from` to `to` (`other`, when >= 0, is the
// vertex whose pair with w keeps its image pair: the swap partner).

template <class Pairs>
void init_counts(anneal_state& s, const Pairs& m) {
  // Counts from scratch what the moves later keep up by differences, in two passes. The first
  // takes the network-2 pairs lying inside the image as if network 1 were empty; the second walks
  // the network-1 pairs and adds what each one changes, looked up by the capped multiplicities on
  // both sides.
  const anneal_index& x = *s.index;
  vn_int cons = 0, uni = 0;
  for (vn_int i = 0; i < x.n1; ++i) {
    const vn_int v = s.perm[static_cast<std::size_t>(i)];
    for (vn_int k = x.adj2_start[static_cast<std::size_t>(v)]; k < x.adj2_start[static_cast<std::size_t>(v) + 1]; ++k) {
      const std::uint32_t e = x.adj2[static_cast<std::size_t>(k)];
      const auto y = static_cast<vn_int>(e & kVertexMask);
      // Both ends list the pair, so y > v takes it once. A position below n1 means that y is the
      // image of a network-1 vertex. A triple edge inside the image adds 1 to each count, a single
      // edge only to the union.
      if (y > v && s.position[static_cast<std::size_t>(y)] < x.n1) {
        ++uni;
        cons += static_cast<vn_int>(e >> 31);
      }
    }
    // The adjacency leaves out the vertex itself, so self-loops need their own step in both
    // passes.
    const std::uint8_t loop = x.loop2[static_cast<std::size_t>(v)];
    uni += loop >= 1;
    cons += loop >= 2;
  }
  for (vn_int u = 0; u < x.n1; ++u) {
    const vn_int fu = s.perm[static_cast<std::size_t>(u)];
    for (vn_int k = x.adj1_start[static_cast<std::size_t>(u)]; k < x.adj1_start[static_cast<std::size_t>(u) + 1]; ++k) {
      const std::uint32_t e = x.adj1[static_cast<std::size_t>(k)];
      const auto y = static_cast<vn_int>(e & kVertexMask);
      if (y < u) continue;
      const std::uint8_t b = m(fu, s.perm[static_cast<std::size_t>(y)]);
      uni += kMissing[b];
      cons += kKept[e >> 31][b];
    }
    if (const std::uint8_t loop = x.loop1[static_cast<std::size_t>(u)]) {
      const std::uint8_t b = x.loop2[static_cast<std::size_t>(fu)];
      uni += kMissing[b];
      cons += kKept[loop >= 2 ? 1 : 0][b];
    }
  }
  s.conserved = cons;
  s.union_count = uni;
}

}  // namespace

// Sums afresh over the n1 mapped vertices, so it also gives a value free of the rounding that
// repeated additions in anneal_move_apply gather.
double node_sum_of(const anneal_state& s) {
  const carrier& c = *s.scoring;
  if (!c.use_node_score) return 0.0;
  double sum = 0.0;
  for (vn_int i = 0; i < s.index->n1; ++i)
    sum += static_cast<double>(carrier_similarity(c, i, s.perm[static_cast<std::size_t>(i)]));
  return sum;
}

// ---- index ----

std::shared_ptr<const anneal_index> anneal_index_create(const graph& domain, const graph& range,
                                                        std::size_t dense_limit, anneal_row_lookup rows) {
  auto x = std::make_shared<anneal_index>();
  x->rows = rows;
  // Only the addresses are kept, so both graphs must outlive the index.
  x->domain = &domain;
  x->range = &range;
  x->n1 = domain.n_vertices;
  x->n2 = range.n_vertices;
  x->e1 = to_vn_int(domain.edges.size());
  build_adjacency(graph_pairs_create(domain), x->adj1_start, x->adj1, x->loop1);
  const graph_pairs net2 = graph_pairs_create(range);
  build_adjacency(net2, x->adj2_start, x->adj2, x->loop2);
  const std::vector<graph_pairs::pair>& pairs2 = net2.pairs;

  const auto n2 = static_cast<std::size_t>(x->n2);
  // Each pair takes two bits, 32 pairs to a word. With n2 = 100 a row is 4 words and the table
  // 3200 bytes; above dense_limit the table stays empty.
  const std::size_t stride = (n2 + 31) / 32;
  if (n2 > 0 && n2 * stride * sizeof(std::uint64_t) <= dense_limit) {
    x->dense_stride = stride;
    x->dense.assign(n2 * stride, 0);
    auto put = [&](vn_int a, vn_int b, std::uint64_t value) {
      const auto ub = static_cast<std::uint32_t>(b);
      // Column 70 lands in word 2 at bit 12. The OR relies on the zeroed table and on cap2 keeping
      // the value within two bits.
      x->dense[static_cast<std::size_t>(a) * stride + (ub >> 5)] |= value << ((ub & 31u) << 1);
    };
    for (const graph_pairs::pair& p : pairs2) {
      put(p.u, p.v, cap2(p.mult));
      if (p.u != p.v) put(p.v, p.u, cap2(p.mult));
    }
  }
  return x;
}

// ---- state and moves ----

void anneal_state_init(anneal_state& s, const anneal_index& x, const carrier& c, const permutation& perm) {
  s.index = &x;
  s.scoring = &c;
  s.perm = perm.elements;
  s.position.assign(static_cast<std::size_t>(x.n2), 0);
  // Inverts perm, which must therefore be a permutation of all n2 vertices. This has to precede
  // init_counts, which reads position.
  for (vn_int i = 0; i < x.n2; ++i) s.position[static_cast<std::size_t>(s.perm[static_cast<std::size_t>(i)])] = i;
  // The per-vertex marks are allocated only when the index has no dense table.
  s.marks.assign(x.dense.empty() ? static_cast<std::size_t>(x.n2) : 0, 0);
  with_pairs(x, [&s](const auto& m) { init_counts(s, m); });
  s.node_sum = node_sum_of(s);
}

// Leaves the map and its counts as they are, so a proposal can be scored and dropped at no cost.
anneal_move anneal_move_eval(const anneal_state& s, vn_int u, vn_int j) {
  anneal_move m;
  m.u = u;
  m.j = j;
  const anneal_index& x = *s.index;
  with_pairs(x, [&](const auto& pairs) { eval_counts(x, pairs, s, u, j, m.d_conserved, m.d_union); });
  m.d_node = node_delta(s, u, j);
  return m;
}

// The differences hold only for the state they were evaluated at; once another move has been
// applied, m must be evaluated again.
void anneal_move_apply(anneal_state& s, const anneal_move& m) {
  exchange_images(s.perm.data(), s.position.data(), m.u, m.j);
  s.conserved += m.d_conserved;
  s.union_count += m.d_union;
  s.node_sum += m.d_node;
}

namespace {

// The edge quotient, or nothing (a zero denominator) as false.
inline bool edge_quotient(const anneal_state& s, vn_int conserved, vn_int union_count, double& q) {
  const vn_int d = edge_measure_denominator(s.scoring->measure, s.index->e1, conserved, union_count);
  if (d == 0) return false;
  q = static_cast<double>(conserved) / static_cast<double>(d);
  return true;
}

}  // namespace

// Takes the counts as arguments so that a proposal can be scored before it is applied. With an
// edge quotient of 0.6, alpha 0.7 and a node sum of 40 over 50 vertices it gives 0.42 + 0.24 =
// 0.66. A zero denominator makes the whole objective 0, node part included.
double anneal_objective(const anneal_state& s, vn_int conserved, vn_int union_count, double node_sum) {
  const carrier& c = *s.scoring;
  double edge;
  if (!edge_quotient(s, conserved, union_count, edge)) return 0.0;
  if (!c.use_node_score) return edge;
  return edge * c.alpha + (1.0 - c.alpha) * (node_sum / static_cast<double>(s.index->n1));
}

// Passes on the integer counts but not the running node_sum; a.perm must already point to a
// permutation, whose contents are replaced.
void anneal_state_store(const anneal_state& s, alignment& a) {
  a.perm->elements = s.perm;
  a.perm->degree = to_vn_int(s.perm.size());
  alignment_finish_scores(a, *s.scoring, s.conserved, s.union_count);
}

}  // namespace vorna
