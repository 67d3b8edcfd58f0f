// The edge-conservation measures a run can optimise, their names, and the one
// definition of their quotient.
//
// Every measure is conserved / denominator over the counts of an alignment's
// composite graph, with |E1| the edges of network 1 (repeats included):
//   EC   denominator |E1|
//   ICS  the induced edges, conserved + union - |E1|
//   S3   the union of both edge sets
#pragma once

#include <optional>
#include <string_view>

#include "core/types.hpp"

namespace vorna {

// The numbers are those of the parameter record and the window's buttons.
enum class edge_measure : vn_int { ec = 0, ics = 1, s3 = 2 };

struct edge_measure_entry {
  edge_measure measure;
  const char* name;
};

// Every measure with its name, in number order: the one table that the
// command line, the parameter file and the interim file names read.
inline constexpr edge_measure_entry kEdgeMeasures[] = {
    {edge_measure::ec, "EC"}, {edge_measure::ics, "ICS"}, {edge_measure::s3, "S3"}};

// "EC", "ICS" or "S3" (S3 for a value outside the enumeration).
constexpr const char* edge_measure_name(edge_measure m) {
  for (const edge_measure_entry& e : kEdgeMeasures)
    if (e.measure == m) return e.name;
  return "S3";
}

// The measure named exactly (case-sensitive), if any.
constexpr std::optional<edge_measure> edge_measure_from_name(std::string_view name) {
  for (const edge_measure_entry& e : kEdgeMeasures)
    if (name == e.name) return e.measure;
  return std::nullopt;
}

// Induced edges of an alignment: the composite edges between image vertices
// that come from network 2, conserved or not.
constexpr vn_int induced_edge_count(vn_int e1, vn_int conserved, vn_int union_count) {
  return conserved + union_count - e1;
}

// The denominator of measure m for the given counts (may be 0).
constexpr vn_int edge_measure_denominator(edge_measure m, vn_int e1, vn_int conserved, vn_int union_count) {
  switch (m) {
    case edge_measure::ec:
      return e1;
    case edge_measure::ics:
      return induced_edge_count(e1, conserved, union_count);
    default:
      return union_count;
  }
}

// conserved / denominator in the precision R (float for the recorded scores,
// double for the local search); a zero denominator gives inf or nan.
template <class R>
R edge_measure_quotient(edge_measure m, vn_int e1, vn_int conserved, vn_int union_count) {
  return static_cast<R>(conserved) / static_cast<R>(edge_measure_denominator(m, e1, conserved, union_count));
}

}  // namespace vorna
