// libFuzzer target: arbitrary bytes as an alignment file read against two
// small fixed networks. A refusal (vn_abort) is fine; anything else that
// escapes, any sanitizer report, or an accepted map that is not a permutation
// is a fault.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "align/alignment_io.hpp"
#include "core/status.hpp"
#include "common/graph_fixture.hpp"

namespace {

using namespace vorna;

using vorna::testing::make_graph;

struct fixture {
  graph_ptr g1 = make_graph({"a", "b", "c"});
  graph_ptr g2 = make_graph({"a", "b", "c", "x", "y"});
  std::string path;
  fixture() {
    char name[] = "/tmp/vorna-fuzz-alignment-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    path = name;
    // The success line goes to standard output; keep the fuzzer's log clean.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  }
  ~fixture() { unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fixture fx;
  std::FILE* f = std::fopen(fx.path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  auto a = alignment_calloc(fx.g1.get(), fx.g2.get());
  rng r(static_cast<std::uint32_t>(size));
  try {
    alignment_read(*a, fx.path.c_str(), r);
    std::vector<vn_int> s = a->perm->elements;
    std::sort(s.begin(), s.end());
    for (std::size_t i = 0; i < s.size(); ++i)
      if (s[i] != static_cast<vn_int>(i)) std::abort();
  } catch (const vn_abort&) {
  }
  vn_status_clear(true);
  return 0;
}
