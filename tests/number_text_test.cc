// The number writer (format_e, format_g, format_d, format_to) against the C
// library's snprintf, whose exponent this file widens to three digits itself:
// known strings first, then edge values at every precision, the points where
// %g switches notation, exact decimal ties, and millions of random values.
// Then the checks of formats against their arguments, which refuse misuse
// when the call is compiled.
// Random cases use fixed generator start values, so a failure reproduces.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/number_text.h"
#include "platform/streams.h"
#include "test_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kRandomScale = 20;  // the sanitizer build runs a twentieth of the random cases
#else
constexpr int kRandomScale = 1;
#endif

// The C library's text for one conversion, exponent widened to three digits,
// "-nan" written "nan", then right-aligned in `width` (the width counts the
// widened text).
std::string c_text(char type, double v, int width, int precision) {
  char buf[512];
  std::snprintf(buf, sizeof buf, type == 'e' ? "%.*e" : "%.*g", precision, v);
  std::string s = buf;
  if (s == "-nan") s = "nan";
  size_t e = s.find('e');
  if (e != std::string::npos) {
    size_t digits = e + 2;  // past the letter and the sign
    if (s.size() - digits < 3) s.insert(digits, 3 - (s.size() - digits), '0');
  }
  if (s.size() < size_t(width)) s.insert(0, size_t(width) - s.size(), ' ');
  return s;
}

std::string qv_text(char type, double v, int width, int precision) {
  char buf[160];
  size_t n = type == 'e' ? qv::format_e(buf, v, width, precision) : qv::format_g(buf, v, width, precision);
  return std::string(buf, n);
}

std::string describe(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g (%a)", v, v);
  return buf;
}

// Compares one conversion with the C library; keeps the first few mismatches.
struct comparer {
  long cases = 0;
  long mismatches = 0;
  std::string first;

  void check(char type, double v, int width, int precision) {
    ++cases;
    std::string want = c_text(type, v, width, precision);
    std::string got = qv_text(type, v, width, precision);
    if (got == want) return;
    if (++mismatches <= 10) {
      first += "  %" + std::to_string(width) + "." + std::to_string(precision) + type + " of " + describe(v) +
               ": got \"" + got + "\", want \"" + want + "\"\n";
    }
  }
  // Both notations at every precision the writer takes.
  void check_all_precisions(double v) {
    for (int p = 0; p <= 17; ++p) {
      check('e', v, 0, p);
      check('g', v, 0, p);
    }
  }
};

#define EXPECT_NO_MISMATCH(c) EXPECT_EQ((c).mismatches, 0) << (c).cases << " cases, first mismatches:\n" << (c).first

// The conversions the program writes with.
struct program_format {
  char type;
  int width, precision;
};
constexpr program_format kProgramFormats[] = {{'e', 15, 6}, {'e', 12, 6}, {'g', 12, 4}, {'g', 12, 5},
                                              {'g', 9, 4},  {'g', 10, 5}, {'g', 12, 6}, {'g', 14, 4}};

constexpr uint64_t kPowers[] = {10, 100, 1000, 10000, 100000, 1000000, 10000000, 1000000000};

