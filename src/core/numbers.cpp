// Plain decimal numbers; see numbers.hpp.
#include "core/numbers.hpp"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vorna {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Use `value` only after ok: the last range check runs after it has been assigned, so an
// out_of_range result may have overwritten it.
number_check parse_plain_integer(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  if (i == text.size()) return number_check::not_plain;
  // The whole text is checked before its size is judged, so an overlong number with a stray letter
  // is not_plain, not out_of_range.
  for (std::size_t k = i; k < text.size(); ++k)
    if (!is_digit(text[k])) return number_check::not_plain;
  // Accumulated as a magnitude that stops growing past the range, so any
  // number of digits is judged without overflow.
  constexpr std::uint64_t kCap = std::uint64_t{1} << 63;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    // Past kCap / 10 one more digit must exceed 2^63. At or below it, the product plus 9 is at
    // most 2^63 + 1, which fits 64 unsigned bits, so the test after it sees a true value.
    if (magnitude > kCap / 10) return number_check::out_of_range;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > kCap) return number_check::out_of_range;
  }
  if (negative) {
    // Adding 1 before negating keeps INT64_MIN from overflowing: min = -5 gives -(-4) + 1 = 5.
    // With min at 0 or above, only "-0" gets through.
    if (min >= 0 ? magnitude != 0 : magnitude > static_cast<std::uint64_t>(-(min + 1)) + 1)
      return number_check::out_of_range;
    // A magnitude of 2^63 has no positive int64 form to negate, so it is mapped directly.
    value = magnitude == kCap ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return number_check::out_of_range;
    value = static_cast<std::int64_t>(magnitude);
  }
  return value < min || value > max ? number_check::out_of_range : number_check::ok;
}

number_check parse_plain_real(std::string_view text, bool single, double& value) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  std::size_t digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && is_digit(text[i]); ++i) ++digits;
  // Digits on both sides of the point are counted together: "5." and ".5" pass, "-" and "." do
  // not.
  if (digits == 0) return number_check::not_plain;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t start = i;
    for (; i < text.size() && is_digit(text[i]); ++i) {
    }
    if (i == start) return number_check::not_plain;
  }
  if (i != text.size()) return number_check::not_plain;
  const std::string copy(text);
  // strtod sets errno on a range error but does not reset it on success, so an old ERANGE would
  // otherwise be taken for this number's.
  errno = 0;
  const double x = std::strtod(copy.c_str(), nullptr);
  // ERANGE: overflow, or a non-zero value that underflowed.
  if (errno == ERANGE || !std::isfinite(x)) return number_check::out_of_range;
  // The bounds are those of float, subnormals included: 1e39 and 1e-46 are refused, a plain zero
  // is not. The result stays a double, not rounded to float.
  if (single && (std::fabs(x) > FLT_MAX || (x != 0.0 && std::fabs(x) < FLT_TRUE_MIN)))
    return number_check::out_of_range;
  value = x;
  return number_check::ok;
}

bool parse_whole_double(std::string_view text, double& value) {
  if (text.empty()) return false;
  const std::string copy(text);  // strtod wants a terminated string
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  // Comparing with the full size also refuses a text with a zero byte inside, where strtod stops
  // early. `value` has been written by then, even on false.
  return end == copy.c_str() + copy.size();
}

}  // namespace vorna
