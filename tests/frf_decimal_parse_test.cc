// The table reader's number parser against std::from_chars: for every text,
// random or built to sit on an edge of the fast path, the same double (to the
// bit), the same end and the same error, also when the text is cut short at
// any byte (the text sits at the very end of its own allocation, so a read
// past the end shows under the address sanitizer).
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frf/decimal_parse.h"

namespace {

// Parses text[0, length) both ways from a copy that ends where the text ends;
// returns an empty string when they agree, else what differs.
std::string disagreement(const std::string& text, std::size_t length) {
  const std::unique_ptr<char[]> copy(new char[length == 0 ? 1 : length]);
  std::memcpy(copy.get(), text.data(), length);
  const char* b = copy.get();
  const char* e = b + length;
  double want = -12345.5, got = -12345.5;  // left as they are on an error
  const std::from_chars_result w = std::from_chars(b, e, want, std::chars_format::general);
  const std::from_chars_result g = qv::frf::parse_decimal(b, e, got);
  if (w.ptr == g.ptr && w.ec == g.ec && std::bit_cast<std::uint64_t>(want) == std::bit_cast<std::uint64_t>(got)) {
    return "";
  }
  char detail[200];
  std::snprintf(detail, sizeof detail, "\"%s\": from_chars %.17g end %td error %d, parse_decimal %.17g end %td error %d",
                text.substr(0, length).c_str(), want, w.ptr - b, static_cast<int>(w.ec), got, g.ptr - b,
                static_cast<int>(g.ec));
  return detail;
}

// Every prefix of the text, the whole text last.
void expect_agreement_at_every_cut(const std::string& text) {
  for (std::size_t length = 0; length <= text.size(); ++length) {
    const std::string d = disagreement(text, length);
    EXPECT_EQ(d, "");
    if (!d.empty()) return;
  }
}

TEST(FrfDecimalParse, EdgesOfTheFastPathAgreeWithFromChars) {
  const char* const texts[] = {
      // 2^53 is the largest exact mantissa; 2^53 + 1 must take the full conversion.
      "9007199254740992", "9007199254740993", "9007199254740992e22", "9007199254740993e-22", "900719925474099.3e1",
      // 19 and 20 digits, with and without a point; leading zeros count as digits.
      "1234567890123456789", "12345678901234567890", "0.000000000000000001", "0.0000000000000000001",
      "00000000000000000001", "1.000000000000000000001", "123456789012345.6789", "4503599627370497.5",
      // Powers of ten at and past +-22, also made up of the exponent and the fraction.
      "1e22", "1e23", "1e-22", "1e-23", "1.5e21", "1.5e22", "0.1e-21", "0.1e-22", "12345e18", "12345e19",
      "1.2345e-18", "1.2345e-19", "9.999999999999999e22", "1e+22", "1E-22", "1e022", "1e0022", "1e-0022",
      // Underflow and overflow: subnormals, zero, the largest double and beyond.
      "1e-999", "-1e-999", "1e999", "-1e999", "1e-320", "4.9e-324", "2.4703282292062327e-324",
      "2.4703282292062328e-324", "2.2250738585072011e-308", "2.2250738585072014e-308", "1.7976931348623157e308",
      "1.7976931348623158e308", "1.7976931348623159e308", "0e999", "0e-999", "0.0e400", "1e2147483648",
      "1e-2147483649", "1e99999999999999999999",
      // Signs, points, exponents that are not one.
      "0", "-0", "-0.0", "-0e5", "0.", ".5", "-.5", "5.", "5.e3", ".e3", ".", "-", "--5", "-+5", "+5", "1e", "1e+",
      "1e-", "1ee5", "1e+-5", "1.2.3", "1..2", "1e5.5", "1,5", "1 5", "1e5 ", "12345678x", "1234567.x",
      "0.12345678", "0.123456789", "12345678.87654321", "-12345678.87654321e-5",
      // Words and other forms from_chars reads or refuses.
      "inf", "-inf", "infinity", "INF", "nan", "-nan", "nan(123)", "NaN", "0x10", "0x1p3", "", " 1", "\t1",
      // Where the digits meet other bytes at each place of an 8-byte run.
      "1/2", "1:2", "12/", "123:", "1234/5", "12345:6", "123456/", "1234567:", "12345678/", "0.1234567/",
      "0.12345678:", "9.99999999\x7f", "9.9999999\xb9", "1.5e0\xb0", "1.00000000e-05"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    expect_agreement_at_every_cut(text);
  }
}

// Random doubles of every magnitude (random bits, subnormals and huge values
// included) in the forms loggers and programs write them.
TEST(FrfDecimalParse, RandomDoublesInEveryFormatAgreeWithFromChars) {
  std::mt19937_64 random(20261213);
  std::uniform_int_distribution<int> precision(0, 20);
  char text[400];
  std::size_t cases = 0;
  for (int i = 0; i < 40000; ++i) {
    double v;
    switch (i % 4) {
      case 0:  // any bits that are a finite number
        do v = std::bit_cast<double>(random()); while (!std::isfinite(v));
        break;
      case 1:  // a measurement's range
        v = std::ldexp(static_cast<double>(random() >> 11), -53) * std::pow(10.0, static_cast<int>(random() % 30) - 15);
        break;
      case 2:  // times on a grid
        v = static_cast<double>(random() % 10000000) * 1e-4;
        break;
      default:  // small integers and their negatives
        v = static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000);
        break;
    }
    if (random() % 2 != 0) v = -v;
    const int p = precision(random);
    const std::string forms[] = {
        std::string(text, std::to_chars(text, text + sizeof text, v).ptr),
        std::string(text, std::size_t(std::snprintf(text, sizeof text, "%.*e", p, v))),
        std::string(text, std::size_t(std::snprintf(text, sizeof text, "%.*E", p, v))),
        std::string(text, std::size_t(std::snprintf(text, sizeof text, "%.*g", p, v))),
        std::abs(v) < 1e30 ? std::string(text, std::size_t(std::snprintf(text, sizeof text, "%.*f", p, v))) : "0"};
    for (const std::string& form : forms) {
      const std::string d = disagreement(form, form.size());
      ASSERT_EQ(d, "");
      ++cases;
    }
  }
  EXPECT_EQ(cases, 200000u);
}

// Random texts from the number's alphabet: runs of digits of any length
// around a point, exponents of any sign and width, and a random byte after,
// each cut at every byte.
TEST(FrfDecimalParse, RandomDigitTextsAgreeWithFromCharsAtEveryCut) {
  std::mt19937_64 random(7);
  const std::string after = " \t,;\nxe.E+-0/:";
  auto digits = [&](int most) {
    std::string d(random() % static_cast<unsigned>(most + 1), '0');
    for (char& c : d) c = static_cast<char>('0' + random() % (random() % 4 == 0 ? 2 : 10));  // runs of 0 and 1 too
    return d;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    if (random() % 3 == 0) text += '-';
    text += digits(i % 2 == 0 ? 10 : 24);
    if (random() % 4 != 0) text += '.' + digits(i % 2 == 0 ? 10 : 24);
    if (random() % 2 != 0) {
      text += random() % 2 != 0 ? 'e' : 'E';
      const auto sign = random() % 3;
      if (sign != 0) text += sign == 1 ? '-' : '+';
      text += digits(random() % 8 == 0 ? 12 : 3);
    }
    if (random() % 2 != 0) text += after[random() % after.size()];
    SCOPED_TRACE(text);
    expect_agreement_at_every_cut(text);
    if (HasFailure()) return;
  }
}

}  // namespace
