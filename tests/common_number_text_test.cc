// The floor's shortest number text: awkward doubles give the expected text
// and read back to the same bits; every NaN is "nan".
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "common/number_text.h"

namespace {

using qv::common::append_shortest;
using qv::common::shortest;

// The bit patterns are compared instead of using ==, which would take -0.0 and 0.0 as equal.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double read_back(const std::string& text) {
  double v = 0;
  // The whole text must parse without an error. Otherwise the failure is recorded and whatever v
  // holds is returned.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_EQ(ec, std::errc()) << text;
  EXPECT_EQ(end, text.data() + text.size()) << text;
  return v;
}

TEST(CommonNumberText, AwkwardValuesHaveTheirShortestText) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {0.1, "0.1"},
      {1e-4, "1e-04"},   // the exponent form where it is shorter
      {1e-3, "0.001"},   // plain where it is no longer
      {1e-5, "1e-05"},
      {1.2345678901234568e17, "123456789012345680"},
      {1e17, "1e+17"},
      {1e22, "1e+22"},
      {123456.0, "123456"},
      {0.30000000000000004, "0.30000000000000004"},
      {2.0 / 3.0, "0.6666666666666666"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::lowest(), "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-std::numeric_limits<double>::denorm_min(), "-5e-324"},
      {2.225073858507201e-308, "2.225073858507201e-308"},  // the largest subnormal
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // Each case checks the text and also that the text reads back to the same bits, so "-0" must
  // come back as negative zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shortest(c.value), c.text);
    EXPECT_TRUE(same_bits(read_back(shortest(c.value)), c.value));
  }
}

TEST(CommonNumberText, EveryNanIsWrittenNan) {
  const double quiet = std::numeric_limits<double>::quiet_NaN();
  double payload = 0;
  const std::uint64_t bits = 0xFFF8'0000'0000'1234;  // negative, with a payload
  std::memcpy(&payload, &bits, sizeof payload);
  // Both signs, a payload and a signaling NaN all give "nan", with no sign and no payload.
  for (const double v : {quiet, -quiet, payload, std::numeric_limits<double>::signaling_NaN()}) {
    EXPECT_EQ(shortest(v), "nan");
  }
}

TEST(CommonNumberText, AppendsAfterWhatIsThere) {
  std::string line = "x=";
  // The text is added after "x=", and what was already there is kept.
  append_shortest(line, 0.5);
  line += ',';
  append_shortest(line, std::nan(""));
  EXPECT_EQ(line, "x=0.5,nan");
}

// Random bit patterns include subnormals, infinities and both zeros. NaNs are skipped because
// "nan" cannot bring back their bits.
TEST(CommonNumberText, RandomBitPatternsReadBackExactly) {
  // A fixed seed gives the same 200000 patterns on every run, so a failure can be repeated.
  std::mt19937_64 random(20260613);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isnan(v)) continue;
    const std::string text = shortest(v);
    // ASSERT stops at the first mismatch instead of reporting every later one.
    ASSERT_TRUE(same_bits(read_back(text), v)) << text;
  }
}

}  // namespace
