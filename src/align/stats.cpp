// The statistics record and its file; see stats.hpp.
#include "align/stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/console.hpp"
#include "core/files.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

// Turns the stored counts of a scored alignment into its edge ratios and writes them, with scores
// and correctness, as text or JSON. alignment_stats_record formats an alignment directly, while
// alignment_measures_of first gathers everything into one struct that alignment_score_report and
// alignment_measures_json then format. Both text forms go through record_lines, so their seven
// lines have the same layout. The edge counts are read as they stand, so the alignment must be
// scored first. alignment_save_stats prints the record, then replaces or extends the file
// depending on the generation.
edge_ratios alignment_edge_ratios(const alignment& a) {
  const auto ratio = [&a](edge_measure m) {
    return edge_measure_quotient<float>(m, a.domain->n_edges, a.conserved_edges, a.union_edges);
  };
  edge_ratios r;
  r.ec = ratio(edge_measure::ec);
  r.ics = ratio(edge_measure::ics);
  r.s3 = ratio(edge_measure::s3);
  return r;
}

namespace {

// The record's seven lines, without the closing empty line.
std::string record_lines(int generation, float score, float node_score, const edge_ratios& r, float correctness) {
  return format_string(
      "generation %d\nscore %f\nnode_score %f\nEC_score %f\nICS_score %f\nS3_score %f\nnode_correctness %f\n",
      generation, static_cast<double>(score), static_cast<double>(node_score), static_cast<double>(r.ec),
      static_cast<double>(r.ics), static_cast<double>(r.s3), static_cast<double>(correctness));
}

}  // namespace

std::string json_number(float x) {
  // Nine significant digits are enough to read a float back exactly; JSON has no form for inf or
  // nan, hence null.
  return std::isfinite(x) ? format_string("%.9g", static_cast<double>(x)) : std::string("null");
}

std::string alignment_stats_record(const alignment& a, int generation) {
  return record_lines(generation, a.score, a.node_score, alignment_edge_ratios(a), alignment_node_correctness(a)) +
         "\n";
}

std::span<const vn_int> alignment_images(const alignment& a) {
  // The first |V1| elements of the permutation are the images of the network-1 vertices; the rest
  // only fill it up to its degree. The span is a view into a.perm, so it must not outlive that
  // permutation or a change of its size.
  return {a.perm->elements.data(), static_cast<std::size_t>(a.domain->n_vertices)};
}

alignment_measures alignment_measures_of(const alignment& a, compute_aux_space& s, const std::vector<char>* listed,
                                         const go_data* go) {
  alignment_measures m;
  const edge_ratios r = alignment_edge_ratios(a);
  m.score = a.score;
  m.node_score = a.node_score;
  m.ec = r.ec;
  m.ics = r.ics;
  m.s3 = r.s3;
  m.node_correctness = alignment_node_correctness(a, listed);
  m.conserved_edges = a.conserved_edges;
  m.induced_edges = a.induced_edges;
  m.union_edges = a.union_edges;
  m.lccs = alignment_largest_common_subgraph(a, s, listed);
  m.n1 = a.domain->n_vertices;
  m.e1 = a.domain->n_edges;
  m.n2 = a.range->n_vertices;
  m.e2 = a.range->n_edges;
  // Without `listed` the count stays 0, and alignment_score_report then leaves out its "unaligned"
  // line.
  if (listed) m.unaligned = static_cast<vn_int>(std::count(listed->begin(), listed->end(), 0));
  if (go) m.go = go_measures_of(*go, alignment_images(a), listed);
  return m;
}

std::string alignment_score_report(const alignment_measures& m) {
  std::string text = format_string("lccs_vertices %d\nlccs_edges %d\n", m.lccs.vertices, m.lccs.edges);
  if (m.unaligned > 0) text += format_string("unaligned %d\n", m.unaligned);
  if (m.has_truth) text += format_string("truth_node_correctness %f\n", static_cast<double>(m.truth_node_correctness));
  text += record_lines(-1, m.score, m.node_score, {m.ec, m.ics, m.s3}, m.node_correctness) + "\n";
  if (m.go) text += go_measures_text(*m.go);
  return text;
}

std::string alignment_measures_json(const alignment_measures& m, const std::string& members) {
  std::string j = "{\n";
  // `last` drops the comma, since JSON allows none after the final member.
  auto add = [&j](const char* key, const std::string& value, bool last = false) {
    j += format_string("  \"%s\": %s%s\n", key, value.c_str(), last ? "" : ",");
  };
  auto count = [](vn_int x) { return std::to_string(x); };
  add("score", json_number(m.score));
  add("node_score", json_number(m.node_score));
  add("EC_score", json_number(m.ec));
  add("ICS_score", json_number(m.ics));
  add("S3_score", json_number(m.s3));
  add("node_correctness", json_number(m.node_correctness));
  add("conserved_edges", count(m.conserved_edges));
  add("induced_edges", count(m.induced_edges));
  add("union_edges", count(m.union_edges));
  add("lccs_vertices", count(m.lccs.vertices));
  add("lccs_edges", count(m.lccs.edges));
  add("network1_vertices", count(m.n1));
  add("network1_edges", count(m.e1));
  add("network2_vertices", count(m.n2));
  add("network2_edges", count(m.e2));
  if (m.go) {
    add("GO_consistency", json_number(m.go->consistency));
    add("GO_shared_term_fraction", json_number(m.go->shared_fraction));
    add("GO_annotated_pairs", count(m.go->annotated_pairs));
  }
  // The extra members end in a comma, so a further member has to follow them; "unaligned" is
  // written in every case and takes that place.
  j += members;
  // Closes the list only when no true map was given; otherwise it keeps its comma and
  // truth_node_correctness is last.
  add("unaligned", count(m.unaligned), !m.has_truth);
  if (m.has_truth) add("truth_node_correctness", json_number(m.truth_node_correctness), true);
  return j + "}\n";
}

void alignment_save_stats(const alignment& a, int generation, const char* path) {
  const std::string record = alignment_stats_record(a, generation);
  // Printed before the file is touched, so the record is on the console even when writing it
  // fails.
  console_print(record);
  constexpr const char* op = "population_save_best_stats";
  // Generations 0 and -1 start the file afresh; generation 50, for example, is added after the
  // records already there.
  if (generation == 0 || generation == -1)
    write_whole_file(path, record, op);
  else
    append_record(path, record, op);
}

}  // namespace vorna
