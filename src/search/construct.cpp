// Seed-and-extend constructive starts; see construct.hpp.
#include "search/construct.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cmath>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/workers.hpp"
#include "graph/graph_pairs.hpp"

namespace vorna {
namespace {

// Distinct neighbours without self-loops, as CSR.
void build_adjacency(const graph& g, std::vector<vn_int>& start, std::vector<vn_int>& adj) {
  graph_pairs_adjacency(graph_pairs_create(g), start, adj, [](vn_int y, vn_int) { return y; }, [](vn_int, vn_int) {});
}

// Core numbers by repeated removal of a minimum-degree vertex (bucket queue, O(V + E)).
std::vector<vn_int> core_numbers(const std::vector<vn_int>& start, const std::vector<vn_int>& adj) {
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
  for (auto& b : bin) {
    const vn_int count = b;
    b = first;
    first += count;
  }
  for (std::size_t v = 0; v < n; ++v) {
    pos[v] = bin[static_cast<std::size_t>(deg[v])]++;
    vert[static_cast<std::size_t>(pos[v])] = static_cast<vn_int>(v);
  }
  for (std::size_t d = bin.size() - 1; d > 0; --d) bin[d] = bin[d - 1];
  if (!bin.empty()) bin[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = static_cast<std::size_t>(vert[i]);
    for (vn_int k = start[v]; k < start[v + 1]; ++k) {
      const auto u = static_cast<std::size_t>(adj[static_cast<std::size_t>(k)]);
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
        ++bin[du];
        --deg[u];
      }
    }
  }
  return deg;
}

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
  std::sort(order.begin(), order.end(), [&](vn_int a, vn_int b) {
    const auto sa = static_cast<std::size_t>(a), sb = static_cast<std::size_t>(b);
    // Degree first: a few noise edges can lift many vertices into a higher
    // core, but they change a hub's degree rank little.
    const vn_int da = start[sa + 1] - start[sa], db = start[sb + 1] - start[sb];
    if (da != db) return da > db;
    if (core[sa] != core[sb]) return core[sa] > core[sb];
    if (nbr_deg[sa] != nbr_deg[sb]) return nbr_deg[sa] > nbr_deg[sb];
    return a < b;
  });
}

// Neighbour-degree histograms; `degree_of` gives the degree to bin for each
// vertex (network 1 uses its rank-matched degrees).
std::vector<std::uint16_t> neighbour_histograms(const std::vector<vn_int>& start, const std::vector<vn_int>& adj,
                                                const std::vector<float>& degree_of) {
  const std::size_t n = start.size() - 1;
  std::vector<std::uint16_t> hist(n * static_cast<std::size_t>(construct_bins), 0);
  for (std::size_t v = 0; v < n; ++v)
    for (vn_int k = start[v]; k < start[v + 1]; ++k) {
      const auto d = static_cast<std::uint32_t>(std::max(1.0f, degree_of[static_cast<std::size_t>(adj[static_cast<std::size_t>(k)])]));
      const int bin = std::min<int>(construct_bins - 1, std::bit_width(d) - 1);
      std::uint16_t& h = hist[v * static_cast<std::size_t>(construct_bins) + static_cast<std::size_t>(bin)];
      if (h < UINT16_MAX) ++h;
    }
  return hist;
}

// Network-2 vertices looked at for the first anchor (the most distinctive),
// and on each side of a degree for a vertex without candidates along edges.
constexpr vn_int kAnchorCandidates = 64;
constexpr vn_int kWindow = 32;
// Neighbour lists longer than this are not scanned whole for candidates; a
// slice this long is offered instead when nothing else is.
constexpr vn_int kHubScan = 4096;
constexpr vn_int kHubSlice = 256;
// Weight of the neighbour-degree histograms in the signature distance.
constexpr double kHistWeight = 1.0;
// Seeding a component: this many network-1 vertices (the first component
// only; later ones start at their most distinctive vertex), each with this
// many best-matching network-2 vertices, each pair extended this far.
constexpr vn_int kProbeVertices = 4;
constexpr vn_int kProbeImages = 8;
constexpr vn_int kProbeSize = 256;
// Lookahead between equally voted candidates: at most this many decisions
// per start, among this many candidates whose signature distance is within
// the margin of the closest (far worse signatures are rarely right, and a
// short trial is noisy), each tried this far.
constexpr vn_int kLookaheadDecisions = 1024;
constexpr vn_int kLookaheadCandidates = 4;
constexpr vn_int kLookaheadSteps = 128;
constexpr double kLookaheadMargin = 0.4;
// Trials stop once they have looked at this many neighbour entries plus this
// many times what the extension itself looked at (and the networks' size), so
// that they cost a bounded share of the build.
constexpr std::int64_t kLookaheadWork = std::int64_t{1} << 22;
constexpr std::int64_t kLookaheadFactor = 8;

