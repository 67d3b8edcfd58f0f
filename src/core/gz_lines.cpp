// Reading plain or gzip-compressed text by lines; see gz_lines.hpp.
#include "core/gz_lines.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "core/files.hpp"
#include "core/line_reader.hpp"
#include "core/status.hpp"

namespace vorna {

gz_lines::gz_lines(const std::string& path, const char* message) : path_(path) {
  std::string reason;
  // Checked first, so a FIFO or a directory is refused instead of blocking.
  file_ptr f = open_input_file(path.c_str(), reason);
  if (!f) {
    vn_error(message, path.c_str(), reason.c_str());
    vn_quit(1);
  }
  // This handle served only for the check; zlib opens the path again by itself.
  f.reset();
  // gzopen can fail without setting errno, so a zero left afterwards is reported as lack of
  // memory.
  errno = 0;
  gz_ = gzopen(path.c_str(), "rb");
  if (!gz_) {
    vn_error(message, path.c_str(), errno ? std::strerror(errno) : "out of memory");
    vn_quit(1);
  }
  // zlib accepts a new buffer size only before the first read.
  gzbuffer(static_cast<gzFile>(gz_), 1 << 17);
}

gz_lines::~gz_lines() {
  if (gz_) gzclose_r(static_cast<gzFile>(gz_));
}

// Gathers one line piece by piece in buf_. The returned view points into that buffer, so it holds
// only until the next call.
bool gz_lines::next(std::string_view& line) {
  const gzFile gz = static_cast<gzFile>(gz_);
  std::size_t n = 0;
  for (;;) {
    if (buf_.size() < n + 4096) {
      try {
        // Doubling keeps the copying linear in the line's length.
        buf_.resize(std::max<std::size_t>(n + 4096, 2 * buf_.size()));
      } catch (const std::bad_alloc&) {
        vn_fail("Error allocating line buffer for file: " + path_ + ". Not enough memory?");
      }
    }
    char* p = buf_.data() + n;
    // The 1 MiB cap keeps the value within int and lets the length limit below be tested between
    // pieces.
    const int room = static_cast<int>(std::min<std::size_t>(buf_.size() - n, std::size_t{1} << 20));
    if (!gzgets(gz, p, room)) break;
    const std::size_t got = std::strlen(p);
    n += got;
    if (got > 0 && p[got - 1] == '\n') break;
    // A piece that fills its room holds room - 1 bytes and a terminating zero, so the line may go
    // on and the loop reads more.
    if (got + 1 < static_cast<std::size_t>(room)) break;  // the last line, without a line end
    if (n > kMaxLineBytes) vn_fail("Line longer than 16 MiB in file: " + path_);
  }
  int err = Z_OK;
  // gzgets returns null both at the end and on an error; asking before the test for n == 0 keeps a
  // damaged stream from passing as a normal end.
  const char* what = gzerror(gz, &err);
  if (err != Z_OK && err != Z_STREAM_END) vn_fail("Error reading file: " + path_ + " (" + what + ")");
  // An empty line still counts its line feed, so zero bytes mean the end.
  if (n == 0) return false;
  std::string_view s(buf_.data(), n);
  if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  if (line_number_ == 0 && s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  ++line_number_;
  line = s;
  return true;
}

}  // namespace vorna
