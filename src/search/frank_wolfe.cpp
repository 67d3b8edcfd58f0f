// The Frank-Wolfe refiner of frank_wolfe.hpp. Notation: X = A P B restricted
// to what is needed (row u of X is the weight P puts on the neighbours of
// network-2 vertex v from u's neighbours), the gradient of the edge part is
// 2 X, f(P) = <P, X>. Along P + a (Q - P):
//   F = F(P) + a b + a^2 q,  b = <grad, Q - P>,  q = we (f(Q) - 2 <Q, X> + f(P)),
// so the best step is -b / 2q clipped to [0, 1] when q < 0, else 0 or 1.
#include "search/frank_wolfe.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "align/alignment.hpp"
#include "align/fast_score.hpp"
#include "search/assignment.hpp"
#include "search/construct.hpp"
#include "core/workers.hpp"
#include "graph/graph_pairs.hpp"

namespace vorna {
namespace {

using std::size_t;

struct weighted {
  vn_int c;
  double w;
};

// The fractional map: row u holds its non-zero entries.
using fractional = std::vector<std::vector<weighted>>;

}  // namespace

struct fw_refiner::pair_setup {
  // Distinct neighbours, ascending, no self-loops, as CSR: the constructive
  // index's lists or the set-up's own.
  struct csr {
    const vn_int* start = nullptr;
    const vn_int* adj = nullptr;
    const vn_int* begin(vn_int v) const { return adj + start[static_cast<size_t>(v)]; }
    const vn_int* end(vn_int v) const { return adj + start[static_cast<size_t>(v) + 1]; }
    bool linked(vn_int a, vn_int b) const {
      // Search the shorter list.
      if (end(a) - begin(a) > end(b) - begin(b)) std::swap(a, b);
      return std::binary_search(begin(a), end(a), b);
    }
  };

  const graph& g1;
  const graph& g2;
  const build_control& ctl;
  const fw_options o;
  vn_int n1, n2;
  std::vector<vn_int> own_start1, own_adj1, own_start2, own_adj2;  // without an index
  csr a1, a2;
  bool node = false;
  double we = 1.0, wn = 0.0;  // weights of f and of the similarity
  float alpha = 1.0f;
  std::shared_ptr<const score_index> index;
  std::vector<vn_int> mark;  // for the exact counts
  std::unique_ptr<alignment> record;  // for the scores, with a scoring
  double last_edge = 0.0;             // the edge score of the map key() scored last
  std::unique_ptr<compute_aux_space> space;
  std::unique_ptr<worker_team> team;
  vn_int threads = 1;
  // Per slice of for_rows: a |V2| row of X, zero between rows, and the
  // entries a row made non-zero.
  std::vector<std::vector<double>> row_scratch;
  std::vector<std::vector<vn_int>> row_touched;

  static csr own_csr(const graph& g, std::vector<vn_int>& start, std::vector<vn_int>& adj) {
    const graph_pairs p = graph_pairs_create(g);
    graph_pairs_adjacency(p, start, adj, [](vn_int v, vn_int) { return v; }, [](vn_int, vn_int) {});
    return {start.data(), adj.data()};
  }

  pair_setup(const graph& g1_, const graph& g2_, const build_control& ctl_, const fw_options& o_,
             const construct_index* cx)
      : g1(g1_), g2(g2_), ctl(ctl_), o(o_), n1(g1_.n_vertices), n2(g2_.n_vertices) {
    if (cx) {
      a1 = {cx->adj1_start.data(), cx->adj1.data()};
      a2 = {cx->adj2_start.data(), cx->adj2.data()};
    } else {
      a1 = own_csr(g1, own_start1, own_adj1);
      a2 = own_csr(g2, own_start2, own_adj2);
    }
    index = score_index_create(g1, g2);
    mark.assign(static_cast<size_t>(n2), 0);
    if (o.scoring) {
      record = alignment_calloc(&g1, &g2);
      space = compute_aux_space_malloc(g1, g2, index);
    }
    node = o.scoring && o.scoring->use_node_score && o.scoring->alpha < 1.0f;
    if (node) {
      alpha = o.scoring->alpha;
      we = static_cast<double>(alpha) / (2.0 * std::max<vn_int>(1, g1.n_edges));
      wn = (1.0 - static_cast<double>(alpha)) / std::max<vn_int>(1, n1);
    }
    threads = std::max<vn_int>(1, std::min<vn_int>(ctl.n_threads, std::max<vn_int>(1, n1 / 64)));
    if (threads > 1) {
      vn_int failed = -1;
      team = worker_team_create(threads, &failed);
      if (!team) threads = 1;  // no threads to be had: the same work on this one
    }
    row_scratch.resize(static_cast<size_t>(threads));
    row_touched.resize(static_cast<size_t>(threads));
  }