// The map under construction and its bookkeeping. Every assignment is logged
// so that a trial extension (a probe) can be taken back exactly.
class extender {
 public:
  extender(const construct_index& x, const carrier& c, rng& r, const construct_options& o,
           const build_control* ctl = nullptr)
      : x_(x), r_(r), o_(o), ctl_(ctl ? ctl : o.control),
        use_sim_(c.use_node_score != 0 && c.alpha < 1.0f), measure_(c.measure),
        alpha_(static_cast<double>(c.alpha)), c_(c),
        map1_(static_cast<std::size_t>(x.n1), -1),
        cnt1_(static_cast<std::size_t>(x.n1), 0),
        used2_(static_cast<std::size_t>(x.n2), 0),
        cnt2_(static_cast<std::size_t>(x.n2), 0),
        votes_(static_cast<std::size_t>(x.n2), 0),
        rotation_(static_cast<std::size_t>(x.n2), 0),
        entries_(static_cast<std::int64_t>(x.adj1.size() + x.adj2.size())) {}

  // Takes the pairs of a partial map (image -1: unmapped) as if the
  // extension had chosen them, in vertex order, so that build() completes it.
  void preload(const std::vector<vn_int>& partial) {
    for (vn_int u = 0; u < x_.n1; ++u) {
      const vn_int v = partial[static_cast<std::size_t>(u)];
      if (v < 0) continue;
      const auto vs = x_.adj2.begin() + x_.adj2_start[static_cast<std::size_t>(v)];
      const auto ve = x_.adj2.begin() + x_.adj2_start[static_cast<std::size_t>(v) + 1];
      vn_int votes = 0;
      for (vn_int k = x_.adj1_start[static_cast<std::size_t>(u)]; k < x_.adj1_start[static_cast<std::size_t>(u) + 1]; ++k) {
        const vn_int w = map1_[static_cast<std::size_t>(x_.adj1[static_cast<std::size_t>(k)])];
        if (w >= 0 && std::binary_search(vs, ve, w)) ++votes;
      }
      assign(u, v, votes);
    }
    seeded_ = mapped_ > 0;
  }

  permutation build() {
    bool first = !seeded_;
    std::size_t next_seed = 0;
    while (mapped_ < x_.n1) {
      grow(x_.n1);
      if (mapped_ == x_.n1) break;
      if (expired()) {
        // Out of time: the rest in order onto the free vertices.
        vn_int v = 0;
        for (vn_int u = 0; u < x_.n1; ++u) {
          if (map1_[static_cast<std::size_t>(u)] >= 0) continue;
          while (used2_[static_cast<std::size_t>(v)]) ++v;
          map1_[static_cast<std::size_t>(u)] = v;
          used2_[static_cast<std::size_t>(v)] = 1;
        }
        break;
      }
      // Nothing unmapped touches the map: seed the next component.
      std::vector<std::pair<vn_int, vn_int>> pairs;
      if (first) {
        for (vn_int i = 0; i < std::min(x_.n1, kProbeVertices); ++i) {
          const vn_int u = x_.order1[static_cast<std::size_t>(i)];
          for (const vn_int v : anchor_candidates(u)) pairs.emplace_back(u, v);
        }
      } else {
        while (map1_[static_cast<std::size_t>(x_.order1[next_seed])] >= 0) ++next_seed;
        const vn_int u = x_.order1[next_seed];
        for (const vn_int v : window_candidates(u, deg1(u) > 0 ? kProbeImages : 1)) pairs.emplace_back(u, v);
      }
      const std::size_t pick = first ? static_cast<std::size_t>(o_.anchor_rank) % pairs.size() : 0;
      const auto [u, v] = pairs.size() > 1 ? ranked_by_probe(pairs)[pick] : pairs.front();
      assign(u, v, 0);
      first = false;
    }
    return result();
  }

