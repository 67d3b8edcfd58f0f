// Shared fixture of the GA tests: two small edge-list networks read from a
// temporary directory, their carrier and a generator.
#pragma once

#include <memory>
#include <string>

#include "core/rng.hpp"
#include "common/tempdir.hpp"
#include "ga/population.hpp"
#include "graph/graph_read.hpp"
#include "similarity/carrier.hpp"

namespace vorna::testing {

// Network 1: a 6-cycle with two chords over a..f; network 2: the same plus
// two extra vertices and edges, so maps differ in score.
inline const char* kNet1 = "a b\nb c\nc d\nd e\ne f\nf a\na d\nb e\n";
inline const char* kNet2 = "a b\nb c\nc d\nd e\ne f\nf a\na d\nb e\ng a\nh c\ng h\n";

struct ga_fixture {
  TempDir dir;
  graph_ptr g1, g2;
  std::unique_ptr<carrier> car;
  rng r{12345};

  explicit ga_fixture(const char* net1 = kNet1, const char* net2 = kNet2, edge_measure measure = edge_measure::s3) {
    capture_console([&] {
      g1 = graph_read(dir.write("net1.txt", net1));
      g2 = graph_read(dir.write("net2.txt", net2));
    });
    car = carrier_create(*g1, *g2, measure, 1.0f, nullptr);
  }

  population_options options(bool reference = false, std::optional<std::uint32_t> seed = {}) {
    population_options o;
    o.interface_rng = &r;
    o.reference = reference;
    o.seed = seed ? *seed : clock_seed();
    return o;
  }

  population_ptr make(vn_int size, vn_int elite, vn_int threads, bool reference = false,
                      std::optional<std::uint32_t> seed = {}) {
    return population_malloc(size, elite, *g1, *g2, threads, options(reference, seed));
  }

  population_ptr random(vn_int size, vn_int elite, vn_int threads, bool reference = false,
                        std::optional<std::uint32_t> seed = {}) {
    return population_random(*car, size, elite, *g1, *g2, threads, options(reference, seed));
  }
};

}  // namespace vorna::testing
