// The formats an alignment can be exported in for a network viewer, apart
// from the export itself so that front ends name them without the scorer's
// headers.
#pragma once

#include <optional>
#include <string_view>

namespace vorna {

enum class export_format { graphml, gml };
// "graphml" or "gml"; nullopt otherwise.
std::optional<export_format> export_format_from_name(std::string_view name);

}  // namespace vorna