  // The map as a start: the unused network-2 vertices in increasing order.
  permutation result() const { return permutation_from_map(map1_, x_.n2); }

 private:
  struct entry {
    vn_int count, degree, u;
    bool operator<(const entry& b) const {
      if (count != b.count) return count < b.count;
      if (degree != b.degree) return degree < b.degree;
      return u > b.u;  // lower numbers first
    }
  };

  // Lexicographic ranking of a candidate image: more edge/node gain, fewer
  // network-2 edges to the map that no network-1 edge meets (they only grow
  // the union), closer signature, then a tie-break.
  struct rank {
    double gain = 0.0;
    vn_int extra = 0;
    double distance = 0.0;
  };
  static int compare(const rank& a, const rank& b) {
    if (a.gain != b.gain) return a.gain > b.gain ? 1 : -1;
    if (a.extra != b.extra) return a.extra < b.extra ? 1 : -1;
    if (a.distance != b.distance) return a.distance < b.distance ? 1 : -1;
    return 0;
  }

  vn_int deg1(vn_int u) const {
    return x_.adj1_start[static_cast<std::size_t>(u) + 1] - x_.adj1_start[static_cast<std::size_t>(u)];
  }
  vn_int deg2(vn_int v) const {
    return x_.adj2_start[static_cast<std::size_t>(v) + 1] - x_.adj2_start[static_cast<std::size_t>(v)];
  }

  // Signature distance: log-scale differences of degree and core number
  // (network 1's rank-matched to network 2's), and the share of neighbours
  // whose degrees fall in different bins.
  double distance(vn_int u, vn_int v) const {
    const auto su = static_cast<std::size_t>(u), sv = static_cast<std::size_t>(v);
    const std::uint16_t* hu = &x_.hist1[su * static_cast<std::size_t>(construct_bins)];
    const std::uint16_t* hv = &x_.hist2[sv * static_cast<std::size_t>(construct_bins)];
    int apart = 0;
    for (int b = 0; b < construct_bins; ++b) apart += std::abs(static_cast<int>(hu[b]) - static_cast<int>(hv[b]));
    return std::abs(static_cast<double>(x_.log_degree1[su]) - static_cast<double>(x_.log_degree2[sv])) +
           std::abs(static_cast<double>(x_.log_core1[su]) - static_cast<double>(x_.log_core2[sv])) +
           kHistWeight * apart / std::max(1, deg1(u) + deg2(v));
  }

  double node_term(vn_int u, vn_int v) const {
    return use_sim_ ? (1.0 - alpha_) * static_cast<double>(carrier_similarity(c_, u, v)) : 0.0;
  }

  void assign(vn_int u, vn_int v, vn_int votes) {
    map1_[static_cast<std::size_t>(u)] = v;
    used2_[static_cast<std::size_t>(v)] = 1;
    if (free2_built_) free2_.erase({deg2(v), v});
    ++mapped_;
    const vn_int mapped_nbrs = cnt1_[static_cast<std::size_t>(u)], used_nbrs = cnt2_[static_cast<std::size_t>(v)];
    conserved_ += votes;
    e1_mapped_ += mapped_nbrs;
    induced_ += used_nbrs;
    node_sum_ += node_term(u, v);
    log_.push_back({u, v, votes, mapped_nbrs, used_nbrs});
    for (vn_int k = x_.adj1_start[static_cast<std::size_t>(u)]; k < x_.adj1_start[static_cast<std::size_t>(u) + 1]; ++k) {
      const vn_int z = x_.adj1[static_cast<std::size_t>(k)];
      if (map1_[static_cast<std::size_t>(z)] >= 0) continue;
      const vn_int count = ++cnt1_[static_cast<std::size_t>(z)];
      heap_.push_back({count, deg1(z), z});
      std::push_heap(heap_.begin(), heap_.end());
    }
    for (vn_int k = x_.adj2_start[static_cast<std::size_t>(v)]; k < x_.adj2_start[static_cast<std::size_t>(v) + 1]; ++k)
      ++cnt2_[static_cast<std::size_t>(x_.adj2[static_cast<std::size_t>(k)])];
  }

