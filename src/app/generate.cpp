// Synthetic network pair generator. Everything random comes from one
// vorna::rng seeded with the given seed, and no hash container is ever
// iterated, so a seed gives the same bytes on every platform.
#include "app/generate.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/clusters.hpp"
#include "core/files.hpp"
#include "core/rng.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {
namespace {

// Keeps every endpoint-list index inside the range of one draw (2^31 values).
constexpr std::int64_t kMaxEdges = std::int64_t{1} << 30;

// A simple undirected graph under construction: edge list, membership set,
// and the endpoint list that makes a uniform pick degree-proportional.
struct builder {
  vn_int n = 0;
  std::vector<edge_pair> edges;
  std::unordered_set<std::uint64_t> present;
  std::vector<vn_int> endpoints;

  static std::uint64_t key(vn_int a, vn_int b) {
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b);
  }
  bool has(vn_int a, vn_int b) const { return present.count(key(a, b)) != 0; }
  // Adds a-b unless it is a self-loop or already present.
  bool add(vn_int a, vn_int b) {
    if (a == b || !present.insert(key(a, b)).second) return false;
    edges.emplace_back(std::min(a, b), std::max(a, b));
    endpoints.push_back(a);
    endpoints.push_back(b);
    return true;
  }
  std::int64_t absent_pairs() const {
    return static_cast<std::int64_t>(n) * (n - 1) / 2 - static_cast<std::int64_t>(edges.size());
  }
};

std::size_t pick(rng& r, std::size_t n) { return static_cast<std::size_t>(static_cast<std::uint32_t>(r.draw())) % n; }

vn_int preferential(builder& g, rng& r) { return g.endpoints[pick(r, g.endpoints.size())]; }
vn_int uniform(builder& g, rng& r) { return static_cast<vn_int>(pick(r, static_cast<std::size_t>(g.n))); }

// Adds `count` new edges. Ends are drawn with `choose`; when that keeps hitting
// present pairs (a dense graph), uniform pairs take over, and once fewer than a
// quarter of all pairs are absent they are listed and sampled directly.
template <class Chooser>
void add_random_edges(builder& g, std::int64_t count, rng& r, Chooser choose) {
  bool uniform_mode = false;
  while (count > 0) {
    if (!uniform_mode) {
      bool added = false;
      for (int attempt = 0; attempt < 64 && !added; ++attempt) added = g.add(choose(g, r), choose(g, r));
      if (added) {
        --count;
        continue;
      }
      uniform_mode = true;
    }
    if (4 * g.absent_pairs() >= static_cast<std::int64_t>(g.n) * (g.n - 1) / 2) {
      if (g.add(uniform(g, r), uniform(g, r))) --count;
      continue;
    }
    std::vector<edge_pair> absent;
    absent.reserve(static_cast<std::size_t>(g.absent_pairs()));
    for (vn_int a = 0; a < g.n; ++a)
      for (vn_int b = a + 1; b < g.n; ++b)
        if (!g.has(a, b)) absent.emplace_back(a, b);
    for (std::size_t i = 0; i < absent.size() && count > 0; ++i, --count) {
      std::swap(absent[i], absent[i + pick(r, absent.size() - i)]);
      g.add(absent[i].first, absent[i].second);
    }
    return;
  }
}

std::vector<vn_int> degrees(const std::vector<edge_pair>& edges, vn_int n) {
  std::vector<vn_int> d(static_cast<std::size_t>(n), 0);
  for (const edge_pair& e : edges) {
    ++d[static_cast<std::size_t>(e.first)];
    ++d[static_cast<std::size_t>(e.second)];
  }
  return d;
}

