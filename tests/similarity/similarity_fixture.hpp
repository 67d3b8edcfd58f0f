// What the similarity tests share.
#pragma once

#include <string>

#include "core/status.hpp"

namespace vorna::testing {

// The first line of the recorded error: the message itself, before the line
// that points at the input and says how to mend it.
inline std::string first_error_line() {
  const std::string e = vn_errstr();
  return e.substr(0, e.find('\n'));
}

}  // namespace vorna::testing
