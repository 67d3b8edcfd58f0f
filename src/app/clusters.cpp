// Cluster tables of a multiple alignment: their file and their measures; see
// clusters.hpp.
#include "app/clusters.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "align/alignment_io.hpp"
#include "graph/graph_pairs.hpp"
#include "core/files.hpp"
#include "core/input_stream.hpp"
#include "core/line_reader.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

// Builds, writes, reads, refines and measures clusters that join vertices of k networks. A
// cluster_table is the shared form: one row per cluster with k entries, each a vertex number of
// that column's network or -1, stored row after row in `members`. cluster_index inverts it to find
// a vertex's cluster, and simple_adjacency supplies the edges to count. Both cluster_measures_of
// and clusters_split_unsupported rely on cluster_measures_with for the pairwise counts. The order
// of the networks must be the same in every call, because columns carry only positions.
std::string field_of(const std::string& name) { return name == "-" ? std::string("\"-\"") : alignment_quoted_name(name); }

// A field as written: quoted names lose their quotes and escapes.
std::string unquoted(std::string_view f) {
  // A field without both quotes is taken literally, backslashes included.
  if (f.size() < 2 || f.front() != '"' || f.back() != '"') return std::string(f);
  std::string out;
  for (std::size_t k = 1; k + 1 < f.size(); ++k) {
    char ch = f[k];
    // A backslash starts an escape only if a character remains before the closing quote. In the
    // four characters "a\" the backslash is the last one inside, so it is kept as it is.
    if (ch == '\\' && k + 2 < f.size()) ch = alignment_unescape(f[++k]);
    out += ch;
  }
  return out;
}

// Distinct neighbours without self-loops, sorted, per vertex.
struct simple_adjacency {
  // The neighbours of v are adj[start[v]] up to, but not including, adj[start[v + 1]].
  std::vector<vn_int> start, adj;
  vn_int edges = 0;
  explicit simple_adjacency(const graph& g) {
    graph_pairs_adjacency(
        graph_pairs_create(g), start, adj, [](vn_int neighbour, vn_int) { return neighbour; }, [](vn_int, vn_int) {});
    // Each edge stands in the lists of both its ends: a path of three vertices has start = 0, 1,
    // 3, 4 and so 4 / 2 = 2 edges.
    edges = start.back() / 2;
  }
  vn_int degree(vn_int v) const { return start[static_cast<std::size_t>(v) + 1] - start[static_cast<std::size_t>(v)]; }
  bool has(vn_int a, vn_int b) const {
    // An edge is in both lists, so the shorter one gives the same answer faster; for a leaf and a
    // hub of degree 1000 only one entry is searched.
    if (degree(a) > degree(b)) std::swap(a, b);
    const auto first = adj.begin() + start[static_cast<std::size_t>(a)];
    const auto last = adj.begin() + start[static_cast<std::size_t>(a) + 1];
    return std::binary_search(first, last, b);
  }
};

// cluster_of[i][u]: the cluster of network i's vertex u, or -1.
std::vector<std::vector<vn_int>> cluster_index(const std::vector<const graph*>& nets, const cluster_table& t) {
  std::vector<std::vector<vn_int>> out(nets.size());
  for (std::size_t i = 0; i < nets.size(); ++i) out[i].assign(static_cast<std::size_t>(nets[i]->n_vertices), -1);
  // A vertex that stands in two rows would keep only the later one, so the index is meaningful
  // only if each vertex is in at most one cluster.
  for (vn_int c = 0; c < t.size(); ++c)
    for (vn_int i = 0; i < t.k; ++i)
      if (const vn_int u = t.at(c, i); u >= 0) out[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)] = c;
  return out;
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 names, are copied
  // unchanged; as negative values they would pass the test for control characters.
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      out += format_string("\\u%04x", ch);
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

std::string json_value(double x) { return std::isfinite(x) ? format_string("%.9g", x) : std::string("null"); }

std::vector<simple_adjacency> simple_adjacencies(const std::vector<const graph*>& nets) {
  std::vector<simple_adjacency> adj;
  adj.reserve(nets.size());
  for (const graph* g : nets) adj.emplace_back(*g);
  return adj;
}

// cluster_measures_of with the networks' adjacencies already built.
cluster_measures cluster_measures_with(const std::vector<const graph*>& nets,
                                       const std::vector<simple_adjacency>& adj, const cluster_table& t,
                                       const cluster_table* truth);

}  // namespace

