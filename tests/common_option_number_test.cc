// The floor's exact reading of options' numbers: which texts are numbers (no
// octal, no hex, no blanks, nothing beyond a double), the messages the
// programs print, and an option's refused value held until it is taken.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/option_number.h"

namespace {

using namespace qv::common;

TEST(CommonOptionNumber, TextsThatAreNumbersAndTextsThatAreNot) {
  const struct {
    const char* text;
    std::optional<double> number;
    std::optional<long long> whole;
  } cases[] = {
      {"3", 3, 3},
      {"+3", 3, 3},
      {"-3", -3, -3},
      {"010", 10, 10},  // decimal, not octal
      {"0.1", 0.1, std::nullopt},
      {"1e3", 1000, std::nullopt},
      {"1.7976931348623157e308", 1.7976931348623157e308, std::nullopt},
      {"9223372036854775807", 9223372036854775807.0, 9223372036854775807LL},
      {"9223372036854775808", 9223372036854775808.0, std::nullopt},
      {"1e400", std::nullopt, std::nullopt},
      {"1e-400", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {" 3", std::nullopt, std::nullopt},
      {"3 ", std::nullopt, std::nullopt},
      {"+-3", std::nullopt, std::nullopt},
      {"++3", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"-infinity", std::nullopt, std::nullopt},
      {"1,5", std::nullopt, std::nullopt},
      {"3abc", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(exact_number(c.text), c.number);
    EXPECT_EQ(exact_whole(c.text), c.whole);
  }
}

TEST(CommonOptionNumber, RefusalsNameTheOptionAndTheText) {
  const auto message = [](auto read) -> std::string {
    try {
      read();
    } catch (const option_value_error& e) {
      return e.what();
    }
    return "(no error)";
  };
  EXPECT_EQ(message([] { return option_number("--fs", "1e400"); }), "--fs: '1e400' is not a number");
  EXPECT_EQ(message([] { return option_number("--fs", "a\tb"); }), "--fs: 'a\\tb' is not a number");
  EXPECT_EQ(message([] { return option_whole("--segment", "abc", 2); }), "--segment: 'abc' is not a whole number");
  EXPECT_EQ(message([] { return option_whole("--segment", "2.0", 2); }), "--segment: '2.0' is not a whole number");
  EXPECT_EQ(message([] { return option_whole("--segment", "+1", 2); }), "--segment: +1 is less than 2");
  EXPECT_EQ(option_whole("--segment", "+2", 2), 2);
  EXPECT_EQ(option_number("--fs", "+1024"), 1024);
}

// A refused value is no error until the program takes it; a value taken again replaces the first.
TEST(CommonOptionNumber, ARefusedValueWaitsUntilTaken) {
  const auto whole_from_2 = [](const std::string& option, const std::string& text) {
    return option_whole(option, text, 2);
  };
  option_value<long long> v;
  EXPECT_FALSE(v);
  v.take("--segment", "", whole_from_2);
  EXPECT_FALSE(v) << "an empty text is no value";
  v.take("--segment", "1", whole_from_2);
  ASSERT_TRUE(v);
  EXPECT_EQ(v.text, "1");
  EXPECT_THROW(*v, option_value_error);
  v.take("--segment", "64", whole_from_2);
  EXPECT_EQ(*v, 64);
}

}  // namespace