  // Takes back the assignments after the first `mark` in reverse order, which
  // restores every count exactly. Queue entries pushed since are stale then
  // (their counts are too high); `clear` empties the queue, for callers that
  // had no live entries before.
  void undo(std::size_t mark, bool clear = true) {
    while (log_.size() > mark) {
      const logged a = log_.back();
      log_.pop_back();
      map1_[static_cast<std::size_t>(a.u)] = -1;
      used2_[static_cast<std::size_t>(a.v)] = 0;
      if (free2_built_) free2_.emplace(deg2(a.v), a.v);
      --mapped_;
      conserved_ -= a.votes;
      e1_mapped_ -= a.mapped_nbrs;
      induced_ -= a.used_nbrs;
      for (vn_int k = x_.adj1_start[static_cast<std::size_t>(a.u)]; k < x_.adj1_start[static_cast<std::size_t>(a.u) + 1]; ++k) {
        const vn_int z = x_.adj1[static_cast<std::size_t>(k)];
        if (map1_[static_cast<std::size_t>(z)] < 0) --cnt1_[static_cast<std::size_t>(z)];
      }
      for (vn_int k = x_.adj2_start[static_cast<std::size_t>(a.v)]; k < x_.adj2_start[static_cast<std::size_t>(a.v) + 1]; ++k)
        --cnt2_[static_cast<std::size_t>(x_.adj2[static_cast<std::size_t>(k)])];
    }
    if (clear) heap_.clear();
  }

  // Extends the map by up to `steps` vertices, the unmapped network-1 vertex
  // with the most mapped neighbours first (the higher degree on ties); stops
  // early when no unmapped vertex touches the map.
  void grow(vn_int steps) {
    for (vn_int done = 0; done < steps; ++done) {
      // A step costs at most a few milliseconds even on hubs.
      if (!probing_ && (done & 15) == 15 && expired()) return;
      vn_int u = -1;
      while (!heap_.empty() && u < 0) {
        std::pop_heap(heap_.begin(), heap_.end());
        const entry e = heap_.back();
        heap_.pop_back();
        // A trial logs every entry it pops: one that is stale only because
        // the trial raised a count is live again once the trial is undone.
        if (pop_log_) pop_log_->push_back(e);
        if (map1_[static_cast<std::size_t>(e.u)] < 0 && e.count == cnt1_[static_cast<std::size_t>(e.u)]) u = e.u;
      }
      if (u < 0) return;
      extend_one(u);
    }
  }

