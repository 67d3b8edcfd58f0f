// The alignment record, its scratch space and the reference scorer: the
// composite graph (network-2 edges plus mapped network-1 edges, summed per
// vertex pair in an Eigen sparse matrix) is the definition of the counts.
#include "align/alignment.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "align/fast_score.hpp"
#include "core/console.hpp"
#include "core/status.hpp"

namespace vorna {

// The domain may not be larger than the range because each domain vertex needs its own image;
// equal sizes are accepted. A domain that is too large returns null, which the caller must check,
// whereas running out of memory ends the program. Both graphs are kept as plain pointers, so they
// must outlive the alignment.
std::unique_ptr<alignment> alignment_calloc(const graph* domain, const graph* range) {
  if (domain->n_vertices > range->n_vertices) {
    console_print("alignment_malloc: Size of domain is larger than size of range\n");
    return nullptr;
  }
  std::unique_ptr<alignment> a(new (std::nothrow) alignment);
  if (!a) {
    vn_error("%s", "Error allocating alignment. Not enough memory?");
    vn_quit(1);
  }
  a->domain = domain;
  a->range = range;
  // Sized by the range, not the domain: entries from the domain's vertex count upward belong to no
  // domain vertex, and the scorers here never evaluate them.
  a->perm = permutation_calloc(range->n_vertices);
  return a;
}

void alignment_delete(std::unique_ptr<alignment> a) { a.reset(); }

// Only the permutation changes. Scores and is_computed still describe the previous map until
// alignment_compute runs again.
void alignment_randomize(alignment& a, rng& r) { permutation_randomize(*a.perm, r); }

std::unique_ptr<compute_aux_space> compute_aux_space_malloc(const graph& domain, const graph& range,
                                                            std::shared_ptr<const score_index> index) {
  auto s = vn_alloc("Error allocating auxiliary space. Not enough memory?",
                    [] { return std::make_unique<compute_aux_space>(); });
  const auto n2 = static_cast<std::size_t>(range.n_vertices);
  // The composite graph and its triplets are the bulk of a worker's scratch.
  vn_alloc("Error allocating composite graph. Not enough memory?", [&] {
    s->composite.resize(range.n_vertices, range.n_vertices);
    // One slot per edge of both networks. alignment_composite_graph writes by position without
    // resizing, so a space fits only the pair of graphs it was made for.
    s->triplets.assign(domain.edges.size() + range.edges.size(), composite_triplet(0, 0, 0));
  });
  vn_alloc("Allocation error.", [&] {
    s->image_mark.assign(n2, 0);
    // The test must come before the move below, which leaves the parameter empty.
    if (index) s->scratch.assign(n2, 0);
  });
  s->index = std::move(index);
  return s;
}

void compute_aux_space_delete(std::unique_ptr<compute_aux_space> s) { s.reset(); }

// Range edges fill the first e2 slots and mapped domain edges the rest. After summing, 2 means the
// edge exists in both networks and 1 in just one. This relies on each network listing an edge
// once, since a repeat inside one network would also reach 2.
void alignment_composite_graph(const alignment& a, compute_aux_space& s, const std::vector<char>* listed) {
  const graph& g1 = *a.domain;
  const graph& g2 = *a.range;
  const permutation& p = *a.perm;
  // Marks restart at 1 on each call; a vertex that is the image of a listed domain vertex rises to
  // 2. Without the reset, images from the previous map would remain marked.
  std::fill(s.image_mark.begin(), s.image_mark.end(), 1);
  const std::size_t e2 = g2.edges.size();
  for (std::size_t k = 0; k < e2; ++k) {
    const edge& e = g2.edges[k];
    // Ordering the ends puts both directions in one cell: edges (5,2) and (2,5) both land at row
    // 2, column 5.
    s.triplets[k] = composite_triplet(std::min(e.first, e.second), std::max(e.first, e.second), 1);
  }
  auto in_map = [listed](vn_int i) { return !listed || (*listed)[static_cast<std::size_t>(i)]; };
  for (vn_int i = 0; i < g1.n_vertices; ++i)
    if (in_map(i)) ++s.image_mark[static_cast<std::size_t>(evaluate(p, i))];
  for (std::size_t k = 0; k < g1.edges.size(); ++k) {
    const edge& e = g1.edges[k];
    const vn_int x = evaluate(p, e.first), y = evaluate(p, e.second);
    // A left-out edge keeps its slot with nothing in it.
    const bool kept = in_map(e.first) && in_map(e.second);
    s.triplets[e2 + k] = kept ? composite_triplet(std::min(x, y), std::max(x, y), 1) : composite_triplet(0, 0, 0);
  }
  s.composite.setZero();
  s.composite.setFromTriplets(s.triplets.begin(), s.triplets.end());  // sums repeated positions
}

// Counts only pairs whose two ends are both images. Say domain edges 0-1 and 1-2 map to 4-7 and
// 7-9, and the range has 4-7, 4-9 and 4-5. The entries 4-7, 7-9 and 4-9 give a union of 3, with
// 4-7 alone conserved; 4-5 is skipped because 5 is no image.
void alignment_edges_preserved(const composite_matrix& m, const std::vector<vn_int>& image_mark,
                               const alignment* /*a*/, vn_int* conserved, vn_int* union_count) {
  vn_int cons = 0, uni = 0;
  for (Eigen::Index col = 0; col < m.outerSize(); ++col) {
    for (composite_matrix::InnerIterator it(m, col); it; ++it) {
      const auto r = static_cast<std::size_t>(it.row()), c = static_cast<std::size_t>(it.col());
      if (std::min(image_mark[r], image_mark[c]) > 1) {
        // A left-out edge can leave a stored zero at (0,0), so an entry being present is not
        // enough to count it.
        if (it.value() > 0) ++uni;
        if (it.value() > 1) ++cons;
      }
    }
  }
  *conserved = cons;
  *union_count = uni;
}

// Every scoring path ends here, so equal counts give identical floats whichever way they were
// obtained.
void alignment_finish_scores(alignment& a, const carrier& c, vn_int conserved, vn_int union_count,
                             const std::vector<char>* listed) {
  a.conserved_edges = conserved;
  a.union_edges = union_count;
  a.induced_edges = induced_edge_count(a.domain->n_edges, conserved, union_count);
  a.edge_score = edge_measure_quotient<float>(c.measure, a.domain->n_edges, conserved, union_count);
  if (c.use_node_score) {
    a.node_score = alignment_nodescore_compute(a, c, listed);
    // With alpha 0.7, edge score 0.5 and node score 0.2, this gives 0.35 + 0.06 = 0.41.
    a.score = a.edge_score * c.alpha + (1.0f - c.alpha) * a.node_score;
  } else {
    a.node_score = 0.0f;
    a.score = a.edge_score;
  }
  // A zero denominator gives nan or inf, which would poison the roulette sums
  // and make the ranking meaningless; such a map is simply worth nothing.
  if (!std::isfinite(a.edge_score) || !std::isfinite(a.score)) a.score = 0.0f;
  a.is_computed = 1;
}

void alignment_compute_reference(alignment& a, const carrier& c, compute_aux_space& s) {
  alignment_composite_graph(a, s);
  vn_int conserved = 0, union_count = 0;
  alignment_edges_preserved(s.composite, s.image_mark, &a, &conserved, &union_count);
  alignment_finish_scores(a, c, conserved, union_count);
}

namespace {

// Scoring through the index in s (which must be set): the same counts as
// alignment_compute_reference, bit for bit.
void compute_fast(alignment& a, const carrier& c, compute_aux_space& s) {
  const score_index& x = *s.index;
  // A space created without an index has an empty scratch, so it is sized here when needed.
  if (s.scratch.size() < static_cast<std::size_t>(x.n2)) s.scratch.assign(static_cast<std::size_t>(x.n2), 0);
  vn_int conserved = 0, union_count = 0;
  score_index_count(x, *a.perm, s.scratch, &conserved, &union_count);
  alignment_finish_scores(a, c, conserved, union_count);
}

}  // namespace

void alignment_compute(alignment& a, const carrier& c, compute_aux_space& s) {
  const score_index* x = s.index.get();
  // An index built for other networks would give wrong counts; score such an
  // alignment by the definition instead.
  if (x && x->n1 == a.domain->n_vertices && x->n2 == a.range->n_vertices &&
      x->e1 == static_cast<vn_int>(a.domain->edges.size()) && x->e2 == static_cast<vn_int>(a.range->edges.size()))
    compute_fast(a, c, s);
  else
    alignment_compute_reference(a, c, s);
}

void alignment_compute_partial(alignment& a, const carrier& c, compute_aux_space& s, const std::vector<char>& listed) {
  alignment_composite_graph(a, s, &listed);
  vn_int conserved = 0, union_count = 0;
  alignment_edges_preserved(s.composite, s.image_mark, &a, &conserved, &union_count);
  // The composite holds no trace of domain edges with an unlisted end, so they are added to the
  // union as unconserved. If 3 of 10 domain edges touch unlisted vertices, the union grows by 3
  // and conserved stays put, so leaving vertices out does not hide their edges.
  for (const edge& e : a.domain->edges)
    if (!listed[static_cast<std::size_t>(e.first)] || !listed[static_cast<std::size_t>(e.second)]) ++union_count;
  alignment_finish_scores(a, c, conserved, union_count, &listed);
}

// The mean is over all domain vertices, listed or not: two listed vertices of similarity 1 in a
// domain of four give 0.5.
float alignment_nodescore_compute(const alignment& a, const carrier& c, const std::vector<char>* listed) {
  if (!c.use_node_score) return 0.0f;
  const vn_int n1 = a.domain->n_vertices;
  float s = 0.0f;
  // Unlisted vertices (a partial alignment file) count 0.
  const auto counted = [&](vn_int i) { return !listed || (*listed)[static_cast<std::size_t>(i)]; };
  for (vn_int i = 0; i < n1; ++i)
    if (counted(i)) s += carrier_similarity(c, i, evaluate(*a.perm, i));
  // Two similarities of 3e38 add up to more than a float can hold, yet their mean fits. The second
  // pass in double runs only in that case, or when a similarity is itself not finite; then the
  // result stays non-finite and alignment_finish_scores sets the score to 0.
  if (std::isfinite(s)) return s / static_cast<float>(n1);
  // Similarities near the float maximum overflow the sum; their mean does not.
  double d = 0.0;
  for (vn_int i = 0; i < n1; ++i)
    if (counted(i)) d += static_cast<double>(carrier_similarity(c, i, evaluate(*a.perm, i)));
  return static_cast<float>(d / static_cast<double>(n1));
}

float alignment_node_correctness(const alignment& a, const std::vector<char>* listed) {
  const vn_int n1 = a.domain->n_vertices;
  vn_int count = 0;
  for (vn_int i = 0; i < n1; ++i) {
    if (listed && !(*listed)[static_cast<std::size_t>(i)]) continue;
    const vertex* v1 = a.domain->vertices_by_number[static_cast<std::size_t>(i)];
    const vertex* v2 = a.range->vertices_by_number[static_cast<std::size_t>(evaluate(*a.perm, i))];
    if (v1->name == v2->name) ++count;
  }
  return static_cast<float>(count) / static_cast<float>(n1);
}

// Both alignments must number the same two networks alike, because images are compared by vertex
// number, not by name.
float alignment_truth_correctness(const alignment& a, const alignment& truth, const std::vector<char>* listed) {
  const vn_int n1 = a.domain->n_vertices;
  vn_int count = 0;
  for (vn_int i = 0; i < n1; ++i)
    if ((!listed || (*listed)[static_cast<std::size_t>(i)]) && evaluate(*a.perm, i) == evaluate(*truth.perm, i)) ++count;
  return static_cast<float>(count) / static_cast<float>(n1);
}

// Finds the largest connected component formed by conserved edges, by vertices and then by edges.
// With no conserved edge, the default-constructed result is returned.
common_subgraph_size alignment_largest_common_subgraph(const alignment& a, compute_aux_space& s,
                                                       const std::vector<char>* listed) {
  alignment_composite_graph(a, s, listed);
  const auto n2 = static_cast<std::size_t>(a.range->n_vertices);
  // Union-find over network 2; each root carries its component's counts.
  std::vector<vn_int> parent(n2), vertices(n2, 0), edges(n2, 0);
  for (std::size_t v = 0; v < n2; ++v) parent[v] = static_cast<vn_int>(v);
  auto root = [&parent](vn_int v) {
    while (parent[static_cast<std::size_t>(v)] != v) {
      // Each step points v at its grandparent, which shortens the chain for later lookups.
      parent[static_cast<std::size_t>(v)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(v)])];
      v = parent[static_cast<std::size_t>(v)];
    }
    return v;
  };
  std::vector<char> touched(n2, 0);
  const composite_matrix& m = s.composite;
  for (Eigen::Index col = 0; col < m.outerSize(); ++col)
    for (composite_matrix::InnerIterator it(m, col); it; ++it) {
      const auto r = static_cast<vn_int>(it.row()), c = static_cast<vn_int>(it.col());
      if (s.image_mark[static_cast<std::size_t>(r)] < 2 || s.image_mark[static_cast<std::size_t>(c)] < 2 ||
          it.value() < 2)
        continue;
      touched[static_cast<std::size_t>(r)] = touched[static_cast<std::size_t>(c)] = 1;
      // Counts are valid only at a root, so y's edges move to x before the current edge is added
      // there. Joining components of 2 and 3 edges gives 2 + 3 + 1 = 6.
      const vn_int x = root(r), y = root(c);
      if (x != y) {
        parent[static_cast<std::size_t>(y)] = x;
        edges[static_cast<std::size_t>(x)] += edges[static_cast<std::size_t>(y)];
      }
      ++edges[static_cast<std::size_t>(x)];
    }
  // Vertices are counted after the last merge, when roots are final. Aligned vertices without a
  // conserved edge are untouched and form no component.
  for (std::size_t v = 0; v < n2; ++v)
    if (touched[v]) ++vertices[static_cast<std::size_t>(root(static_cast<vn_int>(v)))];
  common_subgraph_size best;
  for (std::size_t v = 0; v < n2; ++v) {
    if (parent[v] != static_cast<vn_int>(v) || !touched[v]) continue;
    if (vertices[v] > best.vertices || (vertices[v] == best.vertices && edges[v] > best.edges))
      best = {vertices[v], edges[v]};
  }
  return best;
}

// Sorts the highest score first: a at 0.5 and b at 0.8 give 1, placing a after b. A nan would
// compare equal to everything and break the ordering, which is why alignment_finish_scores keeps
// scores finite.
int alignment_compare(const alignment* a, const alignment* b, const carrier* /*c*/) {
  const float d = b->score - a->score;
  return (d > 0) - (d < 0);
}

}  // namespace vorna