// maps[i][u] is the slot of network i's vertex u, and vertices sharing a slot form a cluster. With
// maps {0, 2} and {2} and three slots, the rows are (0, -1), (-1, -1) and (1, 0); the middle one
// is empty and is dropped. Each map must be one-to-one into 0 ... n_slots-1: of two vertices in
// one slot only the later would remain.
cluster_table clusters_from_maps(const std::vector<std::vector<vn_int>>& maps, vn_int n_slots) {
  const auto k = static_cast<vn_int>(maps.size());
  std::vector<vn_int> slots(static_cast<std::size_t>(n_slots) * k, -1);
  for (vn_int i = 0; i < k; ++i) {
    const std::vector<vn_int>& m = maps[static_cast<std::size_t>(i)];
    for (std::size_t u = 0; u < m.size(); ++u) slots[static_cast<std::size_t>(m[u]) * k + i] = static_cast<vn_int>(u);
  }
  cluster_table t;
  t.k = k;
  for (vn_int s = 0; s < n_slots; ++s) {
    const auto row = slots.begin() + static_cast<std::ptrdiff_t>(s) * k;
    if (std::any_of(row, row + k, [](vn_int v) { return v >= 0; })) t.members.insert(t.members.end(), row, row + k);
  }
  return t;
}

std::string clusters_text_of_names(const std::vector<std::string>& files,
                                   const std::vector<std::vector<const std::string*>>& rows) {
  std::string out;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) out += '\t';
    out += field_of(files[i]);
  }
  out += '\n';
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out += '\t';
      // A null pointer is an empty column, written as a bare "-". field_of quotes a vertex really
      // named "-", which lets clusters_read tell the two apart.
      out += row[i] ? field_of(*row[i]) : std::string("-");
    }
    out += '\n';
  }
  return out;
}