  // A wrong seed misleads the whole extension, and signatures alone often
  // cannot tell hubs apart under noise; so each candidate pair is extended a
  // little way, taken back, and the pairs ranked by what that trial gained.
  std::vector<std::pair<vn_int, vn_int>> ranked_by_probe(const std::vector<std::pair<vn_int, vn_int>>& pairs) {
    std::vector<std::pair<double, std::size_t>> scores;
    const std::size_t mark = log_.size();
    probing_ = true;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const double node_before = node_sum_;
      assign(pairs[i].first, pairs[i].second, 0);
      grow(kProbeSize - 1);
      scores.emplace_back(objective(), i);
      undo(mark);
      node_sum_ = node_before;  // exact, where subtracting again could round
    }
    probing_ = false;
    std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::pair<vn_int, vn_int>> out;
    for (const auto& sc : scores) out.push_back(pairs[sc.second]);
    return out;
  }

  // Maps u to the free network-2 vertex conserving the most edges to u's
  // mapped neighbours: the votes count, for each free neighbour of their
  // images, how many of them it is adjacent to. Equal candidates are chosen
  // among uniformly (reservoir) or by number.
  void extend_one(vn_int u) {
    const vn_int mapped = collect_votes(u);
    choice best = rank_candidates(u, mapped);
    if (best.v < 0) {
      assign(u, window_candidates(u, 1).front(), 0);
      return;
    }
    decide_by_trials(u, best);
    assign(u, best.v, best.votes);
  }

  // Votes of the free network-2 vertices for u (in votes_, the voted ones in
  // touched_); returns how many of u's neighbours are mapped.
  vn_int collect_votes(vn_int u) {
    images_.clear();
    for (vn_int k = x_.adj1_start[static_cast<std::size_t>(u)]; k < x_.adj1_start[static_cast<std::size_t>(u) + 1]; ++k) {
      const vn_int w = map1_[static_cast<std::size_t>(x_.adj1[static_cast<std::size_t>(k)])];
      if (w >= 0) images_.push_back(w);
    }
    const auto mapped = static_cast<vn_int>(images_.size());
    // Smallest images first; a huge one (a hub of a star-like network) is
    // not scanned whole for every neighbour, which would be quadratic: it
    // only confirms the candidates already found (binary search in their
    // sorted neighbour lists), or, when it is the first, offers the next
    // slice of its list.
    std::sort(images_.begin(), images_.end(), [&](vn_int a, vn_int b) { return deg2(a) < deg2(b) || (deg2(a) == deg2(b) && a < b); });
    for (const vn_int w : images_) {
      const auto sw = static_cast<std::size_t>(w);
      const vn_int first = x_.adj2_start[sw], degree = deg2(w);
      if (degree <= kHubScan) {
        for (vn_int q = first; q < first + degree; ++q) vote(x_.adj2[static_cast<std::size_t>(q)]);
      } else if (!touched_.empty()) {
        (probing_ ? trial_work_ : base_work_) += static_cast<std::int64_t>(touched_.size());
        for (const vn_int y : touched_) {
          const auto ys = x_.adj2.begin() + x_.adj2_start[static_cast<std::size_t>(y)];
          const auto ye = x_.adj2.begin() + x_.adj2_start[static_cast<std::size_t>(y) + 1];
          if (std::binary_search(ys, ye, w)) ++votes_[static_cast<std::size_t>(y)];
        }
      } else {
        // At least a slice, and on until a free vertex is found: the
        // rotation passes each used entry once per round of the list.
        vn_int& at = rotation_[sw];
        vn_int i = 0;
        for (; i < degree && (i < kHubSlice || touched_.empty()); ++i)
          vote(x_.adj2[static_cast<std::size_t>(first + (at + i) % degree)]);
        at = (at + i) % degree;
      }
    }
    return mapped;
  }

  struct choice {
    vn_int v = -1, votes = 0;
    rank r;
  };

  // The best voted candidate (v -1: none was voted for), and the short list
  // of the best few in top_; clears the votes.
  choice rank_candidates(vn_int u, vn_int mapped) {
    choice best;
    vn_int ties = 0;
    top_.clear();
    for (const vn_int y : touched_) {
      const vn_int votes = votes_[static_cast<std::size_t>(y)];
      votes_[static_cast<std::size_t>(y)] = 0;
      rank rk;
      rk.gain = use_sim_ ? alpha_ * votes / std::max<vn_int>(1, mapped) + node_term(u, y) : votes;
      rk.extra = cnt2_[static_cast<std::size_t>(y)] - votes;
      // Only a candidate that can still make the short list needs its
      // signature (the costly part on hubs' long neighbour lists).
      if (static_cast<vn_int>(top_.size()) == kLookaheadCandidates) {
        const rank& last = top_.back().r;
        if (rk.gain < last.gain || (rk.gain == last.gain && rk.extra > last.extra)) continue;
      }
      rk.distance = distance(u, y);
      if (o_.noise > 0.0) rk.distance *= 1.0 + o_.noise * (static_cast<double>(r_.draw()) / 2147483648.0);
      const int cmp = best.v < 0 ? 1 : compare(rk, best.r);
      if (cmp == 0) ++ties;
      if (cmp > 0 || (cmp == 0 && (o_.random_ties ? random_range(r_, ties) == 0 : y < best.v))) {
        if (cmp > 0) ties = 1;
        best = {y, votes, rk};
      }
      keep_top({rk, y, votes});
    }
    touched_.clear();
    return best;
  }

  // Candidates equal in votes and extra edges differ only in signature,
  // which noise blurs (in a dense core every hub is adjacent to every
  // mapped hub): let a short trial extension of each decide, a limited
  // number of times per start. Changes `best` to the winner of the trials.
  void decide_by_trials(vn_int u, choice& best) {
    std::size_t equal = 0;
    while (equal < top_.size() && top_[equal].r.gain == best.r.gain && top_[equal].r.extra == best.r.extra &&
           top_[equal].r.distance <= top_.front().r.distance + kLookaheadMargin)
      ++equal;
    // Candidates with identical signatures (leaves of one hub, twins) are
    // as good as each other for all a trial can tell.
    const bool alike = equal >= 2 && top_[equal - 1].r.distance == top_.front().r.distance;
    const bool affordable = trial_work_ < kLookaheadWork + kLookaheadFactor * (base_work_ + entries_);
    if (!o_.lookahead || equal < 2 || alike || lookahead_left_ <= 0 || probing_ || !affordable) return;
    --lookahead_left_;
    const std::size_t mark = log_.size();
    const double node_before = node_sum_;
    const std::vector<candidate> tried(top_.begin(), top_.begin() + static_cast<std::ptrdiff_t>(equal));
    double best_score = -1.0;
    probing_ = true;
    std::vector<entry> popped;
    for (const candidate& t : tried) {
      assign(u, t.v, t.votes);
      popped.clear();
      pop_log_ = &popped;
      grow(kLookaheadSteps);
      pop_log_ = nullptr;
      const double score = objective();
      if (score > best_score) {
        best_score = score;
        best.v = t.v;
        best.votes = t.votes;
      }
      // Entries the trial pushed are stale once its counts are taken back;
      // the ones it popped go back.
      undo(mark, false);
      for (const entry& e : popped) {
        heap_.push_back(e);
        std::push_heap(heap_.begin(), heap_.end());
      }
      node_sum_ = node_before;
    }
    probing_ = false;
  }

  void vote(vn_int y) {
    ++(probing_ ? trial_work_ : base_work_);
    if (used2_[static_cast<std::size_t>(y)]) return;
    if (votes_[static_cast<std::size_t>(y)]++ == 0) touched_.push_back(y);
  }

  struct candidate {
    rank r;
    vn_int v, votes;
  };
  // The kLookaheadCandidates best candidates in rank order (ties by number).
  void keep_top(const candidate& c) {
    auto better = [](const candidate& a, const candidate& b) {
      const int cmp = compare(a.r, b.r);
      return cmp > 0 || (cmp == 0 && a.v < b.v);
    };
    if (static_cast<vn_int>(top_.size()) == kLookaheadCandidates && !better(c, top_.back())) return;
    if (static_cast<vn_int>(top_.size()) == kLookaheadCandidates) top_.pop_back();
    top_.insert(std::upper_bound(top_.begin(), top_.end(), c, better), c);
  }

  // Ranked candidates of u among all network-2 vertices: the most
  // distinctive ones, best signature match (and similarity) first.
  std::vector<vn_int> anchor_candidates(vn_int u) const {
    std::vector<std::pair<rank, vn_int>> ranked;
    const vn_int limit = std::min(kAnchorCandidates, x_.n2);
    for (vn_int i = 0; i < limit; ++i) {
      const vn_int v = x_.order2[static_cast<std::size_t>(i)];
      rank rk;
      rk.gain = node_term(u, v);
      rk.distance = distance(u, v);
      ranked.emplace_back(rk, v);
    }
    return best_of(ranked, kProbeImages);
  }

  // Ranked candidates of u among the free vertices nearest to u's degree:
  // similarity first, then those touching the map least, then the closest
  // signature.
  std::vector<vn_int> window_candidates(vn_int u, vn_int count) {
    if (!free2_built_) {
      for (vn_int v = 0; v < x_.n2; ++v)
        if (!used2_[static_cast<std::size_t>(v)]) free2_.emplace(deg2(v), v);
      free2_built_ = true;
    }
    std::vector<std::pair<rank, vn_int>> ranked;
    auto consider = [&](vn_int v) {
      rank rk;
      rk.gain = node_term(u, v);
      rk.extra = cnt2_[static_cast<std::size_t>(v)];
      rk.distance = distance(u, v);
      ranked.emplace_back(rk, v);
    };
    const auto mid = free2_.lower_bound({static_cast<vn_int>(std::lround(x_.degree1_as2[static_cast<std::size_t>(u)])), -1});
    auto up = mid;
    for (vn_int i = 0; i < kWindow && up != free2_.end(); ++i, ++up) consider(up->second);
    auto down = mid;
    for (vn_int i = 0; i < kWindow && down != free2_.begin(); ++i) consider((--down)->second);
    return best_of(ranked, count);
  }

  static std::vector<vn_int> best_of(std::vector<std::pair<rank, vn_int>>& ranked, vn_int count) {
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return compare(a.first, b.first) > 0; });
    std::vector<vn_int> out;
    for (std::size_t i = 0; i < ranked.size() && static_cast<vn_int>(out.size()) < count; ++i)
      out.push_back(ranked[i].second);
    return out;
  }

  struct logged {
    vn_int u, v, votes, mapped_nbrs, used_nbrs;
  };

  // The run's measure on the map so far (network-1 edges between mapped
  // vertices, network-2 edges between used ones), mixed with the mean node
  // term: what a trial extension is judged by. Counting conserved edges
  // alone would favour images of high degree, whose many neighbours make
  // later votes easy while the union grows.
  double objective() const {
    const auto c = static_cast<double>(conserved_);
    // The union of the partial map is its mapped network-1 edges plus the
    // network-2 edges among used vertices, less the conserved ones.
    const double denominator = static_cast<double>(
        edge_measure_denominator(measure_, e1_mapped_, conserved_, e1_mapped_ + induced_ - conserved_));
    const double edge = denominator > 0.0 ? c / denominator : 0.0;
    if (!use_sim_) return edge;
    return alpha_ * edge + node_sum_ / std::max<vn_int>(1, mapped_);
  }

  bool expired() {
    if (!ctl_ || expired_) return expired_;
    expired_ = ctl_->expired();
    return expired_;
  }

  const construct_index& x_;
  rng& r_;
  const construct_options& o_;
  const build_control* ctl_;
  bool expired_ = false;
  bool seeded_ = false;  // build() starts from a preloaded partial map
  bool use_sim_;
  edge_measure measure_;
  double alpha_;
  const carrier& c_;
  std::vector<vn_int> map1_, cnt1_;       // image (-1: unmapped); mapped neighbours
  std::vector<std::uint8_t> used2_;
  std::vector<vn_int> cnt2_, votes_, touched_;  // used neighbours; scratch of extend_one
  std::vector<entry> heap_;               // lazy: stale entries are skipped when popped
  std::vector<logged> log_;
  std::vector<candidate> top_;
  std::vector<vn_int> images_;            // scratch of extend_one
  std::vector<vn_int> rotation_;          // where the next slice of a huge neighbour list starts
  std::vector<entry>* pop_log_ = nullptr;  // entries popped during a lookahead trial
  vn_int lookahead_left_ = kLookaheadDecisions;
  // Neighbour entries looked at by the extension itself and by trials.
  std::int64_t base_work_ = 0, trial_work_ = 0;
  std::int64_t entries_;  // adjacency entries of both networks
  bool probing_ = false;  // inside a trial extension: no nested trials
  vn_int mapped_ = 0;
  std::int64_t conserved_ = 0, e1_mapped_ = 0, induced_ = 0;
  double node_sum_ = 0.0;
  // (degree, vertex) of the unused network-2 vertices, built when first
  // needed: on well-connected networks the extension seldom needs it.
  std::set<std::pair<vn_int, vn_int>> free2_;
  bool free2_built_ = false;
};

