// Numeric types shared by the whole library, and the one checked narrowing
// from container sizes to the 32-bit counts the data model uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace vorna {

using vn_int = std::int32_t;

// Converts a container size to a 32-bit count; throws std::length_error when
// it does not fit, so counts that would overflow are refused where they arise.
inline vn_int to_vn_int(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<vn_int>::max()))
    throw std::length_error("count exceeds 2147483647");
  return static_cast<vn_int>(n);
}

}  // namespace vorna
