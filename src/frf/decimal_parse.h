// A decimal number read from text exactly as std::from_chars reads it, with the
// short numbers a logger writes taken on a fast path:
//
//   double v;
//   const std::from_chars_result r = qv::frf::parse_decimal(begin, end, v);
//
// The value, the end pointer and the error code are those of
// std::from_chars(begin, end, v, std::chars_format::general) for every text.
// The fast path takes "[-]digits[.digits][e[+-]digits]" of at most 19 digits
// whose value m is at most 2^53 and whose power of ten p is within +-22: m and
// 10^|p| are then exact doubles, and one multiplication or division rounds
// their product or quotient correctly, as the full conversion does. Anything
// else (more digits, larger powers, "inf", "nan", a lone sign or point, an
// exponent without digits) goes to std::from_chars.
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace qv::frf {

namespace decimal_detail {

inline constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int kLargestExactPower = 22;
inline constexpr int kMostDigits = 19;  // 10^19 - 1 fits in 64 bits
inline constexpr std::uint64_t kLargestExactMantissa = std::uint64_t(1) << 53;

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline constexpr std::uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The 8 bytes at p, the first in the lowest byte.
inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Adds the run of digits at p (at most 8; 8 bytes must be readable) to m;
// returns how many there were. Each byte minus '0' is below 10 for a digit;
// the digits are moved to the top of the word, under zeros for leading
// digits, and combined in pairs, fours, then eights.
inline int add_digit_run(const char* p, std::uint64_t& m) {
  const std::uint64_t x = load8(p) ^ 0x3030303030303030;
  // The high bit of a byte is set where the byte is not a digit (x >= 10); a
  // carry leaves a byte only above the first such byte.
  const std::uint64_t not_digits = ((x + 0x7676767676767676) | x) & 0x8080808080808080;
  const int n = not_digits == 0 ? 8 : std::countr_zero(not_digits) / 8;
  if (n == 0) return 0;
  std::uint64_t w = x << (8 * (8 - n));
  w = w * 10 + (w >> 8);
  w = (((w & 0x000000FF000000FF) * 0x000F424000000064) + (((w >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
      32;
  m = m * kPowersOfTen[n] + w;
  return n;
}

// Adds the digits from p on to m; returns where they end.
inline const char* add_digits(const char* p, const char* end, std::uint64_t& m) {
  while (end - p >= 8) {
    const int n = add_digit_run(p, m);
    p += n;
    if (n < 8) return p;
  }
  while (p != end && is_digit(*p)) m = m * 10 + static_cast<unsigned char>(*p++ - '0');
  return p;
}

}  // namespace decimal_detail

inline std::from_chars_result parse_decimal(const char* begin, const char* end, double& value) {
  using namespace decimal_detail;
  const char* p = begin;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::uint64_t m = 0;  // wraps past 19 digits, and is then not used
  const char* digits_begin = p;
  p = add_digits(p, end, m);
  int digits = static_cast<int>(p - digits_begin);
  int fraction = 0;
  if (p != end && *p == '.') {
    const char* fraction_begin = ++p;
    p = add_digits(p, end, m);
    fraction = static_cast<int>(p - fraction_begin);
    digits += fraction;
  }
  if (digits == 0 || digits > kMostDigits || m > kLargestExactMantissa) {
    return std::from_chars(begin, end, value, std::chars_format::general);
  }
  int exponent = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool negative_exponent = q != end && *q == '-';
    if (q != end && (*q == '-' || *q == '+')) ++q;
    const char* exponent_begin = q;
    while (q != end && is_digit(*q) && q - exponent_begin < 3) exponent = exponent * 10 + (*q++ - '0');
    if (q == exponent_begin || (q != end && is_digit(*q))) {
      return std::from_chars(begin, end, value, std::chars_format::general);
    }
    if (negative_exponent) exponent = -exponent;
    p = q;
  }
  const int power = exponent - fraction;
  if (power < -kLargestExactPower || power > kLargestExactPower) {
    return std::from_chars(begin, end, value, std::chars_format::general);
  }
  const double exact = static_cast<double>(m);
  const double v = power >= 0 ? exact * kExactPowers[power] : exact / kExactPowers[-power];
  value = negative ? -v : v;
  return {p, std::errc()};
}

}  // namespace qv::frf