// Removes `count` edges drawn uniformly from the first `candidates` of
// `edges`, keeping the order of the rest. An edge whose removal would leave
// an end with no edge is kept: an edge-list file cannot hold that vertex, and
// the true map would point at nothing.
void delete_edges(std::vector<edge_pair>& edges, std::int64_t candidates, std::int64_t count, vn_int n, rng& r) {
  std::vector<vn_int> degree = degrees(edges, n);
  std::vector<std::int64_t> order(static_cast<std::size_t>(candidates));
  for (std::int64_t i = 0; i < candidates; ++i) order[static_cast<std::size_t>(i)] = i;
  std::vector<char> gone(edges.size(), 0);
  std::int64_t removed = 0;
  for (std::int64_t i = 0; i < candidates && removed < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    std::swap(order[at], order[at + pick(r, static_cast<std::size_t>(candidates - i))]);
    const edge_pair& e = edges[static_cast<std::size_t>(order[at])];
    vn_int& da = degree[static_cast<std::size_t>(e.first)];
    vn_int& db = degree[static_cast<std::size_t>(e.second)];
    if (da < 2 || db < 2) continue;
    --da;
    --db;
    gone[static_cast<std::size_t>(order[at])] = 1;
    ++removed;
  }
  if (removed < count)
    throw std::invalid_argument(format_string(
        "Delete share is too large: only %lld of the %lld edges could go without leaving a vertex with no edges",
        static_cast<long long>(removed), static_cast<long long>(count)));
  std::size_t kept = 0;
  for (std::size_t i = 0; i < edges.size(); ++i)
    if (!gone[i]) edges[kept++] = edges[i];
  edges.resize(kept);
}

// Attaches vertex v to `m` distinct existing vertices, chosen by degree.
void attach(builder& g, vn_int v, vn_int m, rng& r) {
  std::vector<vn_int> chosen;
  while (static_cast<vn_int>(chosen.size()) < m) {
    vn_int u = preferential(g, r);
    if (std::find(chosen.begin(), chosen.end(), u) == chosen.end()) chosen.push_back(u);
  }
  for (vn_int u : chosen) g.add(v, u);
}

std::string vertex_name(std::int64_t number, int width, const std::string& prefix = "v") {
  const std::string digits = std::to_string(number);
  std::string name = prefix;
  if (digits.size() < static_cast<std::size_t>(width)) name.append(static_cast<std::size_t>(width) - digits.size(), '0');
  name += digits;
  return name;
}

// One network file. `names[i]` is the name of the vertex at position i; the
// edges hold positions, first < second, already in file order.
std::string network_text(const std::vector<std::string>& names, const std::vector<edge_pair>& edges,
                         const std::string& format) {
  std::string out;
  if (format == "gw") {
    out += "LEDA.GRAPH\nstring\nlong\n-2\n";
    out += std::to_string(names.size()) + "\n";
    for (const std::string& name : names) out += "|{" + name + "}|\n";
    out += std::to_string(edges.size()) + "\n";
    for (const edge_pair& e : edges) out += std::to_string(e.first + 1) + " " + std::to_string(e.second + 1) + " 0 |{}|\n";
    return out;
  }
  const char* sep = format == "sif" ? " pp " : " ";
  for (const edge_pair& e : edges) {
    out += names[static_cast<std::size_t>(e.first)];
    out += sep;
    out += names[static_cast<std::size_t>(e.second)];
    out += '\n';
  }
  return out;
}

void check_options(const generate_options& o, std::int64_t* e1, std::int64_t* noise_edges, vn_int* m) {
  if (o.vertices < 2) throw std::invalid_argument(format_string("Vertices must be at least 2 (got %d)", o.vertices));
  if (o.extra_vertices < 0)
    throw std::invalid_argument(format_string("Extra vertices must not be negative (got %d)", o.extra_vertices));
  const std::int64_t n1 = o.vertices;
  const std::int64_t n2 = n1 + o.extra_vertices;
  if (n2 > INT32_MAX) throw std::invalid_argument("Too many vertices: network 2 would exceed 2147483647");

  // Every vertex needs an edge (edge lists cannot hold isolated vertices), and
  // the graph must stay simple.
  const double lo = 2.0 * static_cast<double>(n1 - 1) / static_cast<double>(n1);
  const double hi = static_cast<double>(n1 - 1);
  const double want = o.avg_degree * static_cast<double>(n1) / 2.0;
  const std::int64_t pairs1 = n1 * (n1 - 1) / 2;
  const bool in_range = std::isfinite(want) && want >= static_cast<double>(n1 - 2) &&
                        want <= static_cast<double>(pairs1) + 1.0 && std::llround(want) >= n1 - 1 &&
                        std::llround(want) <= pairs1;
  if (!in_range)
    throw std::invalid_argument(format_string("Average degree must lie between %.6g and %.6g for %d vertices (got %g)",
                                              lo, hi, o.vertices, o.avg_degree));
  *e1 = std::llround(want);
  if (*e1 > kMaxEdges) throw std::invalid_argument("Too many edges: network 1 would exceed 1073741824 edges");
  if (!std::isfinite(o.noise) || o.noise < 0)
    throw std::invalid_argument(format_string("Noise must be a non-negative number (got %g)", o.noise));

  if (!std::isfinite(o.delete_share) || o.delete_share < 0 || o.delete_share > 1)
    throw std::invalid_argument(format_string("Delete must be a share between 0 and 1 (got %g)", o.delete_share));

  *m = static_cast<vn_int>(std::max<std::int64_t>(1, std::min<std::int64_t>(static_cast<std::int64_t>(o.avg_degree / 2), n1 - 1)));
  const double noise = std::round(o.noise * static_cast<double>(*e1));
  // Degree-matched extra vertices have at least one edge each; the room they
  // really take is checked once they are attached.
  const std::int64_t extra_edges = static_cast<std::int64_t>(o.extra_vertices) * (o.matched_extra_degrees ? 1 : *m);
  const std::int64_t room = n2 * (n2 - 1) / 2 - *e1 - extra_edges;
  if (noise > static_cast<double>(room) || noise > static_cast<double>(kMaxEdges))
    throw std::invalid_argument(format_string("Noise %g is too large: network 2 has room for only %lld more edges",
                                              o.noise, static_cast<long long>(std::min(room, kMaxEdges))));
  *noise_edges = static_cast<std::int64_t>(noise);
  if (*e1 + extra_edges + *noise_edges > kMaxEdges)
    throw std::invalid_argument("Too many edges: network 2 would exceed 1073741824 edges");
}

