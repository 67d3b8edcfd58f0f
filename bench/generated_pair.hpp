// A generated pair for the benchmarks, read back as the program reads files
// (so vertex numbering and edges are those of a real run).
#pragma once

#include <cstdlib>
#include <filesystem>

#include "app/generate.hpp"
#include "graph/graph_read.hpp"

namespace vorna {

struct bench_pair {
  graph_ptr g1, g2;
};

// Writes the pair of `o` into a temporary directory, reads it and removes the
// directory. Aborts when the directory cannot be made.
inline bench_pair bench_generated_pair(generate_options o) {
  char tmpl[] = "/tmp/vorna-bench-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  o.output_dir = tmpl;
  const generate_result made = generate_network_pair(o);
  bench_pair p;
  p.g1 = graph_read(made.network1);
  p.g2 = graph_read(made.network2);
  std::filesystem::remove_all(tmpl);
  return p;
}

}  // namespace vorna
