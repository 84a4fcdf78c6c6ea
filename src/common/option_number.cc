// Options' numbers read exactly; see option_number.h.
#include "common/option_number.h"

#include <charconv>
#include <cmath>
#include <string>

#include "common/quoting.h"

namespace qv::common {

namespace {

// The text after an optional '+', which from_chars does not take; a sign after it is refused.
std::optional<std::string_view> unsigned_or_minus(std::string_view text) {
  // A leading '+' is dropped because std::from_chars does not accept one, and a sign right after
  // it is refused, so "+-5" never reads as -5; a lone "-" is passed on and fails in from_chars.
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return std::nullopt;
  }
  // Empty text, or a '+' with nothing after it, is no number.
  if (text.empty()) return std::nullopt;
  return text;
}

template <class T>
std::optional<T> read_whole_text(std::string_view text) {
  const std::optional<std::string_view> digits = unsigned_or_minus(text);
  if (!digits) return std::nullopt;
  T value{};
  const char* last = digits->data() + digits->size();
  const auto [end, ec] = std::from_chars(digits->data(), last, value);
  // Requiring end == last refuses trailing text, so "2.5x" and "2.5 " fail; a value out of the
  // type's range fails through ec (result_out_of_range).
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> exact_number(std::string_view text) {
  const std::optional<double> v = read_whole_text<double>(text);
  // from_chars for double accepts "inf" and "nan", so they are refused here; "1e400" has already
  // failed as out of range.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// For long long, "2.5" stops at the '.', and the end check in read_whole_text refuses it.
std::optional<long long> exact_whole(std::string_view text) { return read_whole_text<long long>(text); }

double option_number(std::string_view option, std::string_view text) {
  const std::optional<double> v = exact_number(text);
  if (!v) throw option_value_error(std::string(option) + ": " + quoted(std::string(text)) + " is not a number");
  return *v;
}

long long option_whole(std::string_view option, std::string_view text, long long least) {
  const std::optional<long long> v = exact_whole(text);
  if (!v) throw option_value_error(std::string(option) + ": " + quoted(std::string(text)) + " is not a whole number");
  // The text is not quoted here because it has already read as a whole number.
  if (*v < least)
    throw option_value_error(std::string(option) + ": " + std::string(text) + " is less than " + std::to_string(least));
  return *v;
}

}  // namespace qv::common