// Network 1: a clique of m + 1 vertices, then each new vertex attached to m
// distinct vertices by degree; the edges still missing to reach |E1| join
// degree-chosen pairs, which keeps the heavy tail.
builder build_base(const generate_options& o, std::int64_t e1, std::int64_t noise_edges, vn_int m, rng& r) {
  const vn_int n1 = o.vertices;
  builder g;
  g.n = n1;
  g.edges.reserve(static_cast<std::size_t>(e1 + noise_edges + static_cast<std::int64_t>(o.extra_vertices) * m));
  const vn_int seed_size = m + 1;
  for (vn_int a = 0; a < seed_size; ++a)
    for (vn_int b = a + 1; b < seed_size; ++b) g.add(a, b);
  for (vn_int v = seed_size; v < n1; ++v) attach(g, v, m, r);
  add_random_edges(g, e1 - static_cast<std::int64_t>(g.edges.size()), r, preferential);
  return g;
}

int name_width(const generate_options& o) {
  return std::max<int>(4, static_cast<int>(std::to_string(static_cast<std::int64_t>(o.vertices) + o.extra_vertices).size()));
}

// A noisy copy of the base network `g` (whose edges, sorted, are `base`):
// the extra vertices and the noise edges added, the deleted edges taken
// away, the vertices shuffled and named (`prefix` and their new position, or
// with an empty prefix the base's names). truth[i] is base vertex i's vertex
// in the copy.
generated_network derive_copy(builder g, const std::vector<edge_pair>& base, const generate_options& o,
                              std::int64_t noise_edges, vn_int m, const std::string& prefix, rng& r,
                              std::vector<vn_int>& truth) {
  const vn_int n1 = o.vertices;
  const auto e1 = static_cast<std::int64_t>(base.size());
  const vn_int n2 = n1 + o.extra_vertices;
  std::vector<vn_int> degree1;
  if (o.matched_extra_degrees) degree1 = degrees(base, n1);
  for (vn_int v = n1; v < n2; ++v) {
    g.n = v + 1;
    // A degree drawn from network 1's makes an extra vertex look like the
    // others, so its degree alone does not give it away.
    const vn_int d = o.matched_extra_degrees ? std::min(degree1[pick(r, degree1.size())], v) : m;
    attach(g, v, d, r);
  }
  g.n = n2;
  const std::int64_t room = static_cast<std::int64_t>(n2) * (n2 - 1) / 2 - static_cast<std::int64_t>(g.edges.size());
  if (noise_edges > room)
    throw std::invalid_argument(format_string("Noise %g is too large: network 2 has room for only %lld more edges",
                                              o.noise, static_cast<long long>(room)));
  if (static_cast<std::int64_t>(g.edges.size()) + noise_edges > kMaxEdges)
    throw std::invalid_argument("Too many edges: network 2 would exceed 1073741824 edges");
  add_random_edges(g, noise_edges, r, uniform);
  // Deleted last, among network 1's edges only (the first e1 of the list), so
  // that the noise never puts a deleted edge back.
  if (o.delete_share > 0) delete_edges(g.edges, e1, std::llround(o.delete_share * static_cast<double>(e1)), n2, r);

  // Written in a shuffled vertex order, so vertex numbers as read back do
  // not line up with network 1's.
  const int width = name_width(o);
  std::vector<vn_int> position(static_cast<std::size_t>(n2));
  for (vn_int i = 0; i < n2; ++i) position[static_cast<std::size_t>(i)] = i;
  for (vn_int i = n2; i >= 2; --i) std::swap(position[static_cast<std::size_t>(i - 1)], position[pick(r, static_cast<std::size_t>(i))]);
  // Relabelled names follow the shuffled order, so they tell nothing of the
  // vertex behind them.
  generated_network out;
  out.names.resize(static_cast<std::size_t>(n2));
  for (vn_int i = 0; i < n2; ++i) {
    const vn_int p = position[static_cast<std::size_t>(i)];
    out.names[static_cast<std::size_t>(p)] = prefix.empty() ? vertex_name(i + 1, width) : vertex_name(p + 1, width, prefix);
  }
  out.edges.reserve(g.edges.size());
  for (const edge_pair& e : g.edges) {
    vn_int a = position[static_cast<std::size_t>(e.first)], b = position[static_cast<std::size_t>(e.second)];
    out.edges.emplace_back(std::min(a, b), std::max(a, b));
  }
  std::sort(out.edges.begin(), out.edges.end());
  truth.assign(position.begin(), position.begin() + n1);
  return out;
}

