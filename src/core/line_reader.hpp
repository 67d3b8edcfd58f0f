// Line-by-line reading with a bound on the line length, shared by every
// reader of a text input, so an endless line (a huge file without line ends)
// ends the run with a message naming the file instead of exhausting memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

// Longest line any input may hold, line end included.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

// ---- ending a long read early ----

// Thrown by read_watch_check when a watched flag is up; not a failure, so not
// a vn_abort: the entry point that installed the watch catches it.
struct read_cancelled {
  bool interrupted = false;  // by the interruption flag (a signal), not the stop
};

// While a read_watch lives on a thread, the readers on that thread check its
// flags (every line_reader every 4,096 lines, the matrix reader every 65,536
// values: a few milliseconds of reading) and abandon the read with
// read_cancelled once one is up, so a stop or a signal takes effect while a
// huge input is read. Either flag may be null. Watches nest; the innermost
// one is checked.
class read_watch {
 public:
  read_watch(const std::atomic<bool>* stop, const std::atomic<bool>* interrupt);
  ~read_watch();
  read_watch(const read_watch&) = delete;
  read_watch& operator=(const read_watch&) = delete;

  const std::atomic<bool>* stop;
  const std::atomic<bool>* interrupt;

 private:
  read_watch* outer_;
};

// Throws read_cancelled when this thread's watch has a flag up; nothing
// without a watch. O(1).
void read_watch_check();

class line_reader {
 public:
  // Reads from `f` (not owned) through the stream's own buffer, never past
  // the line end, so the stream can be shared with other readers; `path`
  // names the file in messages.
  line_reader(std::FILE* f, std::string path);

  // The next line, its line end included, cut at its first zero byte (names
  // are zero-terminated strings). False at the end of input or on a read
  // error (see failed()). A line longer than kMaxLineBytes records
  // "Line longer than 16 MiB in file: %s" and abandons the run. Throws
  // read_cancelled under a watch whose flag is up.
  bool next(std::string_view& line);
  bool failed() const { return std::ferror(f_) != 0; }

 private:
  std::FILE* f_;
  std::string path_;
  std::vector<char> buf_;
  unsigned lines_ = 0;  // since the last read_watch_check
};

// A line as a message shows it: its line end removed, cut to 80 bytes ("..."
// marks the cut). Control characters are left for the message to escape.
std::string line_excerpt(std::string_view line);
// The second line of a line's error: its excerpt in double quotes and, when
// there is one, the mend after ": ".
std::string line_detail(std::string_view line, std::string_view hint);

// Ends the run on a failed read after `line` whole lines: `message`, and when
// the input said why (input_error_text), "after line N: <why>" below it.
[[noreturn]] void fail_read_after(const std::string& message, long long line);

}  // namespace vorna