std::string clusters_text(const std::vector<std::string>& files, const std::vector<const graph*>& nets,
                          const cluster_table& t) {
  // The rows hold pointers to the names inside the graphs, so no name is copied before the text is
  // built.
  std::vector<std::vector<const std::string*>> rows(static_cast<std::size_t>(t.size()));
  for (vn_int c = 0; c < t.size(); ++c) {
    rows[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(t.k));
    for (vn_int i = 0; i < t.k; ++i)
      if (const vn_int u = t.at(c, i); u >= 0)
        rows[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
            &nets[static_cast<std::size_t>(i)]->vertices_by_number[static_cast<std::size_t>(u)]->name;
  }
  return clusters_text_of_names(files, rows);
}

// Columns are matched to `nets` by position; the header line is skipped without comparing its
// names. With `complete`, a vertex that no row mentions is an error, otherwise it is simply in no
// cluster.
cluster_table clusters_read(const std::string& path, const std::vector<const graph*>& nets, bool complete) {
  file_ptr f = open_text_input(path.c_str(), "Couldn't open clusters file: %s (%s)");
  line_reader lines(f.get(), path);
  cluster_table t;
  t.k = static_cast<vn_int>(nets.size());
  std::vector<std::vector<char>> seen(nets.size());
  for (std::size_t i = 0; i < nets.size(); ++i) seen[i].assign(static_cast<std::size_t>(nets[i]->n_vertices), 0);
  std::string_view line;
  std::int64_t number = 0;
  bool header = true;
  std::vector<vn_int> row;
  while (lines.next(line)) {
    ++number;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (header) {  // the networks' file names: informative only
      header = false;
      continue;
    }
    // Blank lines are skipped after being counted, so the numbers in the messages are those of the
    // file.
    if (line.empty()) continue;
    row.clear();
    std::size_t at = 0;
    for (vn_int i = 0;; ++i) {
      const std::size_t tab = line.find('\t', at);
      const std::string_view field = line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
      // Tested before the column number is used as an index into nets and seen.
      if (i >= t.k)
        vn_fail(format_string("Clusters file %s, line %lld: more than %d columns (one per network)", path.c_str(),
                              static_cast<long long>(number), t.k));
      vn_int u = -1;
      // Compared before the quotes are removed: a bare - means no member, while a quoted one is
      // looked up as a vertex name.
      if (field != "-") {
        const graph& g = *nets[static_cast<std::size_t>(i)];
        u = graph_find_vertex_number(g, unquoted(field));
        if (u < 0)
          vn_fail(format_string("Clusters file %s, line %lld: no vertex \"%s\" in network %d", path.c_str(),
                                static_cast<long long>(number), unquoted(field).c_str(), i + 1));
        char& s = seen[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)];
        if (s)
          vn_fail(format_string("Clusters file %s, line %lld: vertex \"%s\" of network %d is in two clusters",
                                path.c_str(), static_cast<long long>(number), unquoted(field).c_str(), i + 1));
        s = 1;
      }
      row.push_back(u);
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    if (static_cast<vn_int>(row.size()) != t.k)
      vn_fail(format_string("Clusters file %s, line %lld: %d of the %d columns (one per network)", path.c_str(),
                            static_cast<long long>(number), static_cast<int>(row.size()), t.k));
    t.members.insert(t.members.end(), row.begin(), row.end());
  }
  // Still true only if not even one line was read; a file with just a header gives a table without
  // clusters.
  if (header) vn_fail(format_string("Clusters file %s is empty", path.c_str()));
  if (complete)
    for (std::size_t i = 0; i < nets.size(); ++i) {
      const auto missing = std::find(seen[i].begin(), seen[i].end(), 0);
      if (missing != seen[i].end())
        vn_fail(format_string("Clusters file %s leaves out vertex \"%s\" of network %d; every vertex must be in "
                              "one cluster",
                              path.c_str(),
                              nets[i]->vertices_by_number[static_cast<std::size_t>(missing - seen[i].begin())]->name.c_str(),
                              static_cast<int>(i) + 1));
    }
  return t;
}

// Takes a member out into a cluster of its own when it shares no conserved edge with the other
// members, or when the sum of S3 over the network pairs rises without it. One greedy pass in row
// and column order, so earlier moves influence later ones. Returns the number of moves and changes
// t in place. Every vertex must be in some cluster, since the cluster of a neighbour is used as a
// row number without a test for -1.
vn_int clusters_split_unsupported(const std::vector<const graph*>& nets, cluster_table& t) {
  const auto k = static_cast<vn_int>(nets.size());
  const std::vector<simple_adjacency> adj = simple_adjacencies(nets);
  std::vector<std::vector<vn_int>> cluster_of = cluster_index(nets, t);
  const cluster_measures start = cluster_measures_with(nets, adj, t, nullptr);
  // Per ordered network pair: which is network 1, and the counts of S3.
  struct pair_counts {
    bool i_first = true;
    double conserved = 0, induced = 0, edges1 = 0;
  };
  // Each pair is stored under both (a, b) and (b, a), equal but for i_first, so a lookup by (i, j)
  // need not know which network is the smaller. The entries for a network with itself stay unused.
  std::vector<pair_counts> counts(static_cast<std::size_t>(k) * k);
  for (const cluster_pair_measures& p : start.pairs)
    for (const auto& [a, b] : {std::pair(p.first, p.second), std::pair(p.second, p.first)})
      counts[static_cast<std::size_t>(a) * k + b] = {a == p.first, double(p.conserved), double(p.induced), double(p.edges1)};
  auto s3 = [](double c, double i, double e) { return c / (e + i - c); };
  // Neighbours of x in network n whose cluster holds a vertex of network m.
  auto with_member = [&](vn_int n, vn_int x, vn_int m) {
    vn_int count = 0;
    const simple_adjacency& a = adj[static_cast<std::size_t>(n)];
    for (vn_int e = a.start[static_cast<std::size_t>(x)]; e < a.start[static_cast<std::size_t>(x) + 1]; ++e)
      count += t.at(cluster_of[static_cast<std::size_t>(n)][static_cast<std::size_t>(a.adj[static_cast<std::size_t>(e)])], m) >= 0;
    return count;
  };
  vn_int moved = 0;
  // Fixed before the pass, so the single-member rows appended during it are not visited.
  const vn_int n_clusters = t.size();
  std::vector<double> d_conserved(static_cast<std::size_t>(k)), d_induced(static_cast<std::size_t>(k));
  for (vn_int c = 0; c < n_clusters; ++c)
    for (vn_int i = 0; i < k; ++i) {
      const vn_int u = t.at(c, i);
      if (u < 0) continue;
      bool others = false;
      double gain = 0, conserved = 0;
      const simple_adjacency& a = adj[static_cast<std::size_t>(i)];
      for (vn_int j = 0; j < k; ++j) {
        const vn_int v = j == i ? -1 : t.at(c, j);
        // Cleared even for networks without a member here, because the update after a move
        // subtracts the entries of all k networks.
        d_conserved[static_cast<std::size_t>(j)] = d_induced[static_cast<std::size_t>(j)] = 0;
        if (v < 0) continue;
        others = true;
        double cons = 0;
        for (vn_int e = a.start[static_cast<std::size_t>(u)]; e < a.start[static_cast<std::size_t>(u) + 1]; ++e) {
          const vn_int w = t.at(cluster_of[static_cast<std::size_t>(i)][static_cast<std::size_t>(a.adj[static_cast<std::size_t>(e)])], j);
          // u's edge to a neighbour is conserved towards network j when that neighbour's cluster
          // has a member w there and v-w is an edge as well.
          cons += w >= 0 && adj[static_cast<std::size_t>(j)].has(v, w);
        }
        const pair_counts& pc = counts[static_cast<std::size_t>(i) * k + j];
        // Induced edges live in network 2 of the pair, at the member that loses its partner.
        const double ind = pc.i_first ? with_member(j, v, i) : with_member(i, u, j);
        // The change of this pair's S3 if u left. With 6 conserved, 8 induced and 10 edges in
        // network 1, S3 is 6 / 12 = 0.5; losing 1 conserved and 4 induced edges gives 5 / 9, about
        // 0.556, a gain of 0.056.
        gain += s3(pc.conserved - cons, pc.induced - ind, pc.edges1) - s3(pc.conserved, pc.induced, pc.edges1);
        d_conserved[static_cast<std::size_t>(j)] = cons;
        d_induced[static_cast<std::size_t>(j)] = ind;
        conserved += cons;
      }
      // A vertex already alone has nothing to leave. No conserved edge at all is reason enough to
      // split, whatever the gain; otherwise the gain must exceed a small margin, so that rounding
      // error alone causes no move.
      if (!others || !(conserved == 0 || gain > 1e-12)) continue;
      for (vn_int j = 0; j < k; ++j)
        for (const std::size_t at : {static_cast<std::size_t>(i) * k + j, static_cast<std::size_t>(j) * k + i}) {
          // Both copies of the pair must change together, because later members may read either
          // one.
          counts[at].conserved -= d_conserved[static_cast<std::size_t>(j)];
          counts[at].induced -= d_induced[static_cast<std::size_t>(j)];
        }
      std::vector<vn_int> row(static_cast<std::size_t>(k), -1);
      row[static_cast<std::size_t>(i)] = u;
      // The old entry is cleared, the new row appended and the index pointed at that last row. All
      // three belong together: with_member and the conserved count go from cluster_of to the
      // table, and a stale entry would make them see the old cluster mates.
      t.members[static_cast<std::size_t>(c) * k + i] = -1;
      t.members.insert(t.members.end(), row.begin(), row.end());
      cluster_of[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)] = t.size() - 1;
      ++moved;
    }
  return moved;
}