  // fn(u, scratch) for every row, rows t, t + n, ... on slice t; false when
  // the control expired meanwhile (the rows then are not all done).
  template <class F>
  bool for_rows(F&& fn) {
    std::atomic<bool> expired{false};
    auto slice = [&](vn_int t) {
      std::vector<double>& x = row_scratch[static_cast<size_t>(t)];
      std::vector<vn_int>& touched = row_touched[static_cast<size_t>(t)];
      if (x.empty()) x.assign(static_cast<size_t>(n2), 0.0);
      clear(x, touched);  // a row a failure left half done
      vn_int count = 0;
      for (vn_int u = t; u < n1; u += threads) {
        if (++count % 32 == 0 && (expired.load(std::memory_order_relaxed) || ctl.expired())) {
          expired = true;
          return;
        }
        fn(u, x, touched);
      }
    };
    if (team) {
      worker_team_run(*team, slice);
      worker_team_rethrow(*team);
    } else {
      slice(0);
    }
    return !expired.load() && !ctl.expired();
  }

  // Row u of X into x (touched lists the entries made non-zero).
  void row_x(const fractional& p, vn_int u, std::vector<double>& x, std::vector<vn_int>& touched) const {
    for (const vn_int* w = a1.begin(u); w != a1.end(u); ++w)
      for (const weighted& e : p[static_cast<size_t>(*w)])
        for (const vn_int* l = a2.begin(e.c); l != a2.end(e.c); ++l) {
          double& slot = x[static_cast<size_t>(*l)];
          if (slot == 0.0) touched.push_back(*l);
          slot += e.w;
        }
  }
  static void clear(std::vector<double>& x, std::vector<vn_int>& touched) {
    for (vn_int v : touched) x[static_cast<size_t>(v)] = 0.0;
    touched.clear();
  }

  vn_int deg1(vn_int u) const { return static_cast<vn_int>(a1.end(u) - a1.begin(u)); }
  vn_int deg2(vn_int v) const { return static_cast<vn_int>(a2.end(v) - a2.begin(v)); }
  // The flat part's share of X(u, v): flat * (A J B)(u, v), J = 1 / |V2| everywhere.
  double x_flat(double flat, vn_int u, vn_int v) const {
    return flat * static_cast<double>(deg1(u)) * static_cast<double>(deg2(v)) / static_cast<double>(n2);
  }

  // X(u, v) alone.
  double x_entry(const fractional& p, double flat, vn_int u, vn_int v) const {
    double s = x_flat(flat, u, v);
    for (const vn_int* w = a1.begin(u); w != a1.end(u); ++w)
      for (const weighted& e : p[static_cast<size_t>(*w)])
        if (a2.linked(e.c, v)) s += e.w;
    return s;
  }

  double sim(vn_int u, vn_int v) const { return node ? static_cast<double>(carrier_similarity(*o.scoring, u, v)) : 0.0; }

  // f of a map: twice the distinct network-1 pairs it lays on network-2 pairs.
  double f_map(const std::vector<vn_int>& q) const {
    std::int64_t k = 0;
    for (vn_int u = 0; u < n1; ++u)
      for (const vn_int* w = a1.begin(u); w != a1.end(u); ++w)
        if (a2.linked(q[static_cast<size_t>(u)], q[static_cast<size_t>(*w)])) ++k;
    return static_cast<double>(k);
  }

