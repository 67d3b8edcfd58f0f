// A one-to-one multiple alignment of K networks as a table of clusters, each
// holding at most one vertex of each network, its measures, and its file: a
// header line with the networks' file names, then one cluster per line, one
// tab-separated column per network ("-" where the network has none in it).
#pragma once

#include <string>
#include <vector>

#include "graph/graph.hpp"

namespace vorna {

// members[c * k + i]: the vertex of network i in cluster c, or -1.
struct cluster_table {
  vn_int k = 0;
  std::vector<vn_int> members;
  vn_int size() const { return k == 0 ? 0 : static_cast<vn_int>(members.size() / static_cast<std::size_t>(k)); }
  vn_int at(vn_int c, vn_int i) const { return members[static_cast<std::size_t>(c) * k + i]; }
};

// The clusters from one map per network into a common set of `n_slots`
// slots (maps[i][u]: the slot of network i's vertex u, injective per
// network): one cluster per slot that holds a vertex, in slot order.
// O(K * n_slots).
cluster_table clusters_from_maps(const std::vector<std::vector<vn_int>>& maps, vn_int n_slots);

// Takes out of its cluster, into a cluster of its own, every vertex whose
// leaving raises the sum of the pairwise S3 (counted exactly: the conserved
// edges it takes along and the induced edges it no longer causes) or that
// conserves no edge with the other members; one pass, each decision on the
// clusters as the earlier ones left them. Maps into a common set of slots
// are one-to-one, so a network's vertices without a counterpart end up
// beside unrelated ones; this leaves them alone. Returns the vertices taken
// out. O(K^2 * sum |E| log deg).
vn_int clusters_split_unsupported(const std::vector<const graph*>& nets, cluster_table& t);

// The file text. A name that is "-", holds white space, is empty or begins
// with '"' is written in double quotes with C escapes. O(K * clusters).
std::string clusters_text(const std::vector<std::string>& files, const std::vector<const graph*>& nets,
                          const cluster_table& t);
// The same from names: rows[c][i] is the name of network i's member of
// cluster c, null where there is none.
std::string clusters_text_of_names(const std::vector<std::string>& files,
                                   const std::vector<std::vector<const std::string*>>& rows);

// Reads a clusters file for the given networks (in the order of its
// columns). Refuses (vn_error + vn_quit, naming the file and line) a line
// with another number of columns, an unknown name, a vertex in two clusters
// and, with `complete`, a vertex in none. The header line is skipped.
// O(size of the file * log |V|).
cluster_table clusters_read(const std::string& path, const std::vector<const graph*>& nets, bool complete);

// The measures of a multiple alignment; "pair" entries for every i < j, with
// network 1 the one with fewer vertices (the first on a tie). Edges are the
// networks' distinct vertex pairs without self-loops.
struct cluster_pair_measures {
  vn_int first = 0, second = 0;  // networks: first is network 1 of the pair
  vn_int conserved = 0, induced = 0, edges1 = 0;
  double ec = 0, ics = 0, s3 = 0;
  double node_correctness = 0;  // with a truth: the share of true pairs joined (NaN: none)
};
struct cluster_measures {
  std::vector<cluster_pair_measures> pairs;
  double mean_ec = 0, mean_ics = 0, mean_s3 = 0;
  std::vector<vn_int> clusters_by_size;  // entry k: clusters holding k networks' vertices (k = 0..K)
  double conserved_share = 0;            // over every edge and every other network
  // With a truth: the share of clusters of two or more whose members are all
  // copies of one vertex, and the mean of the pairs' node correctness.
  bool has_truth = false;
  double cluster_correctness = 0, adjusted_node_correctness = 0;
};

// O(K^2 * (|E| log deg + clusters)). `truth` (same networks) may be null.
cluster_measures cluster_measures_of(const std::vector<const graph*>& nets, const cluster_table& t,
                                     const cluster_table* truth);

// The printed report: one line per measure, "pair I J EC ICS S3" lines, then
// the means (see docs/user-guide.md).
std::string cluster_measures_report(const cluster_measures& m, const std::vector<std::string>& files);
// The same as one JSON object.
std::string cluster_measures_json(const cluster_measures& m, const std::vector<std::string>& files);

}  // namespace vorna
