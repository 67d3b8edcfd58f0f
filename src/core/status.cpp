// Run-status channel; see status.hpp.
#include "core/status.hpp"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace vorna {

std::atomic<int> vornadonep{0};
std::atomic<int> vornaerrorp{0};

namespace {
std::mutex status_mutex;
char errstr[VN_ERRSTR_SIZE];
std::string finalstr;
}  // namespace

void vn_error(const char* format, ...) {
  {
    std::lock_guard<std::mutex> lock(status_mutex);
    va_list args;
    va_start(args, format);
    std::vsnprintf(errstr, sizeof errstr, format, args);
    va_end(args);
  }
  vornaerrorp = 1;
  vornadonep = 1;
}

void vn_quit(int status) { throw vn_abort{status}; }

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
    finalstr.clear();
  }
}

int numprocs() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

}  // namespace vorna
