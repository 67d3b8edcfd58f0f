// Run-status channel; see status.hpp.
#include "core/status.hpp"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/util.hpp"

namespace vorna {

std::atomic<int> vornadonep{0};
std::atomic<int> vornaerrorp{0};

namespace {
std::mutex status_mutex;
char errstr[VN_ERRSTR_SIZE];
std::string full_message;  // the last message uncut, carried by the abort
std::string finalstr;
}  // namespace

namespace {
// The texts are stored before the flags go up, and the error flag before the done flag, so a
// thread that polls vornadonep and sees 1 finds the kind of outcome and its message in place.
void record_error(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(status_mutex);
    full_message = text;
    std::snprintf(errstr, sizeof errstr, "%s", text.c_str());
  }
  vornaerrorp = 1;
  vornadonep = 1;
}
}  // namespace

void vn_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[VN_ERRSTR_SIZE];
  va_list copy;
  // The first vsnprintf consumes its argument list; the copy leaves `args` intact for a second
  // pass over a long message.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string text;
  // vsnprintf returns the length without the terminator, so a result of exactly 1024 was already
  // cut and is formatted again at full length. A negative result, a formatting error, leaves the
  // text empty.
  if (n >= static_cast<int>(sizeof small)) {
    text.resize(static_cast<std::size_t>(n));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  } else if (n > 0) {
    text.assign(small, static_cast<std::size_t>(n));
  }
  va_end(args);
  record_error(shown_name(text));
}

void vn_quit(int status) {
  std::string message;
  // Without a recorded error the abort carries an empty message, so a text left behind by a
  // vn_status_clear that kept the texts is not reported again.
  if (vornaerrorp) {
    std::lock_guard<std::mutex> lock(status_mutex);
    message = full_message;
  }
  throw vn_abort{status, std::move(message)};
}

void vn_fail(const std::string& message) {
  vn_error("%s", message.c_str());
  vn_quit(1);
}

// Each line is escaped by itself and goes straight to record_error, because vn_error would escape
// the line break between them too.
void vn_fail(const std::string& message, const std::string& detail) {
  // This call throws, so an empty detail never reaches the two-line form below.
  if (detail.empty()) vn_fail(message);
  // The one line break a message may hold: between its two lines.
  record_error(shown_name(message) + "\n" + shown_name(detail));
  vn_quit(1);
}

std::string vn_errstr() {
  std::lock_guard<std::mutex> lock(status_mutex);
  return std::string(errstr);
}

std::string vn_finalstr() {
  std::lock_guard<std::mutex> lock(status_mutex);
  return finalstr;
}

void vn_finalstr_set(const std::string& text) {
  std::lock_guard<std::mutex> lock(status_mutex);
  finalstr = text;
}

void vn_finalstr_append(const std::string& text) {
  std::lock_guard<std::mutex> lock(status_mutex);
  finalstr += text;
}

void vn_status_clear(bool texts) {
  vornaerrorp = 0;
  vornadonep = 0;
  if (texts) {
    std::lock_guard<std::mutex> lock(status_mutex);
    errstr[0] = '\0';
    full_message.clear();
    finalstr.clear();
  }
}

int numprocs() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

}  // namespace vorna