double parse(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

TEST(NumberText, KnownStrings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    char type;
    int width, precision;
    double v;
    const char* want;
  } cases[] = {
      {'e', 15, 6, 1.5, "  1.500000e+000"},
      {'g', 12, 4, 2e-5, "      2e-005"},
      {'e', 15, 6, 0.0, "  0.000000e+000"},
      {'e', 15, 6, -0.0, " -0.000000e+000"},
      {'g', 12, 4, 0.0, "           0"},
      {'g', 12, 4, -0.0, "          -0"},
      {'e', 15, 6, -1234.5678, " -1.234568e+003"},
      {'e', 15, 6, 9.99999951, "  1.000000e+001"},
      {'e', 15, 6, 1e100, "  1.000000e+100"},
      {'e', 15, 6, -1e-300, " -1.000000e-300"},
      {'e', 12, 6, DBL_MAX, "1.797693e+308"},  // wider than the field: nothing cut
      {'e', 15, 6, DBL_TRUE_MIN, "  4.940656e-324"},
      {'g', 12, 4, DBL_TRUE_MIN, "  4.941e-324"},
      {'g', 12, 4, 12345.0, "  1.234e+004"},  // exact tie: to even,
      {'g', 12, 5, 12345.0, "       12345"},
      {'g', 12, 4, 9.99951, "          10"},
      {'g', 12, 4, 9.9995, "       9.999"},  // the double lies below the tie,
      {'g', 12, 4, 0.0001, "      0.0001"},
      {'g', 12, 4, 0.00001, "      1e-005"},
      {'g', 12, 4, 1.0 / 3.0, "      0.3333"},
      {'g', 9, 4, 1000.0, "     1000"},
      {'g', 9, 4, 1e4, "   1e+004"},
      {'g', 14, 4, -2.5e-7, "     -2.5e-007"},
      {'e', 15, 6, nan, "            nan"},
      {'e', 15, 6, -nan, "            nan"},  // never "-nan"
      {'g', 12, 4, -nan, "         nan"},
      {'e', 15, 6, inf, "            inf"},
      {'g', 12, 4, -inf, "        -inf"},
      {'e', 0, 0, 2.5, "2e+000"},     // exact tie: to even
      {'e', 0, 0, 3.5, "4e+000"},
      {'e', 0, 1, 0.125, "1.2e-001"},  // exact tie: to even
      {'e', 0, 2, 0.125, "1.25e-001"},
      {'g', 0, 0, 0.5, "0.5"},
      {'g', 0, 1, 0.25, "0.2"},
  };
  for (const auto& c : cases) {
    std::string got = qv_text(c.type, c.v, c.width, c.precision);
    EXPECT_EQ(got, c.want) << "%" << c.width << "." << c.precision << c.type << " of " << describe(c.v);
    // The C library agrees once its exponent is widened.
    EXPECT_EQ(c_text(c.type, c.v, c.width, c.precision), c.want) << describe(c.v);
  }
}

TEST(NumberText, EdgeValuesAtEveryPrecision) {
  std::vector<double> values = {
      0.0, DBL_MIN, DBL_TRUE_MIN, std::nextafter(DBL_MIN, 0.0), 2 * DBL_TRUE_MIN, 3 * DBL_TRUE_MIN,
      DBL_MAX, std::nextafter(DBL_MAX, 0.0), FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 0.125, 2.5, 0.5, 1.5, 0.25,
      0.375, 1e-4, 1e-5, 9.9995, 9.99995, 99995.0, 999950.0, 0.00099995, 9.9999995, 0.1, 0.2, 0.3,
      1.0 / 3.0, 2.0 / 3.0, M_PI, M_E, 1e15, 1e16, 1e17, 1e22, 1e23, 9007199254740992.0,
      9007199254740994.0, 18446744073709551616.0, 9223372036854775808.0, 123456789012345678.0,
      1e308, 1e-308, 1e-320, 4.9e-324, 5e-324, 1e-323, 2.2250738585072009e-308, 1.7976931348623157e308,
      parse("1e-324"), parse("2.4703282292062328e-324"), 0.05, 0.15, 0.35, 1.45, 1.25e-5, 8.5, 9.5,
      1e21, 1e-7, 999999.5, 9999999.5, 0.999999995,
      std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
  };
  comparer c;
  for (double v : values) {
    for (double w : {v, -v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)}) {
      c.check_all_precisions(w);
      c.check_all_precisions(-w);
    }
  }
  EXPECT_NO_MISMATCH(c);
}

