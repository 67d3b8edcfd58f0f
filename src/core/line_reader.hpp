// Line-by-line reading with a bound on the line length, shared by every
// reader of a text input, so an endless line (a huge file without line ends)
// ends the run with a message naming the file instead of exhausting memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

// Longest line any input may hold, line end included.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

class line_reader {
 public:
  // Reads from `f` (not owned) through the stream's own buffer, never past
  // the line end, so the stream can be shared with other readers; `path`
  // names the file in messages.
  line_reader(std::FILE* f, std::string path);

  // The next line, its line end included, cut at its first zero byte (names
  // are zero-terminated strings). False at the end of input or on a read
  // error (see failed()). A line longer than kMaxLineBytes records
  // "Line longer than 16 MiB in file: %s" and abandons the run.
  bool next(std::string_view& line);
  bool failed() const { return std::ferror(f_) != 0; }

 private:
  std::FILE* f_;
  std::string path_;
  std::vector<char> buf_;
};

// A line as a message shows it: its line end removed, cut to 80 bytes ("..."
// marks the cut). Control characters are left for the message to escape.
std::string line_excerpt(std::string_view line);

}  // namespace vorna
