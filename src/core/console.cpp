// The console; see console.hpp.
#include "core/console.hpp"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/util.hpp"

namespace vorna {

namespace {
std::mutex console_mutex;
// The innermost live capture, guarded by console_mutex; the outer_ pointers link it to those it
// covers.
const console_capture* current = nullptr;
}  // namespace

console_capture::console_capture(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {
  std::lock_guard<std::mutex> lock(console_mutex);
  outer_ = current;
  current = this;
}

console_capture::~console_capture() {
  std::lock_guard<std::mutex> lock(console_mutex);
  // Captures must end in reverse order of creation, or this would restore a pointer to one already
  // destroyed.
  current = outer_;
}

void console_print(std::string_view text) {
  // The sink runs with this lock held, so it must not print to the console itself: the mutex is
  // not recursive.
  std::lock_guard<std::mutex> lock(console_mutex);
  if (current)
    current->sink_(text);
  else
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat_string(format, args);
  va_end(args);
  console_print(text);
}

void console_flush() {
  std::lock_guard<std::mutex> lock(console_mutex);
  if (!current) std::fflush(stdout);
}

}  // namespace vorna