cluster_measures cluster_measures_of(const std::vector<const graph*>& nets, const cluster_table& t,
                                     const cluster_table* truth) {
  return cluster_measures_with(nets, simple_adjacencies(nets), t, truth);
}

namespace {

cluster_measures cluster_measures_with(const std::vector<const graph*>& nets,
                                       const std::vector<simple_adjacency>& adj, const cluster_table& t,
                                       const cluster_table* truth) {
  const auto k = static_cast<vn_int>(nets.size());
  const auto cluster_of = cluster_index(nets, t);
  std::vector<std::vector<vn_int>> true_of;
  if (truth) true_of = cluster_index(nets, *truth);

  cluster_measures m;
  std::int64_t conserved_all = 0, edges_all = 0;
  for (vn_int i = 0; i < k; ++i) edges_all += adj[static_cast<std::size_t>(i)].edges;
  double sum_nc = 0;
  vn_int n_nc = 0;
  for (vn_int i = 0; i < k; ++i)
    for (vn_int j = i + 1; j < k; ++j) {
      cluster_pair_measures p;
      // The network with fewer vertices becomes network 1; with equal sizes the one listed first
      // does.
      const bool swap = nets[static_cast<std::size_t>(j)]->n_vertices < nets[static_cast<std::size_t>(i)]->n_vertices;
      p.first = swap ? j : i;
      p.second = swap ? i : j;
      const simple_adjacency& a1 = adj[static_cast<std::size_t>(p.first)];
      const simple_adjacency& a2 = adj[static_cast<std::size_t>(p.second)];
      const auto& c1 = cluster_of[static_cast<std::size_t>(p.first)];
      const auto& c2 = cluster_of[static_cast<std::size_t>(p.second)];
      // The pair's map: network 1's vertex to network 2's vertex in its cluster.
      auto image = [&](vn_int u) {
        const vn_int c = c1[static_cast<std::size_t>(u)];
        return c < 0 ? -1 : t.at(c, p.second);
      };
      auto has_preimage = [&](vn_int v) {
        const vn_int c = c2[static_cast<std::size_t>(v)];
        return c >= 0 && t.at(c, p.first) >= 0;
      };
      for (vn_int u = 0; u < static_cast<vn_int>(c1.size()); ++u) {
        const vn_int iu = image(u);
        if (iu < 0) continue;
        for (vn_int e = a1.start[static_cast<std::size_t>(u)]; e < a1.start[static_cast<std::size_t>(u) + 1]; ++e) {
          const vn_int w = a1.adj[static_cast<std::size_t>(e)];
          // Every edge is met from both ends, so only the visit from the smaller number counts it.
          if (w < u) continue;
          const vn_int iw = image(w);
          if (iw >= 0 && a2.has(iu, iw)) ++p.conserved;
        }
      }
      // Induced edges are those of network 2 whose two ends both have a partner in network 1,
      // whether or not the partners are joined.
      for (vn_int v = 0; v < static_cast<vn_int>(c2.size()); ++v) {
        if (!has_preimage(v)) continue;
        for (vn_int e = a2.start[static_cast<std::size_t>(v)]; e < a2.start[static_cast<std::size_t>(v) + 1]; ++e) {
          const vn_int w = a2.adj[static_cast<std::size_t>(e)];
          if (w > v && has_preimage(w)) ++p.induced;
        }
      }
      p.edges1 = a1.edges;
      // With 6 conserved edges, 10 in network 1 and 8 induced, EC is 0.6, ICS 0.75 and S3 6 / (10
      // + 8 - 6) = 0.5. A zero denominator gives inf or nan, which also carries into the means;
      // the JSON shows such values as null.
      p.ec = static_cast<double>(p.conserved) / p.edges1;
      p.ics = static_cast<double>(p.conserved) / p.induced;
      p.s3 = static_cast<double>(p.conserved) / (p.edges1 + p.induced - p.conserved);
      conserved_all += 2 * static_cast<std::int64_t>(p.conserved);  // for the edges of both networks
      if (truth) {
        vn_int true_pairs = 0, joined = 0;
        for (vn_int c = 0; c < truth->size(); ++c) true_pairs += truth->at(c, p.first) >= 0 && truth->at(c, p.second) >= 0;
        for (vn_int c = 0; c < t.size(); ++c) {
          const vn_int u = t.at(c, p.first), v = t.at(c, p.second);
          if (u >= 0 && v >= 0) {
            const vn_int tu = true_of[static_cast<std::size_t>(p.first)][static_cast<std::size_t>(u)];
            // The test tu >= 0 keeps two vertices that are both missing from the true table from
            // matching as -1 == -1.
            joined += tu >= 0 && tu == true_of[static_cast<std::size_t>(p.second)][static_cast<std::size_t>(v)];
          }
        }
        p.node_correctness = true_pairs > 0 ? static_cast<double>(joined) / true_pairs : std::nan("");
        // A pair of networks without any true pair has no correctness and is left out of the mean
        // instead of turning it into nan.
        if (true_pairs > 0) {
          sum_nc += p.node_correctness;
          ++n_nc;
        }
      }
      m.mean_ec += p.ec;
      m.mean_ics += p.ics;
      m.mean_s3 += p.s3;
      m.pairs.push_back(p);
    }
  const auto n_pairs = static_cast<double>(m.pairs.size());
  m.mean_ec /= n_pairs;
  m.mean_ics /= n_pairs;
  m.mean_s3 /= n_pairs;
  // An edge can be conserved towards each of the k - 1 other networks. For three networks of 10
  // edges with 5 conserved per pair, the sum is 2 * 5 * 3 = 30 out of 2 * 30 = 60, a share of 0.5.
  m.conserved_share = static_cast<double>(conserved_all) / (static_cast<double>(k - 1) * static_cast<double>(edges_all));

  // Indexed by size, 0 to k. Entry 0 takes rows without any member, and the reports start from
  // size 1.
  m.clusters_by_size.assign(static_cast<std::size_t>(k) + 1, 0);
  vn_int multi = 0, pure = 0;
  for (vn_int c = 0; c < t.size(); ++c) {
    vn_int size = 0, id = -1;
    bool same = true;
    for (vn_int i = 0; i < k; ++i) {
      const vn_int u = t.at(c, i);
      if (u < 0) continue;
      ++size;
      if (truth) {
        const vn_int tu = true_of[static_cast<std::size_t>(i)][static_cast<std::size_t>(u)];
        // A member unknown to the true table, or one from another true cluster than the member
        // before it, spoils the cluster for good: true clusters 4, 4, 7 fail at the third member.
        if (tu < 0 || (id >= 0 && tu != id)) same = false;
        id = tu;
      }
    }
    ++m.clusters_by_size[static_cast<std::size_t>(size)];
    // Single vertices are left out, as they would agree with the truth trivially and raise the
    // share.
    if (size >= 2) {
      ++multi;
      pure += same;
    }
  }
  if (truth) {
    m.has_truth = true;
    m.cluster_correctness = multi > 0 ? static_cast<double>(pure) / multi : std::nan("");
    m.adjusted_node_correctness = n_nc > 0 ? sum_nc / n_nc : std::nan("");
  }
  return m;
}

}  // namespace

