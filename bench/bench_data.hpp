// Where the benchmarks look for the real networks. They are not part of the
// repository: the folder is $VORNA_DATA or, by default, ../shared/data beside
// the repository (outside it). A benchmark that does not find them there
// measures a generated pair instead, or leaves that case out.
#pragma once

#include <cstdlib>
#include <string>

namespace vorna {

inline std::string bench_data_dir() {
  const char* env = std::getenv("VORNA_DATA");
  return env ? env : VORNA_SOURCE_DIR "/../shared/data";  // outside the repository
}

}  // namespace vorna
