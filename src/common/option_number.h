// A number given to a program's option, read exactly: the whole text is the
// number, std::from_chars reads it (so "010" is 10, never octal, and no long
// double rounding), a leading '+' is allowed, and a number beyond a double,
// nan, inf, hex or blanks are refused. quorvid-frf, quorvid-modes and
// quorvid-plot read their numeric options with these:
//
//   std::optional<double> v = qv::common::exact_number("+2.5");         // 2.5
//   double d = qv::common::option_number("--fs", text);                  // or throws
//   long long n = qv::common::option_whole("--segment", text, 2);        // or throws
//
// The option_ forms throw option_value_error with the message the programs
// print after their name, such as "--segment: 'abc' is not a whole number";
// option_value holds an option's text and the value its rule read.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::common {

// A finite double in the whole of text; none otherwise.
std::optional<double> exact_number(std::string_view text);

// A whole number (of long long) in the whole of text; none otherwise.
std::optional<long long> exact_whole(std::string_view text);

struct option_value_error : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// An option's value as a command-line parser hands over its text: take() reads
// it by the option's rule at once, but a text the rule refuses keeps its
// message until the program takes the value (*v throws it). So a program
// reports the refusals in the order of its own rules between options, and its
// parser's help, version and unknown-option messages still come first.
template <class T>
struct option_value {
  std::string text;  // as given; empty: not given
  std::optional<T> value;
  std::string refusal;

  // rule(option, text) returns the value or throws std::invalid_argument with the message.
  template <class Rule>
  void take(const std::string& option, const std::string& given, const Rule& rule) {
    text = given;
    value.reset();
    refusal.clear();
    if (text.empty()) return;
    try {
      value = rule(option, text);
    } catch (const std::invalid_argument& e) {
      refusal = e.what();
    }
  }
  explicit operator bool() const { return !text.empty(); }
  const T& operator*() const {
    if (!refusal.empty()) throw option_value_error(refusal);
    return *value;
  }
  const T* operator->() const { return &**this; }
};

// "OPTION: 'TEXT' is not a number".
double option_number(std::string_view option, std::string_view text);

// "OPTION: 'TEXT' is not a whole number", "OPTION: TEXT is less than LEAST".
long long option_whole(std::string_view option, std::string_view text, long long least);

}  // namespace qv::common
