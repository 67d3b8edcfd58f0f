// Small text and file utilities shared by the form, the validation and the
// readers. White space is the six ASCII characters " \t\n\v\f\r".
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace vorna {

inline bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text without its trailing white space, and without white space at
// either end.
inline std::string_view trim_trailing(std::string_view s) {
  while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}
inline std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return trim_trailing(s);
}

// A copy with every character through std::tolower (names compared without
// case: headings, option words).
std::string lower_case(std::string_view s);

// Returns a pointer to the first non-white-space character of `s` and writes a
// zero byte after its last non-white-space character. An all-blank string is
// left untouched and the result points at its terminating zero byte.
char* trimwhitespace(char* s);

// The trimmed copy of a text (what the form stores for a field).
std::string trimmed_copy(const char* s);

// 1 if the file can be opened for reading (opened and closed at once), else 0.
int file_exists(const char* path);

// 1 for a directory, 0 for anything else, -1 when its status cannot be read.
int is_dir(const char* path);

// Skips a UTF-8 byte-order mark at the start of a text file just opened, so
// that it does not become part of the first name; anything else is left to be
// read. (Several bytes are pushed back when it is no mark, which the C
// library allows on a freshly read buffer.)
void skip_byte_order_mark(std::FILE* f);
// The text with every control character (bytes below 0x20, and 0x7f) written
// as \xNN, so a name taken from a file cannot steer the terminal or the
// message box it is shown in. Other bytes, UTF-8 included, pass unchanged.
std::string shown_name(std::string_view s);

// The option words of an enumeration, from a table of {format, name} entries
// (the file-format tables): the value a word names, or none; and the word of
// a value, or the first entry's (the default) when the table lacks it.
template <class Entry, std::size_t N>
auto format_of_name(const Entry (&table)[N], std::string_view name) -> std::optional<decltype(table[0].format)> {
  for (const Entry& e : table)
    if (name == e.name) return e.format;
  return std::nullopt;
}
template <class Entry, std::size_t N, class Format>
const char* name_of_format(const Entry (&table)[N], Format format) {
  for (const Entry& e : table)
    if (e.format == format) return e.name;
  return table[0].name;
}

// printf into a std::string of any length.
std::string format_string(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_string(const char* format, va_list args);

}  // namespace vorna