// Distance noise of the diverse starts after the first. Enough to change
// near-ties, little enough to keep their quality: on a noisier pair (the
// 10,000-vertex benchmark with 15% of network 1's edges removed), anchors
// other than the best-ranked gave starts of no use, so the starts differ by
// this noise alone.
constexpr double kStartNoise = 0.05;

}  // namespace

std::uint32_t construct_start_seed(std::uint32_t seed, vn_int k) {
  // SplitMix-style mixing so that neighbouring (seed, k) give unrelated streams.
  std::uint64_t z = (static_cast<std::uint64_t>(seed) << 32) + static_cast<std::uint64_t>(k) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::uint32_t>(z ^ (z >> 31));
}


std::shared_ptr<const construct_index> construct_index_create(const graph& g1, const graph& g2) {
  auto x = std::make_shared<construct_index>();
  x->n1 = g1.n_vertices;
  x->n2 = g2.n_vertices;
  build_adjacency(g1, x->adj1_start, x->adj1);
  build_adjacency(g2, x->adj2_start, x->adj2);
  build_signatures(x->adj1_start, x->adj1, x->core1, x->nbr_deg1, x->order1);
  build_signatures(x->adj2_start, x->adj2, x->core2, x->nbr_deg2, x->order2);
  auto degrees = [](const std::vector<vn_int>& start) {
    std::vector<vn_int> d(start.size() - 1);
    for (std::size_t v = 0; v + 1 < start.size(); ++v) d[v] = start[v + 1] - start[v];
    return d;
  };
  const std::vector<vn_int> deg1 = degrees(x->adj1_start), deg2 = degrees(x->adj2_start);
  x->degree1_as2 = rank_matched<float>(deg1, deg2);
  x->core1_as2 = rank_matched<float>(x->core1, x->core2);
  auto logs = [](auto const& values) {
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = static_cast<float>(std::log1p(static_cast<double>(values[i])));
    return out;
  };
  x->log_degree1 = logs(x->degree1_as2);
  x->log_core1 = logs(x->core1_as2);
  x->log_degree2 = logs(deg2);
  x->log_core2 = logs(x->core2);
  x->hist1 = neighbour_histograms(x->adj1_start, x->adj1, x->degree1_as2);
  x->hist2 = neighbour_histograms(x->adj2_start, x->adj2, std::vector<float>(deg2.begin(), deg2.end()));
  return x;
}

