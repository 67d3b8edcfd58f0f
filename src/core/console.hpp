// The console: where the library's lines go (the load report of each network,
// "Reading alignments from: %s", every statistics record, the "saved to"
// lines, the writers' failure lines). Standard output unless a capture is in
// place, so tests and the front ends can take the lines without touching file
// descriptors.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vorna {

// Writes `text` as it is (never used as a format). Safe from any thread: lines
// from different threads do not interleave within a call.
void console_print(std::string_view text);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Hands what is buffered to standard output (nothing under a capture), so that
// it comes before a message on standard error.
void console_flush();

// While alive, every console line goes to `sink` instead; captures nest, the
// innermost one wins. Create and destroy them on one thread, while no run is
// printing.
class console_capture {
 public:
  explicit console_capture(std::function<void(std::string_view)> sink);
  ~console_capture();
  console_capture(const console_capture&) = delete;
  console_capture& operator=(const console_capture&) = delete;

 private:
  std::function<void(std::string_view)> sink_;
  const console_capture* outer_;
  friend void console_print(std::string_view text);
};

// The lines `fn` prints, collected (fn's own exceptions pass through).
template <class F>
std::string console_collect(F&& fn) {
  std::string out;
  console_capture capture([&out](std::string_view text) { out.append(text); });
  fn();
  return out;
}

}  // namespace vorna