// `files` must be in the order of the networks that were measured, as the pairs refer to them by
// position. Values that are not finite appear as inf or nan here, unlike in the JSON.
std::string cluster_measures_report(const cluster_measures& m, const std::vector<std::string>& files) {
  std::string out;
  for (const cluster_pair_measures& p : m.pairs) {
    out += format_string("pair %s %s EC %f ICS %f S3 %f", shown_name(files[static_cast<std::size_t>(p.first)]).c_str(),
                         shown_name(files[static_cast<std::size_t>(p.second)]).c_str(), p.ec, p.ics, p.s3);
    if (m.has_truth)
      out += format_string(" node_correctness %f", p.node_correctness);
    out += '\n';
  }
  out += format_string("mean_EC %f\nmean_ICS %f\nmean_S3 %f\n", m.mean_ec, m.mean_ics, m.mean_s3);
  out += format_string("conserved_share %f\n", m.conserved_share);
  for (std::size_t k = 1; k < m.clusters_by_size.size(); ++k)
    out += format_string("clusters_of_%zu %d\n", k, m.clusters_by_size[k]);
  if (m.has_truth)
    out += format_string("cluster_correctness %f\nadjusted_node_correctness %f\n", m.cluster_correctness,
                         m.adjusted_node_correctness);
  return out;
}

