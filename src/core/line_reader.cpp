// Bounded line reading; see line_reader.hpp.
#include "core/line_reader.hpp"

#include <cstring>

#include "core/status.hpp"

namespace vorna {

line_reader::line_reader(std::FILE* f, std::string path) : f_(f), path_(std::move(path)) {}

bool line_reader::next(std::string_view& line) {
  buf_.clear();
  flockfile(f_);
  int c = 0;
  bool too_long = false;
  while ((c = getc_unlocked(f_)) != EOF) {
    if (buf_.size() == kMaxLineBytes) {
      too_long = true;
      break;
    }
    const std::string::size_type before = buf_.capacity();
    if (buf_.size() == before) {
      try {
        buf_.reserve(before < 256 ? 256 : 2 * before);
      } catch (const std::bad_alloc&) {
        funlockfile(f_);
        vn_error("Error allocating line buffer for file: %s. Not enough memory?", path_.c_str());
        vn_quit(1);
      }
    }
    buf_.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  funlockfile(f_);
  if (too_long) {
    vn_error("Line longer than 16 MiB in file: %s", path_.c_str());
    vn_quit(1);
  }
  if (buf_.empty()) return false;
  line = std::string_view(buf_.data(), strnlen(buf_.data(), buf_.size()));
  return true;
}

}  // namespace vorna
