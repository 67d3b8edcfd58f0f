// Numbers typed by a user (command-line options, the window's fields): only
// plain decimal numbers, and only what the destination type holds, so that
// nothing wraps, rounds to zero, turns infinite, is read as octal or hex, or
// loses characters on the way; and the looser numbers of data files, strtod's
// forms over a whole field.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorna {

enum class number_check { ok, not_plain, out_of_range };

// A whole number: an optional '-' and decimal digits, nothing else (no
// blanks, no '+', no "0x" prefix; leading zeros are decimal). out_of_range
// when outside [min, max], however many digits it has. O(length).
number_check parse_plain_integer(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value);

// A decimal real number: an optional '-', digits with an optional '.' and an
// optional exponent ("1.5", ".5", "2e-3"); no blanks, '+', hex, "inf" or
// "nan". out_of_range when it overflows the type (single precision when
// `single`) or when a non-zero value would become zero there. O(length).
number_check parse_plain_real(std::string_view text, bool single, double& value);

// A number read from a data file: the whole text, as strtod reads it (blanks
// before it, '+', hex, "inf" and "nan" included), sets `value`. False for an
// empty text or one with anything after the number; true for infinities and
// NaN too, so a caller that wants finite values checks them. O(length).
bool parse_whole_double(std::string_view text, double& value);

}  // namespace vorna
