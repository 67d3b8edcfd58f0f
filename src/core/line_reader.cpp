// Bounded line reading; see line_reader.hpp.
#include "core/line_reader.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/input_stream.hpp"
#include "core/status.hpp"
#include "core/util.hpp"

namespace vorna {

namespace {

thread_local read_watch* current_watch = nullptr;

}  // namespace

read_watch::read_watch(const std::atomic<bool>* stop_flag, const std::atomic<bool>* interrupt_flag)
    : stop(stop_flag), interrupt(interrupt_flag), outer_(current_watch) {
  current_watch = this;
}

read_watch::~read_watch() { current_watch = outer_; }

void read_watch_check() {
  const read_watch* w = current_watch;
  if (!w) return;
  if (w->interrupt && w->interrupt->load(std::memory_order_relaxed)) throw read_cancelled{true};
  if (w->stop && w->stop->load(std::memory_order_relaxed)) throw read_cancelled{false};
}

line_reader::line_reader(std::FILE* f, std::string path) : f_(f), path_(std::move(path)) {}

bool line_reader::next(std::string_view& line) {
  if (++lines_ == 4096) {
    lines_ = 0;
    read_watch_check();
  }
  // fgets in growing chunks, as fast as getline but bounded. A zero byte in
  // the data hides fgets's own terminator from strlen, so each chunk is first
  // filled with a non-zero byte: the last zero byte in it is the terminator.
  std::size_t n = 0, chunk = 256;
  for (;;) {
    if (buf_.size() < n + chunk) {
      try {
        buf_.resize(std::max(n + chunk, 2 * buf_.size()));
      } catch (const std::bad_alloc&) {
        vn_error("Error allocating line buffer for file: %s. Not enough memory?", path_.c_str());
        vn_quit(1);
      }
    }
    char* p = buf_.data() + n;
    std::memset(p, 1, chunk);
    if (!std::fgets(p, static_cast<int>(chunk), f_)) break;  // end of input or a read error
    const std::size_t got = static_cast<std::size_t>(static_cast<const char*>(memrchr(p, 0, chunk)) - p);
    n += got;
    if (p[got - 1] == '\n' || got + 1 < chunk) break;  // a line end, or the end of input
    if (n >= kMaxLineBytes) {
      vn_error("Line longer than 16 MiB in file: %s", path_.c_str());
      vn_quit(1);
    }
    chunk = std::min<std::size_t>(2 * chunk, std::size_t{1} << 20);
  }
  if (n > kMaxLineBytes) {
    vn_error("Line longer than 16 MiB in file: %s", path_.c_str());
    vn_quit(1);
  }
  if (n == 0) return false;
  line = std::string_view(buf_.data(), strnlen(buf_.data(), n));
  return true;
}

std::string line_excerpt(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  constexpr std::size_t kShown = 80;
  if (line.size() <= kShown) return std::string(line);
  return std::string(line.substr(0, kShown)) + "...";
}

std::string line_detail(std::string_view line, std::string_view hint) {
  std::string d(1, '"');
  d += line_excerpt(line);
  d += '"';
  if (!hint.empty()) {
    d += ": ";
    d += hint;
  }
  return d;
}

void fail_read_after(const std::string& message, long long line) {
  const std::string why = input_error_text();
  // An empty second line leaves the message alone.
  vn_fail(message, why.empty() ? std::string() : format_string("after line %lld: %s", line, why.c_str()));
}

}  // namespace vorna