// 10^x, the %g switch point (10^p - 1/2)·10^(x-p) and their neighbours, for
// every decimal exponent of a double and every precision.
TEST(NumberText, PowersOfTenAndNotationSwitchPoints) {
  comparer c;
  for (int x = -330; x <= 310; ++x) {
    std::vector<double> values = {parse("1e" + std::to_string(x))};
    for (int p = 1; p <= 17; ++p) {
      // p nines then a five: the tie between p nines and 10^p at p digits.
      values.push_back(parse("0." + std::string(size_t(p), '9') + "5e" + std::to_string(x)));
    }
    for (double v : values) {
      for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)}) {
        if (!std::isfinite(w)) continue;
        c.check_all_precisions(w);
      }
    }
  }
  EXPECT_NO_MISMATCH(c);
}

// Values whose exact decimal ends in a 5 just past the kept digits (exact ties,
// rounded to even), and their neighbours, which must round away from the tie.
TEST(NumberText, ExactTiesAndTheirNeighbours) {
  std::mt19937_64 gen(20240611);
  comparer c;
  const int count = 40000 / kRandomScale;
  for (int n = 0; n < count; ++n) {
    double v;
    if (n % 2 == 0) {
      // k·2^-j: an exact binary fraction, whose decimal ends in 5.
      uint64_t k = gen() >> (11 + gen() % 40);
      v = std::ldexp(double(k | 1), -int(gen() % 80));
    } else {
      // A decimal with a final 5, exactly representable when small enough.
      std::string digits = std::to_string(gen() % 100000000000000ull) + "5";
      v = parse(digits + "e" + std::to_string(int(gen() % 40) - 10));
    }
    for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, INFINITY)}) c.check_all_precisions(w);
  }
  EXPECT_NO_MISMATCH(c);
}

TEST(NumberText, RandomDoublesOverTheWholeRange) {
  std::mt19937_64 gen(1);
  comparer c;
  const int count = 1500000 / kRandomScale;
  for (int n = 0; n < count; ++n) {
    uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    const program_format& f = kProgramFormats[n % 8];
    c.check(f.type, v, f.width, f.precision);
    c.check(n % 2 ? 'e' : 'g', v, 0, int(gen() % 18));
  }
  EXPECT_NO_MISMATCH(c);
}

TEST(NumberText, RandomFloatsWidenedToDouble) {
  std::mt19937 gen(2);
  comparer c;
  const int count = 1500000 / kRandomScale;
  for (int n = 0; n < count; ++n) {
    uint32_t bits = gen();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    double v = f;
    const program_format& pf = kProgramFormats[n % 8];
    c.check(pf.type, v, pf.width, pf.precision);
    c.check(n % 2 ? 'g' : 'e', v, 0, int(gen() % 18));
  }
  EXPECT_NO_MISMATCH(c);
}

// Numbers as people and spectra write them: few digits, k/10^n.
TEST(NumberText, RandomValuesWithFewDigits) {
  std::mt19937_64 gen(3);
  comparer c;
  const int count = 1000000 / kRandomScale;
  for (int n = 0; n < count; ++n) {
    uint64_t k = gen() % kPowers[gen() % 8];
    int scale = int(gen() % 30) - 8;
    double v = parse(std::to_string(k) + "e" + std::to_string(-scale));
    if (gen() % 2) v = -v;
    const program_format& f = kProgramFormats[n % 8];
    c.check(f.type, v, f.width, f.precision);
    c.check(n % 2 ? 'e' : 'g', v, 0, int(gen() % 18));
  }
  EXPECT_NO_MISMATCH(c);
}

TEST(NumberText, IntegersAndWidths) {
  struct {
    long long v;
    int width;
    const char* want;
  } cases[] = {
      {0, 0, "0"},     {42, 5, "   42"},  {-42, 5, "  -42"}, {123456, 3, "123456"},
      {LLONG_MIN, 0, "-9223372036854775808"}, {LLONG_MAX, 22, "   9223372036854775807"},
  };
  for (const auto& c : cases) {
    char buf[64];
    EXPECT_EQ(std::string(buf, qv::format_d(buf, c.v, c.width)), c.want);
  }
}