  // Exact conserved edges of a map and its ranking key.
  vn_int conserved(const permutation& p) {
    vn_int cons = 0, uni = 0;
    score_index_count(*index, p, mark, &cons, &uni);
    return cons;
  }
  // What maps are ranked by: the run's score when a scoring is given, else
  // the conserved edges.
  double key(const permutation& p, vn_int cons) {
    if (!o.scoring) return cons;
    *record->perm = p;
    alignment_compute(*record, *o.scoring, *space);
    last_edge = record->edge_score;
    return record->score;
  }
};

fw_refiner::fw_refiner(const graph& g1, const graph& g2, const build_control& ctl, const fw_options& o,
                       const construct_index* adjacency) {
  if (g1.n_vertices > g2.n_vertices) throw std::invalid_argument("frank_wolfe_refine: network 1 is larger than network 2");
  setup_ = std::make_unique<pair_setup>(g1, g2, ctl, o, adjacency);
}

fw_refiner::~fw_refiner() = default;

fw_result fw_refiner::run(const permutation& start, const candidate_lists* candidates) {
  pair_setup& R = *setup_;
  const fw_options& o = R.o;
  const build_control& ctl = R.ctl;
  const vn_int n1 = R.n1, n2 = R.n2;
  if (start.degree != n2 || static_cast<vn_int>(start.elements.size()) != n2)
    throw std::invalid_argument("frank_wolfe_refine: the start is not a permutation of network 2's vertices");
  if (candidates && candidates->k > 0 && (candidates->n1 != n1 || candidates->n2 != n2))
    throw std::invalid_argument("frank_wolfe_refine: candidate lists of other networks");

  fw_result res;
  const std::vector<vn_int> start_map(start.elements.begin(), start.elements.begin() + n1);
  res.map = permutation_from_map(start_map, n2);
  res.start_conserved = res.conserved = R.conserved(start);
  res.start_score = res.score = R.key(res.map, res.conserved);
  double best_edge = R.last_edge;  // the edge score of res.map, with a scoring
  res.dense = static_cast<std::int64_t>(n1) * n2 <= o.dense_limit;
  if (n1 == 0) return res;

  auto offer = [&](const std::vector<vn_int>& cols) {
    permutation p = permutation_from_map(cols, n2);
    const vn_int cons = R.conserved(p);
    const double k = R.key(p, cons);
    if (k > res.score) {
      res.score = k;
      res.conserved = cons;
      res.map = std::move(p);
      best_edge = R.last_edge;
    }
  };

  // One descent from the map `from`, mixed with a share `mix` of the flat
  // matrix, charging `lam` per induced edge; false when the control expired
  // (or the steps were cut short) before it rounded.
  auto descend = [&](const std::vector<vn_int>& from, double mix, double lam) -> bool {
    // P = the sparse rows plus `flat` times the flat matrix (1 / |V2| everywhere),
    // kept apart so that the rows stay short.
    double flat = mix;
    fractional P(static_cast<size_t>(n1));
    if (mix < 1.0)
      for (vn_int u = 0; u < n1; ++u) P[static_cast<size_t>(u)] = {{from[static_cast<size_t>(u)], 1.0 - mix}};
    double d2_sum = 0.0;
    for (vn_int v = 0; v < n2; ++v) d2_sum += R.deg2(v);
    // Row sums of the similarity, for the flat part's share of <S, P>.
    std::vector<double> sim_rows;
    if (R.node && mix > 0.0) {
      sim_rows.assign(static_cast<size_t>(n1), 0.0);
      for (vn_int u = 0; u < n1; ++u)
        for (vn_int v = 0; v < n2; ++v) sim_rows[static_cast<size_t>(u)] += R.sim(u, v);
    }

    std::vector<float> dense_gain;
    if (res.dense) dense_gain.resize(static_cast<size_t>(n1) * static_cast<size_t>(n2));
    std::vector<std::vector<std::pair<vn_int, float>>> rows;  // restricted: allowed pairs and gains per row
    if (!res.dense) rows.resize(static_cast<size_t>(n1));
    std::vector<double> row_fp(static_cast<size_t>(n1)), row_xq(static_cast<size_t>(n1));
    std::vector<std::int64_t> sp_start;
    std::vector<vn_int> sp_cols;
    std::vector<float> sp_gain;
    auto flatten = [&](auto&& row_of) {
      sp_start.assign(1, 0);
      sp_cols.clear();
      sp_gain.clear();
      for (vn_int u = 0; u < n1; ++u) {
        for (const auto& [c, g] : row_of(u)) {
          sp_cols.push_back(c);
          sp_gain.push_back(g);
        }
        sp_start.push_back(static_cast<std::int64_t>(sp_cols.size()));
      }
    };

    std::vector<double> col(static_cast<size_t>(n2)), y(static_cast<size_t>(n2));
    std::vector<char> in_q(static_cast<size_t>(n2));
    bool stalled = false;
    vn_int steps = 0;
    for (vn_int it = 0; it < o.max_iterations && !ctl.expired(); ++it) {
      // y = B r, r the column sums of P, and r y = g(P), for the induced charge.
      double ry = 0.0;
      if (lam > 0.0) {
        std::fill(col.begin(), col.end(), 0.0);
        std::fill(y.begin(), y.end(), 0.0);
        for (vn_int u = 0; u < n1; ++u)
          for (const weighted& e : P[static_cast<size_t>(u)]) col[static_cast<size_t>(e.c)] += e.w;
        // (The charged descent starts from a map: no flat part to add.)
        for (vn_int v = 0; v < n2; ++v)
          if (col[static_cast<size_t>(v)] != 0.0)
            for (const vn_int* l = R.a2.begin(v); l != R.a2.end(v); ++l) y[static_cast<size_t>(*l)] += col[static_cast<size_t>(v)];
        for (vn_int v = 0; v < n2; ++v) ry += col[static_cast<size_t>(v)] * y[static_cast<size_t>(v)];
      }
      // Gradient, and f(P) row by row.
      const bool ok = R.for_rows([&](vn_int u, std::vector<double>& x, std::vector<vn_int>& touched) {
        R.row_x(P, u, x, touched);
        // Full X(u, v): the sparse part in x plus the flat part's.
        auto xf = [&](vn_int v) { return x[static_cast<size_t>(v)] + R.x_flat(flat, u, v); };
        // Half the edge part of the gradient: X less the induced charge.
        auto xg = [&](vn_int v) { return xf(v) - lam * y[static_cast<size_t>(v)]; };
        double fp = 0.0;
        for (const weighted& e : P[static_cast<size_t>(u)]) fp += e.w * xf(e.c);
        if (flat > 0.0) {
          double row_sum = flat * R.deg1(u) * d2_sum / n2;
          for (vn_int v : touched) row_sum += x[static_cast<size_t>(v)];
          fp += flat / n2 * row_sum;
        }
        row_fp[static_cast<size_t>(u)] = fp;
        if (res.dense) {
          float* row = dense_gain.data() + static_cast<size_t>(u) * static_cast<size_t>(n2);
          if (R.node || flat > 0.0 || lam > 0.0)
            for (vn_int v = 0; v < n2; ++v)
              row[v] = static_cast<float>(R.wn * R.sim(u, v) +
                                          2.0 * R.we * (R.x_flat(flat, u, v) - lam * y[static_cast<size_t>(v)]));
          else
            std::fill(row, row + n2, 0.0f);
          for (vn_int v : touched) row[v] += static_cast<float>(2.0 * R.we * x[static_cast<size_t>(v)]);
        } else {
          auto& r = rows[static_cast<size_t>(u)];
          r.clear();
          // The best gradient pairs, ties by vertex number.
          const auto m = std::min<size_t>(touched.size(), static_cast<size_t>(std::max<vn_int>(0, o.gradient_partners)));
          auto better = [&](vn_int a, vn_int b) {
            const double xa = xg(a), xb = xg(b);
            return xa != xb ? xa > xb : a < b;
          };
          if (m < touched.size()) std::nth_element(touched.begin(), touched.begin() + static_cast<std::ptrdiff_t>(m), touched.end(), better);
          auto add = [&](vn_int v) {
            r.emplace_back(v, static_cast<float>(2.0 * R.we * xg(v) + R.wn * R.sim(u, v)));
          };
          for (size_t i = 0; i < m; ++i) add(touched[i]);
          add(from[static_cast<size_t>(u)]);
          for (const weighted& e : P[static_cast<size_t>(u)]) add(e.c);
          if (candidates && candidates->k > 0) {
            const vn_int* cp = candidates->partners_of(u);
            for (vn_int i = 0; i < candidates->k; ++i)
              if (cp[i] >= 0 && cp[i] < n2) add(cp[i]);
          }
          std::sort(r.begin(), r.end());
          r.erase(std::unique(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.first == b.first; }), r.end());
        }
        R.clear(x, touched);
      });
      if (!ok) break;

      assignment_result q;
      if (res.dense) {
        q = assignment_dense(dense_gain.data(), n1, n2, &ctl);
        res.pairs = static_cast<std::int64_t>(n1) * n2;
      } else {
        flatten([&](vn_int u) -> const auto& { return rows[static_cast<size_t>(u)]; });
        q = assignment_sparse(n1, n2, sp_start, sp_cols, sp_gain, &ctl);
        res.pairs = static_cast<std::int64_t>(sp_cols.size());
      }
      if (!q.complete) break;
      steps = it + 1;
      ++res.iterations;
      offer(q.column);

      // Line search along Q - P.
      double fp = 0.0, sp = 0.0, sq = 0.0;
      for (vn_int u = 0; u < n1; ++u) fp += row_fp[static_cast<size_t>(u)];
      if (!R.for_rows([&](vn_int u, std::vector<double>&, std::vector<vn_int>&) {
            row_xq[static_cast<size_t>(u)] = R.x_entry(P, flat, u, q.column[static_cast<size_t>(u)]);
          }))
        break;
      double xq = 0.0;
      for (vn_int u = 0; u < n1; ++u) xq += row_xq[static_cast<size_t>(u)];
      if (R.node)
        for (vn_int u = 0; u < n1; ++u) {
          for (const weighted& e : P[static_cast<size_t>(u)]) sp += e.w * R.sim(u, e.c);
          if (flat > 0.0) sp += flat / n2 * sim_rows[static_cast<size_t>(u)];
          sq += R.sim(u, q.column[static_cast<size_t>(u)]);
        }
      const double fq = R.f_map(q.column);
      double value = R.we * fp + R.wn * sp;
      double b = 2.0 * R.we * (xq - fp) + R.wn * (sq - sp);
      double qq = R.we * (fq - 2.0 * xq + fp);
      if (lam > 0.0) {
        // g(P + a D) = g(P) + 2 a y (rQ - r) + a^2 (g(Q) - 2 y rQ + g(P)).
        double yq = 0.0, gq = 0.0;
        for (vn_int v : q.column) in_q[static_cast<size_t>(v)] = 1;
        for (vn_int v : q.column) {
          yq += y[static_cast<size_t>(v)];
          for (const vn_int* l = R.a2.begin(v); l != R.a2.end(v); ++l) gq += in_q[static_cast<size_t>(*l)];
        }
        for (vn_int v : q.column) in_q[static_cast<size_t>(v)] = 0;
        value -= R.we * lam * ry;
        b -= 2.0 * R.we * lam * (yq - ry);
        qq -= R.we * lam * (gq - 2.0 * yq + ry);
      }
      double step;
      if (qq < 0.0)
        step = std::clamp(-b / (2.0 * qq), 0.0, 1.0);
      else
        step = b + qq > 0.0 ? 1.0 : 0.0;
      const double gain = step * b + step * step * qq;
      res.relaxed = value + gain;
      res.objective.push_back(value);
      res.predicted.push_back(value + gain);
      if (step <= 0.0 || gain <= o.tolerance * std::max(std::abs(value), 1e-12)) {
        res.relaxed = value;
        stalled = true;
        break;
      }
      for (vn_int u = 0; u < n1; ++u) {
        auto& row = P[static_cast<size_t>(u)];
        const vn_int qc = q.column[static_cast<size_t>(u)];
        bool found = false;
        for (weighted& e : row) {
          e.w *= 1.0 - step;
          if (e.c == qc) e.w += step, found = true;
        }
        if (!found) row.push_back({qc, step});
        std::erase_if(row, [](const weighted& e) { return e.w <= 0.0; });
      }
      flat *= 1.0 - step;
    }
    if (ctl.expired() || (!stalled && steps < o.max_iterations)) return false;

    // Round: the map that keeps the most of P, over P's pairs and the start's.
    flatten([&](vn_int u) {
      std::vector<std::pair<vn_int, float>> r;
      for (const weighted& e : P[static_cast<size_t>(u)]) r.emplace_back(e.c, static_cast<float>(e.w));
      r.emplace_back(from[static_cast<size_t>(u)], 0.0f);
      return r;
    });
    const assignment_result rounded = assignment_sparse(n1, n2, sp_start, sp_cols, sp_gain, &ctl);
    if (!rounded.complete) return false;
    offer(rounded.column);
    return true;
  };