std::string cluster_measures_json(const cluster_measures& m, const std::vector<std::string>& files) {
  std::string j = "{\n  \"networks\": [";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) j += ", ";
    j += json_text(files[i]);
  }
  j += "],\n  \"pairs\": [\n";
  const bool truth = m.has_truth;
  for (std::size_t q = 0; q < m.pairs.size(); ++q) {
    const cluster_pair_measures& p = m.pairs[q];
    // network1 and network2 are positions in the "networks" list counted from 0, while the
    // messages of clusters_read count networks from 1. network1 is the smaller network of the
    // pair, so it can be the higher position.
    j += format_string("    {\"network1\": %d, \"network2\": %d, \"EC\": %s, \"ICS\": %s, \"S3\": %s, "
                       "\"conserved_edges\": %d, \"induced_edges\": %d",
                       p.first, p.second, json_value(p.ec).c_str(), json_value(p.ics).c_str(),
                       json_value(p.s3).c_str(), p.conserved, p.induced);
    if (truth) j += ", \"node_correctness\": " + json_value(p.node_correctness);
    j += q + 1 < m.pairs.size() ? "},\n" : "}\n";
  }
  j += "  ],\n";
  j += "  \"mean_EC\": " + json_value(m.mean_ec) + ",\n";
  j += "  \"mean_ICS\": " + json_value(m.mean_ics) + ",\n";
  j += "  \"mean_S3\": " + json_value(m.mean_s3) + ",\n";
  j += "  \"conserved_share\": " + json_value(m.conserved_share) + ",\n";
  j += "  \"clusters_by_size\": [";
  for (std::size_t k = 1; k < m.clusters_by_size.size(); ++k) {
    if (k > 1) j += ", ";
    j += std::to_string(m.clusters_by_size[k]);
  }
  // Left without a comma because the object may end here; the members that need a true table bring
  // their own comma in front.
  j += "]";
  if (truth) {
    j += ",\n  \"cluster_correctness\": " + json_value(m.cluster_correctness);
    j += ",\n  \"adjusted_node_correctness\": " + json_value(m.adjusted_node_correctness);
  }
  return j + "\n}\n";
}

}  // namespace vorna