TEST(NumberText, FormattedLinesMatchTheCLibrary) {
  std::mt19937_64 gen(4);
  for (int n = 0; n < 20000; ++n) {
    double a = std::ldexp(double(gen() >> 11) / 9007199254740992.0, int(gen() % 80) - 40);
    double b = -float(a * 3.7);
    double c = double(gen() % 1000) / 8;
    char line[256];
    size_t len = qv::format_to(line, "%15.6e %15.6e %15.6e \n", a, b, c);
    EXPECT_EQ(std::string(line, len),
              c_text('e', a, 15, 6) + " " + c_text('e', b, 15, 6) + " " + c_text('e', c, 15, 6) + " \n");
    len = qv::format_to(line, "%12.5g %12.4g %12.4g \n", a, b, c);
    EXPECT_EQ(std::string(line, len),
              c_text('g', a, 12, 5) + " " + c_text('g', b, 12, 4) + " " + c_text('g', c, 12, 4) + " \n");
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(NumberText, IntegerTextAndLiteralConversions) {
  char line[512];
  size_t n = qv::format_to(line, "\n limit = %ld ", 262144L);
  EXPECT_EQ(std::string(line, n), "\n limit = 262144 ");
  n = qv::format_to(line, "[%5d|%d]", -7, 2147483647);
  EXPECT_EQ(std::string(line, n), "[   -7|2147483647]");
  n = qv::format_to(line, " File: %s opened. \n", "fft_1.out");
  EXPECT_EQ(std::string(line, n), " File: fft_1.out opened. \n");
  n = qv::format_to(line, "<%12s>", "abc");
  EXPECT_EQ(std::string(line, n), "<         abc>");
  n = qv::format_to(line, "no conversions at all\n");
  EXPECT_EQ(std::string(line, n), "no conversions at all\n");
  n = qv::format_to(line, "\n dt = %12.4g  sr = %12.4g ", 0.001, 1000.0);
  EXPECT_EQ(std::string(line, n), "\n dt =        0.001  sr =         1000 ");
  // Conversions past the third are read from the text as it is written.
  n = qv::format_to(line, "%d %5.2e %s %9.4g|%12s|%ld.", 1, 2.5, "x", 1e-5, "abc", 7L);
  EXPECT_EQ(std::string(line, n), "1 2.50e+000 x    1e-005|         abc|7.");
}

// format_bound() is the room out_stream reserves: it must never be short.
TEST(NumberText, BoundCoversWhatIsWritten) {
  std::mt19937_64 gen(5);
  std::string word(300, 'w');
  for (int n = 0; n < 100000; ++n) {
    uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    long long i = static_cast<long long>(gen());
    const char* s = word.c_str() + gen() % 300;
    size_t bound = qv::format_bound("%15.6e|%ld|%s|%14.4g\n", v, i, s, -v);
    std::vector<char> out(bound);  // exact size: the sanitizer build catches an overrun
    ASSERT_LE(qv::format_to(out.data(), "%15.6e|%ld|%s|%14.4g\n", v, i, s, -v), bound);
    const uint64_t u = gen();
    bound = qv::format_bound("%64.17e%64.17g%64d%d", v, -v, i, u);
    out.assign(bound, 0);
    ASSERT_LE(qv::format_to(out.data(), "%64.17e%64.17g%64d%d", v, -v, i, u), bound);
  }
}

TEST(NumberText, IntegerTypesOfEverySizeAndSign) {
  char line[128];
  size_t n = qv::format_to(line, "%d %d %d %d", int8_t(-128), uint8_t(255), int16_t(-32768), uint16_t(65535));
  EXPECT_EQ(std::string(line, n), "-128 255 -32768 65535");
  n = qv::format_to(line, "%ld|%ld|%12d", uint32_t(4294967295u), uint64_t(18446744073709551615ull), -5L);
  EXPECT_EQ(std::string(line, n), "4294967295|18446744073709551615|          -5");
}

// A format made when the program runs (a local object, not a constant) holds
// the same conversions as the constant one: clang 14 once laid out narrow
// position fields of such objects one byte off.
TEST(NumberText, FormatObjectsMadeAtRunTimeWriteAsConstants) {
  static constexpr qv::format_string<double, const char*, double> kConstant = "<%12.4g|%s|%15.6e>\n";
  const qv::format_string<double, const char*, double> local = "<%12.4g|%s|%15.6e>\n";
  const qv::line_format local_line = "[%12.5g %15.6e %9.4g]\n";
  char want[256], got[256];
  for (double v : {0.0, -1.5, 1e300, 2.5e-7}) {
    const char* const word = "text";
    const size_t n = qv::format_to(want, kConstant, v, word, -v);
    EXPECT_EQ(std::string(got, qv::format_to(got, local, v, word, -v)), std::string(want, n));
    const double values[] = {v, -v, v};
    const size_t m = qv::format_to(want, "[%12.5g %15.6e %9.4g]\n", v, -v, v);
    EXPECT_EQ(std::string(got, qv::detail::format_reals(got, local_line, values)), std::string(want, m));
  }
}

template <class T>
concept can_print_real = requires(qv::out_stream& out, const T& x) { out.print("%12.4g", x); };
template <class T>
concept can_print_text = requires(qv::out_stream& out, const T& x) { out.print("%s", x); };
template <class T>
concept can_format_integer = requires(char* dst, const T& x) { qv::format_to(dst, "%d", x); };

// What the checks take and refuse, decided when this file is compiled.
TEST(FormatCheck, ConversionsTakeTheirOwnKindOfArgument) {
  static_assert(qv::format_accepts<const char*>(" File: %s opened. \n"));
  static_assert(qv::format_accepts<char[260]>(" File: %s opened. \n"));
  static_assert(!qv::format_accepts<int>(" File: %s opened. \n"));
  static_assert(!qv::format_accepts<double>("%s"));
  static_assert(qv::format_accepts<int>("%d") && qv::format_accepts<uint32_t>("%ld"));
  static_assert(qv::format_accepts<long>("%5d") && qv::format_accepts<uint64_t>("%d"));
  static_assert(!qv::format_accepts<double>("%d") && !qv::format_accepts<const char*>("%ld"));
  static_assert(!qv::format_accepts<bool>("%d") && !qv::format_accepts<char>("%d"));
  static_assert(qv::format_accepts<double, double>("%15.6e %12.4g"));
  static_assert(!qv::format_accepts<float>("%15.6e") && !qv::format_accepts<long double>("%12.4g"));
  static_assert(!qv::format_accepts<int>("%12.4g") && !qv::format_accepts<long>("%15.6e"));
  static_assert(!qv::format_accepts<double>("%15.6e %15.6e") && !qv::format_accepts<double, double>("%15.6e"));
  static_assert(qv::format_accepts<>("no conversions at all\n") && !qv::format_accepts<int>("none"));
  // Types that no conversion takes are refused before any format is looked at,
  // so a requires-expression sees the refusal.
  static_assert(qv::printable<double> && qv::printable<int> && qv::printable<const char*> && qv::printable<char[4]>);
  static_assert(!qv::printable<float> && !qv::printable<bool> && !qv::printable<char> && !qv::printable<std::string>);
  static_assert(!qv::printable<long double> && !qv::printable<const int*> && !qv::printable<std::nullptr_t>);
  static_assert(can_print_real<double> && !can_print_real<float> && !can_print_real<long double>);
  static_assert(can_print_text<char[8]> && !can_print_text<std::string> && !can_print_text<const unsigned char*>);
  static_assert(can_format_integer<long> && !can_format_integer<bool> && !can_format_integer<char>);
}

// Misuse at the real entry points does not compile: each case is compiled on
// its own with this build's compiler and must fail for the reason given, and
// the same calls with fitting arguments (case 0) compile.
TEST(FormatCheck, MisuseDoesNotCompile) {
  static const char kSource[] = R"(
#include "platform/console.h"
void use(qv::console& con, qv::out_stream& out, int argc, double x, float f) {
  static constexpr qv::line_format kLine = "%12.4g %12.4g %12.4g \n";
  char text[128];
#if CASE == 0
  say(con, " File: %s opened. \n", "name");
  say(con, "\n limit = %ld ", argc);
  out.print("%15.6e %12.4g %s\n", x, double(f), text);
  qv::format_to(text, "%64.17e %d", x, argc);
  out.print_line(kLine, x, x, x);
  out.print_line("%15.6e %15.6e \n", x, x);
  out.print(kLine, x, x, x);
#elif CASE == 1
  say(con, " File: %s opened. \n", argc);
#elif CASE == 2
  out.print("\n limit = %ld ", x);
#elif CASE == 3
  out.print("%15.6e", f);
#elif CASE == 4
  qv::format_to(text, "%12.200e", x);
#elif CASE == 5
  qv::format_to(text, "%65.4g", x);
#elif CASE == 6
  qv::format_to(text, "%15.6e %15.6e", x);
#elif CASE == 7
  say(con, "\n dt = %10.5g sec ", x, x);
#elif CASE == 8
  out.print_line(kLine, x, x);
#elif CASE == 9
  out.print_line("%12.4g %d \n", x, x);
#elif CASE == 10
  qv::format_to(text, "%5.2s", "name");
#elif CASE == 11
  qv::format_to(text, "%x", argc);
#elif CASE == 12
  qv::format_to(text, "%012.4g", x);
#endif
  (void)con, (void)out, (void)argc, (void)x, (void)f, (void)text;
}
)";
  struct {
    int number;
    const char* misuse;
    const char* reason;  // in the compiler's message
  } cases[] = {
      {0, "none: every call fits", nullptr},
      {1, "an int for %s", "format_argument_does_not_match_its_conversion"},
      {2, "a double for %ld", "format_argument_does_not_match_its_conversion"},
      {3, "a float for %e", "printable"},
      {4, "a precision of 200", "format_width_or_precision_out_of_range"},
      {5, "a width of 65", "format_width_or_precision_out_of_range"},
      {6, "an argument missing", "format_arguments_and_conversions_differ_in_number"},
      {7, "an argument too many", "format_arguments_and_conversions_differ_in_number"},
      {8, "two values for a line of three", "format_arguments_and_conversions_differ_in_number"},
      {9, "a %d in a line of reals", "line_format_takes_two_or_three_e_or_g_conversions"},
      {10, "a precision for %s", "format_has_an_unsupported_conversion"},
      {11, "an unsupported conversion", "format_has_an_unsupported_conversion"},
      {12, "a flag (zero padding)", "format_has_an_unsupported_conversion"},
  };
  qv_test::temp_dir dir;
  const std::string source = dir / "misuse.cc";
  qv_test::write_file(source, kSource);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.misuse);
    const std::string command = std::string(QUORVID_CXX_COMPILER) + " -std=c++20 -fsyntax-only -I" +
                                QUORVID_SOURCE_DIR + "/src -DCASE=" + std::to_string(c.number) + " " + source +
                                " 2>&1";
    FILE* compiler = ::popen(command.c_str(), "r");
    ASSERT_NE(compiler, nullptr);
    std::string messages;
    char buf[4096];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, compiler)) > 0;) messages.append(buf, got);
    const int status = ::pclose(compiler);
    if (c.reason == nullptr) {
      EXPECT_EQ(status, 0) << command << "\n" << messages;
    } else {
      EXPECT_NE(status, 0) << command << ": compiled";
      EXPECT_NE(messages.find(c.reason), std::string::npos) << command << "\n" << messages;
    }
  }
}

}  // namespace