  // First by conserved edges, which finds the structure; then, with an S3 or
  // ICS scoring, again from the best map with the induced charge: S3 =
  // C / (|E1| + I - C) beats the map's s exactly where (1 + s) C - s I grows,
  // a charge of s / (1 + s) per induced edge against each conserved one (ICS
  // = C / I: s). The charge alone, from a poor start, measured worse on the
  // yeast pairs; after the first descent it only adds.
  bool done = descend(start_map, std::clamp(o.flat_share, 0.0, 1.0), 0.0);
  res.first_descent_steps = res.iterations;
  if (done && o.scoring && o.induced) {
    const double s = best_edge;
    double lam = 0.0;
    if (o.scoring->measure == edge_measure::s3) lam = s / (1.0 + s);
    if (o.scoring->measure == edge_measure::ics) lam = s;
    if (lam > 0.0) {
      res.induced_charge = lam;
      const std::vector<vn_int> best(res.map.elements.begin(), res.map.elements.begin() + n1);
      done = descend(best, 0.0, lam);
    }
  }
  res.interrupted = !done;
  return res;
}

fw_result frank_wolfe_run(const graph& g1, const graph& g2, const permutation& start, const build_control& ctl,
                          const fw_options& o, const candidate_lists* candidates) {
  fw_refiner refiner(g1, g2, ctl, o);
  return refiner.run(start, candidates);
}

permutation frank_wolfe_refine(const graph& g1, const graph& g2, const permutation& start, const build_control& ctl,
                               const fw_options& o, const candidate_lists* candidates) {
  return frank_wolfe_run(g1, g2, start, ctl, o, candidates).map;
}

}  // namespace vorna