std::vector<std::string> base_names(const generate_options& o) {
  const int width = name_width(o);
  std::vector<std::string> names(static_cast<std::size_t>(o.vertices));
  for (vn_int i = 0; i < o.vertices; ++i) names[static_cast<std::size_t>(i)] = vertex_name(i + 1, width);
  return names;
}

generated_pair generate_checked(const generate_options& o, std::int64_t e1, std::int64_t noise_edges, vn_int m) {
  rng r(o.seed);
  builder g = build_base(o, e1, noise_edges, m, r);
  std::vector<edge_pair> net1_edges = g.edges;
  std::sort(net1_edges.begin(), net1_edges.end());
  generated_pair out;
  out.network2 = derive_copy(std::move(g), net1_edges, o, noise_edges, m, o.relabel ? "w" : "", r, out.truth);
  out.network1 = {base_names(o), std::move(net1_edges)};
  return out;
}

generated_family generate_family_checked(const generate_options& o, vn_int copies, std::int64_t e1,
                                         std::int64_t noise_edges, vn_int m) {
  rng r(o.seed);
  const builder g = build_base(o, e1, noise_edges, m, r);
  std::vector<edge_pair> base = g.edges;
  std::sort(base.begin(), base.end());
  generated_family out;
  out.copies.resize(static_cast<std::size_t>(copies));
  out.truth.resize(static_cast<std::size_t>(copies));
  for (vn_int c = 0; c < copies; ++c) {
    std::string prefix = "c";
    prefix += std::to_string(c + 1);
    prefix += '_';
    out.copies[static_cast<std::size_t>(c)] =
        derive_copy(g, base, o, noise_edges, m, prefix, r, out.truth[static_cast<std::size_t>(c)]);
  }
  return out;
}

}  // namespace

generated_pair generate_pair(const generate_options& o) {
  std::int64_t e1 = 0, noise_edges = 0;
  vn_int m = 1;
  check_options(o, &e1, &noise_edges, &m);
  return vn_alloc("Error allocating network pair. Not enough memory?",
                  [&] { return generate_checked(o, e1, noise_edges, m); });
}

