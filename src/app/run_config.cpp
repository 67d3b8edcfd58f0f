// The run configuration and the loading of a run's networks; see run_config.hpp.
#include "app/run_config.hpp"

#include "core/status.hpp"
#include "core/util.hpp"
#include "graph/graph_read.hpp"

namespace vorna {

// Gathers a run's settings into a run_config and makes the loaded networks and their scoring
// settings from it. load_network_pair is the whole path, and its order is fixed by what each step
// needs: the carrier is built from both graphs, and load_annotations then writes into that
// carrier. The steps after reading can also be called alone with graphs already in memory. Bad
// settings are reported with a false return, while load_network_pair and the size check end the
// run.
run_config run_config_of(const vornaparams& p, similarity_format similarity_kind, const go_settings& go) {
  run_config c;
  c.network1 = p.source_graph_file;
  c.network2 = p.target_graph_file;
  c.network_options = p.network_options;
  c.measure = p.edge_optimizing_measure;
  c.alpha = p.edge_node_weight;
  if (const std::string* sim = node_similarity_file(p)) c.similarity_file = *sim;
  c.similarity_kind = similarity_kind;
  c.output_prefix = p.output_file_prefix ? *p.output_file_prefix : std::string();
  c.threads = p.number_of_threads;
  c.go = go;
  return c;
}

bool set_output_prefix(run_config& c, std::string dir, const std::string& name) {
  // On a refused directory c keeps the prefix it had.
  if (!check_output_dir(dir)) return false;
  c.output_prefix = format_string("%s/%s", dir.c_str(), name.c_str());
  return true;
}

void check_network_sizes(const graph& domain, const graph& range) {
  // Equal sizes pass: 5 and 5 vertices are accepted, 6 and 5 are not.
  if (domain.n_vertices > range.n_vertices)
    vn_fail("The number of nodes in Network 1 need to be less or equal to to the nodes in Network 2",
            format_string("network 1 has %d vertices and network 2 has %d: swap the two (--network1 and "
                          "--network2 on the command line)",
                          domain.n_vertices, range.n_vertices));
}

bool check_go_settings(const run_config& c) {
  const go_settings& g = c.go;
  // The two tests differ only when exactly one file is named; both or neither passes.
  if (g.annotations1.empty() != g.annotations2.empty()) {
    vn_error("%s", "Annotations need a file for each network: --annotations1 and --annotations2");
    return false;
  }
  // An aspect other than all counts as a wish for annotations, even with no ontology named.
  if (!g.given() && (!g.ontology.empty() || g.as_similarity || g.aspect != go_aspect::all)) {
    vn_error("%s", "An ontology, a GO aspect or the similarity from annotations needs annotations: "
                   "--annotations1 and --annotations2");
    return false;
  }
  // Both would supply the node similarity of the same carrier.
  if (g.as_similarity && c.similarity_file) {
    vn_error("%s", "The similarity from annotations cannot be combined with a similarity file");
    return false;
  }
  return true;
}

network_pair load_network_pair(const run_config& c) {
  // Repeated for callers that did not go through request_check, and done before the networks are
  // read.
  if (!check_go_settings(c)) vn_quit(1);
  network_pair p;
  p.domain = graph_read(c.network1, c.network_options);
  p.range = graph_read(c.network2, c.network_options);
  check_network_sizes(*p.domain, *p.range);
  p.car = scoring_settings(c, *p.domain, *p.range);
  if (c.go.given()) p.go = load_annotations(c.go, *p.domain, *p.range, *p.car);
  return p;
}

std::shared_ptr<const go_data> load_annotations(const go_settings& go, const graph& domain, const graph& range,
                                                carrier& car) {
  std::shared_ptr<const go_data> d = go_load(go, domain, range);
  // These three fields belong together: the similarity values, the switch that makes the node
  // score count, and the column count, which is the number of vertices in network 2. Without
  // as_similarity the carrier is left as it was.
  if (go.as_similarity) {
    car.sparse = go_similarity(*d, domain.n_vertices, range.n_vertices);
    car.use_node_score = 1;
    car.similarity_columns = range.n_vertices;
  }
  return d;
}

std::unique_ptr<carrier> scoring_settings(const run_config& c, const graph& domain, const graph& range) {
  // A null path stands for no similarity file; otherwise the pointer refers to the string inside c
  // and lasts as long as c does.
  return carrier_create(domain, range, c.measure, c.alpha, c.similarity_file ? c.similarity_file->c_str() : nullptr,
                        c.similarity_kind);
}

}  // namespace vorna
