// The validated configuration of a run, built by every entry point (`vorna
// align`, `score`, `polish` and the window) from its own inputs, and the one
// place where the networks are loaded and the scoring settings made from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/params.hpp"
#include "core/edge_measure.hpp"
#include "core/types.hpp"
#include "graph/graph.hpp"
#include "graph/graph_read.hpp"
#include "similarity/annotations.hpp"
#include "similarity/carrier.hpp"

namespace vorna {

struct run_config {
  std::string network1, network2;
  network_read_options network_options;
  edge_measure measure = edge_measure::s3;
  float alpha = 0.5f;                          // weight of the edge score
  std::optional<std::string> similarity_file;  // none: no node score
  similarity_format similarity_kind = similarity_format::by_name;
  std::string output_prefix;                   // DIR/NAME; empty for a command that writes no files
  vn_int threads = 1;
  go_settings go;                              // functional annotations; none when not given
};

// The configuration of a record that validate_params accepted, with the
// annotation settings given.
run_config run_config_of(const vornaparams& p, similarity_format similarity_kind = similarity_format::by_name,
                         const go_settings& go = {});

// check_output_dir (params.hpp), then the prefix DIR/NAME.
bool set_output_prefix(run_config& c, std::string dir, const std::string& name);

// The two networks of a run and its scoring settings, loaded and checked as a
// run does: network 1, then network 2 (each with its load report), the size
// check ("The number of nodes in Network 1 need to be less or equal to to the
// nodes in Network 2", and a second line with both counts and the mend), then
// the carrier, reading the similarity file when one is given, then the
// annotations when given (their Jaccard becomes the node similarity when
// asked for). Fatal errors throw vn_abort.
struct network_pair {
  graph_ptr domain;
  graph_ptr range;
  std::unique_ptr<carrier> car;
  std::shared_ptr<const go_data> go;  // null without annotations
};

// Refuses annotation settings that cannot work, before anything is loaded:
// one annotation file without the other, an ontology or the similarity from
// annotations without annotations, and the similarity from annotations
// together with a similarity file. vn_error and false on failure.
bool check_go_settings(const run_config& c);
network_pair load_network_pair(const run_config& c);

// The annotations of settings that give them, for networks already loaded;
// with as_similarity their Jaccard becomes car's node similarity. Fatal
// errors throw vn_abort.
std::shared_ptr<const go_data> load_annotations(const go_settings& go, const graph& domain, const graph& range,
                                                carrier& car);

// The scoring settings of a configuration for two networks already loaded
// (what load_network_pair makes after loading): measure, weight and the
// similarity file, when one is given.
std::unique_ptr<carrier> scoring_settings(const run_config& c, const graph& domain, const graph& range);

// The size check alone, for networks already in memory: vn_error + vn_quit
// when network 1 has more vertices than network 2.
void check_network_sizes(const graph& domain, const graph& range);

}  // namespace vorna