namespace {

void check_files_options(const generate_options& o) {
  if (o.format != "el" && o.format != "gw" && o.format != "sif")
    throw std::invalid_argument("Unknown network format: " + o.format + " (choose el, gw or sif)");
  if (o.output_dir.empty()) throw std::invalid_argument("No output directory given");
}

std::filesystem::path output_directory(const generate_options& o) {
  namespace fs = std::filesystem;
  const fs::path dir(o.output_dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) throw std::runtime_error("Couldn't create output directory: " + o.output_dir);
  return dir;
}

// Every file complete on disk before the first replaces a previous one; a
// directory in the place of one could not be replaced, so none is written.
void write_all(const std::vector<std::pair<std::string, std::string>>& files) {
  std::error_code ec;
  for (const auto& [path, text] : files)
    if (std::filesystem::is_directory(path, ec))
      throw std::runtime_error(format_string("Couldn't open file for writing: %s (Is a directory)", path.c_str()));
  std::vector<std::unique_ptr<atomic_file>> out;
  for (const auto& [path, text] : files) {
    out.push_back(std::make_unique<atomic_file>(path));
    out.back()->write(text);
  }
  for (auto& f : out) f->finish();
  for (auto& f : out) f->publish();
}

}  // namespace

generate_result generate_network_pair(const generate_options& o) {
  check_files_options(o);
  const generated_pair pair = generate_pair(o);
  const std::vector<std::string>& names1 = pair.network1.names;
  const std::vector<std::string>& names2 = pair.network2.names;
  const vn_int n1 = static_cast<vn_int>(names1.size());

  std::string truth;
  for (vn_int i = 0; i < n1; ++i)
    truth += names1[static_cast<std::size_t>(i)] + " " + names2[static_cast<std::size_t>(pair.truth[static_cast<std::size_t>(i)])] + "\n";

  const std::filesystem::path dir = output_directory(o);
  generate_result res;
  res.network1 = (dir / ("net1." + o.format)).string();
  res.network2 = (dir / ("net2." + o.format)).string();
  res.alignment = (dir / "true_alignment.txt").string();
  res.v1 = n1;
  res.e1 = static_cast<vn_int>(pair.network1.edges.size());
  res.v2 = static_cast<vn_int>(names2.size());
  res.e2 = static_cast<vn_int>(pair.network2.edges.size());
  write_all({{res.network1, network_text(names1, pair.network1.edges, o.format)},
             {res.network2, network_text(names2, pair.network2.edges, o.format)},
             {res.alignment, std::move(truth)}});
  return res;
}

generated_family generate_family(const generate_options& o, vn_int copies) {
  if (copies < 2) throw std::invalid_argument(format_string("Copies must be at least 2 (got %d)", copies));
  std::int64_t e1 = 0, noise_edges = 0;
  vn_int m = 1;
  check_options(o, &e1, &noise_edges, &m);
  return vn_alloc("Error allocating network family. Not enough memory?",
                  [&] { return generate_family_checked(o, copies, e1, noise_edges, m); });
}

family_result generate_network_family(const generate_options& o, vn_int copies) {
  check_files_options(o);
  const generated_family fam = generate_family(o, copies);
  const std::filesystem::path dir = output_directory(o);
  family_result res;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> headers;
  for (vn_int c = 0; c < copies; ++c) {
    const std::string name = "copy" + std::to_string(c + 1) + "." + o.format;
    headers.push_back(name);
    res.copies.push_back((dir / name).string());
    const generated_network& g = fam.copies[static_cast<std::size_t>(c)];
    files.emplace_back(res.copies.back(), network_text(g.names, g.edges, o.format));
  }
  // One cluster per base vertex, then each copy's extra vertices alone.
  std::vector<std::vector<const std::string*>> rows(static_cast<std::size_t>(o.vertices),
                                                    std::vector<const std::string*>(static_cast<std::size_t>(copies)));
  for (vn_int c = 0; c < copies; ++c) {
    const generated_network& g = fam.copies[static_cast<std::size_t>(c)];
    const std::vector<vn_int>& t = fam.truth[static_cast<std::size_t>(c)];
    std::vector<char> copied(g.names.size(), 0);
    for (vn_int i = 0; i < o.vertices; ++i) {
      rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] = &g.names[static_cast<std::size_t>(t[static_cast<std::size_t>(i)])];
      copied[static_cast<std::size_t>(t[static_cast<std::size_t>(i)])] = 1;
    }
    for (std::size_t v = 0; v < g.names.size(); ++v)
      if (!copied[v]) {
        rows.emplace_back(static_cast<std::size_t>(copies), nullptr);
        rows.back()[static_cast<std::size_t>(c)] = &g.names[v];
      }
  }
  res.clusters = (dir / "true_clusters.tsv").string();
  files.emplace_back(res.clusters, clusters_text_of_names(headers, rows));
  write_all(files);
  return res;
}

}  // namespace vorna
