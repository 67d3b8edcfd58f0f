// Text and file utilities; see util.hpp.
#include "core/util.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vorna {

// Trims, lowercases, escapes and formats text, and probes paths and the first bytes of a file.
// Trimming works in place on a writable buffer, so trimmed_copy hands it a scratch copy. The
// variadic formatter only wraps the va_list one, which measures the result before writing it.
char* trimwhitespace(char* s) {
  while (is_space(static_cast<unsigned char>(*s))) ++s;
  if (*s == '\0') return s;
  char* end = s + std::strlen(s) - 1;
  while (end > s && is_space(static_cast<unsigned char>(*end))) --end;
  end[1] = '\0';
  return s;
}

std::string lower_case(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimmed_copy(const char* s) {
  std::vector<char> copy(s, s + std::strlen(s) + 1);
  return std::string(trimwhitespace(copy.data()));
}

int file_exists(const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

void skip_byte_order_mark(std::FILE* f) {
  static constexpr int kMark[3] = {0xEF, 0xBB, 0xBF};
  int got[3];
  int n = 0;
  while (n < 3 && (got[n] = std::getc(f)) == kMark[n]) ++n;
  if (n == 3) return;
  // Pushed-back bytes are read last in, first out, so the mismatch goes back first: after EF BB
  // 41, pushing 41, BB, EF restores the original order.
  if (got[n] != EOF) std::ungetc(got[n], f);
  while (n > 0) std::ungetc(got[--n], f);
}

int is_dir(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  return S_ISDIR(st.st_mode) ? 1 : 0;
}

std::string shown_name(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      // High digit first: 0x1b gives 1, then 11, written as \x1b.
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string format_string(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = vformat_string(format, args);
  va_end(args);
  return out;
}

std::string vformat_string(const char* format, va_list args) {
  // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
  // writing pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n));
    std::vsnprintf(out.data(), out.size() + 1, format, args);
  }
  return out;
}

}  // namespace vorna