permutation construct_seed_extend(const construct_index& x, const carrier& c, rng& r, const construct_options& o) {
  if (x.n1 > x.n2) throw std::invalid_argument("construct_seed_extend: network 1 has more vertices than network 2");
  if (o.anchor_rank < 0) throw std::invalid_argument("construct_seed_extend: negative anchor rank");
  extender e(x, c, r, o);
  return e.build();
}

permutation construct_complete(const construct_index& x, const carrier& c, rng& r, const std::vector<vn_int>& partial,
                               const build_control& ctl, const construct_options& o) {
  if (x.n1 > x.n2) throw std::invalid_argument("construct_complete: network 1 has more vertices than network 2");
  if (static_cast<vn_int>(partial.size()) != x.n1) throw std::invalid_argument("construct_complete: partial map of the wrong size");
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(x.n2), 0);
  for (const vn_int v : partial) {
    if (v < 0) continue;
    if (v >= x.n2 || seen[static_cast<std::size_t>(v)]) throw std::invalid_argument("construct_complete: partial map is not one-to-one");
    seen[static_cast<std::size_t>(v)] = 1;
  }
  extender e(x, c, r, o, &ctl);
  e.preload(partial);
  return e.build();
}

permutation construct_seed_extend(const graph& g1, const graph& g2, const carrier& c, rng& r,
                                  const construct_options& o) {
  return construct_seed_extend(*construct_index_create(g1, g2), c, r, o);
}

std::vector<permutation> construct_seed_extend_starts(const construct_index& x, const carrier& c, std::uint32_t seed,
                                                      vn_int count, vn_int n_threads, const construct_options& base) {
  std::vector<permutation> out(static_cast<std::size_t>(std::max<vn_int>(0, count)));
  if (out.empty()) return out;
  const vn_int n = std::max<vn_int>(1, std::min<vn_int>(n_threads, count));
  auto build = [&](vn_int t) {
    for (vn_int k = t; k < count; k += n) {
      rng r(construct_start_seed(seed, k));
      construct_options o = base;
      o.noise = k == 0 ? base.noise : std::max(base.noise, kStartNoise);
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
  worker_team_rethrow(*team);
  return out;
}

}  // namespace vorna
