/*
 * Parses channel calibration text and unit strings, maps units and FRF forms to derivative orders,
 * and rescales spectral densities between displacement, velocity and acceleration forms.
 * parse_sensitivity splits "NUMBER [PREFIX V / UNIT]" and folds the voltage prefix into the
 * decimal exponent before converting, so a prefixed value is rounded once. quantity_of_unit,
 * quantity_order and form_order give the k that converted_unit and convert_to_form take.
 * derivative_factor builds (j 2 pi f)^k by exact quarter turns, and convert_to_form applies it
 * line by line: auto densities by its squared magnitude, cross densities by the complex factor.
 * uff_data_type and quantity_of_uff_data_type translate between quantities and UFF data type codes
 * through one switch.
 */
#include "frf/units.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <system_error>

#include "common/quoting.h"

namespace qv::frf {

namespace {

// Strips spaces and tabs at both ends only; an empty or all-blank text gives an empty view, so
// callers test empty() to find a missing part.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // The length is last non-blank + 1 - first: " 2mV " has first 1 and last 3, so substr(1, 3)
  // gives "2mV".
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> endings) {
  for (std::string_view e : endings)
    if (text.ends_with(e)) return true;
  return false;
}

bool is_any(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (text == w) return true;
  return false;
}

// Every parse error quotes the caller's original, untrimmed text and appends the reason.
[[noreturn]] void bad_sensitivity(std::string_view text, const std::string& why) {
  throw std::invalid_argument("the sensitivity " + common::quoted(text) + " " + why);
}

// The decimal exponent of a voltage unit's prefix: "V" 0, "mV" -3, "uV" -6.
std::optional<int> volt_exponent(std::string_view unit) {
  if (unit == "V") return 0;
  if (unit == "mV") return -3;
  if (unit == "uV" || unit == "\xC2\xB5V" || unit == "\xCE\xBCV") return -6;
  return std::nullopt;
}

// The length part of a unit of quantity q ("mm/s^2" -> "mm"), empty for g.
std::string_view length_part(std::string_view unit, quantity q) {
  // Displacement units have no time part, so the whole unit is the length; for the rates it is
  // what precedes the last slash, and a unit with no slash, such as g, yields empty.
  if (q == quantity::displacement) return unit;
  const std::size_t slash = unit.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : unit.substr(0, slash);
}

}  // namespace

// Reads the leading number with from_chars, which ignores the locale and takes no leading '+',
// then an optional "PREFIX V / UNIT" tail; a bare number keeps an empty unit and its value as
// read.
sensitivity parse_sensitivity(std::string_view text) {
  const std::string_view whole = trimmed(text);
  const char* const first = whole.data();
  const char* const last = whole.data() + whole.size();
  double value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  // An empty or all-blank text fails here, and so does a number too large for a double, since
  // from_chars then reports result_out_of_range.
  if (ec != std::errc{} || end == first) bad_sensitivity(text, "does not begin with a number");
  sensitivity result;
  const std::string_view rest = trimmed(std::string_view(end, static_cast<std::size_t>(last - end)));
  if (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
      bad_sensitivity(text, "has no '/' between the voltage and the unit (such as 2.25mV/N)");
    // Only the part before the first slash names the voltage, so "0.5V/(m/s^2)" leaves "(m/s^2)"
    // as the unit text.
    const std::optional<int> exponent = volt_exponent(trimmed(rest.substr(0, slash)));
    if (!exponent) bad_sensitivity(text, "is not in V, mV or uV per unit");
    std::string_view unit = trimmed(rest.substr(slash + 1));
    // One pair of enclosing parentheses is dropped and the inside trimmed: "( m/s^2 )" gives
    // "m/s^2".
    if (unit.size() >= 2 && unit.front() == '(' && unit.back() == ')') unit = trimmed(unit.substr(1, unit.size() - 2));
    if (unit.empty()) bad_sensitivity(text, "has no unit after the '/'");
    result.unit = std::string(unit);
    // Plain V keeps the parsed value; for mV or uV the number is re-read as text with the prefix's
    // exponent added, so "2.25mV" becomes "2.25e-3" rather than 2.25 times 0.001, which would
    // round twice.
    if (*exponent != 0) {
      // The number and the prefix read as one decimal, rounded once.
      std::string decimal(first, end);
      int power = *exponent;
      // An exponent already in the number is merged: "1.5e2mV" gives written 2, power -3 + 2 = -1,
      // and the text "1.5e-1". A '+' after the e is skipped because from_chars for int rejects it.
      if (const std::size_t e = decimal.find_first_of("eE"); e != std::string::npos) {
        int written = 0;
        std::from_chars(decimal.data() + e + 1 + (decimal[e + 1] == '+' ? 1 : 0), decimal.data() + decimal.size(),
                        written);
        power += written;
        decimal.resize(e);
      }
      decimal += 'e';
      decimal += std::to_string(power);
      // The rebuilt decimal overwrites value, giving one rounding of the combined number.
      std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
    }
  }
  // The negated comparison also rejects NaN; zero and negatives fail too, for bare and prefixed
  // numbers alike.
  if (!(value > 0) || !std::isfinite(value)) bad_sensitivity(text, "must be a finite number above 0");
  result.per_unit = value;
  return result;
}

std::optional<quantity> quantity_of_unit(std::string_view unit) {
  unit = trimmed(unit);
  // Rates match by suffix, so any length unit before "/s^2" counts, while displacement needs an
  // exact unit from the list; anything else, such as "N" or an empty text, gives no quantity.
  if (unit == "g" || unit == "G" || ends_with_any(unit, {"/s^2", "/s2", "/s**2", "/s\xC2\xB2", "/sec^2"}))
    return quantity::acceleration;
  if (ends_with_any(unit, {"/s", "/sec"})) return quantity::velocity;
  if (is_any(unit, {"m", "cm", "mm", "um", "\xC2\xB5m", "\xCE\xBCm", "nm", "in", "mil"})) return quantity::displacement;
  return std::nullopt;
}

// The return after the switch covers a value outside the three enumerators and gives an empty
// name.
std::string_view quantity_name(quantity q) {
  switch (q) {
    case quantity::displacement: return "displacement";
    case quantity::velocity: return "velocity";
    case quantity::acceleration: return "acceleration";
  }
  return {};
}

// Accepts only the exact names quantity_name produces, with no trimming or case folding.
quantity parse_quantity(std::string_view text) {
  for (quantity q : {quantity::displacement, quantity::velocity, quantity::acceleration})
    if (text == quantity_name(q)) return q;
  throw std::invalid_argument(common::quoted(text) + " is not acceleration, velocity or displacement");
}

std::string_view form_name(frf_form f) {
  switch (f) {
    case frf_form::receptance: return "receptance";
    case frf_form::mobility: return "mobility";
    case frf_form::accelerance: return "accelerance";
  }
  return {};
}

frf_form parse_form(std::string_view text) {
  for (frf_form f : {frf_form::receptance, frf_form::mobility, frf_form::accelerance})
    if (text == form_name(f)) return f;
  throw std::invalid_argument(common::quoted(text) + " is not accelerance, mobility or receptance");
}

// order is the target's derivative order: "mm" as displacement with k = 2 gives order 2, length
// "mm", and kPer[2] appends "/s^2".
std::string converted_unit(std::string_view unit, quantity from, int k) {
  if (k == 0) return std::string(unit);
  const int order = quantity_order(from) + k;
  const std::string_view length = length_part(trimmed(unit), from);
  if (length.empty()) {
    // g: an acceleration without a length unit, so seconds are multiplied in.
    const int seconds = quantity_order(quantity::acceleration) - order;
    return std::string(trimmed(unit)) + (seconds == 1 ? "*s" : "*s^" + std::to_string(seconds));
  }
  // Indexed by the target order 0 to 2: no per-second factor, one, or two.
  static constexpr std::string_view kPer[] = {"", "/s", "/s^2"};
  return std::string(length) + std::string(kPer[order]);
}

std::string frf_unit(std::string_view response_unit, std::string_view force_unit) {
  // Either unit missing makes the whole FRF unit unknown instead of half written.
  if (response_unit.empty() || force_unit.empty()) return {};
  std::string text;
  for (std::string_view u : {response_unit, force_unit}) {
    if (!text.empty()) text += '/';
    // Only a unit containing a slash is wrapped: "m/s^2" and "N" give "(m/s^2)/N", while "g" and
    // "N" give "g/N".
    const bool grouped = u.find('/') != std::string_view::npos;
    if (grouped) text += '(';
    text += u;
    if (grouped) text += ')';
  }
  return text;
}

// No quantity maps to 0, and the three codes differ, so quantity_of_uff_data_type can invert this
// switch by search.
int uff_data_type(std::optional<quantity> q) {
  if (!q) return 0;
  switch (*q) {
    case quantity::displacement: return 8;
    case quantity::velocity: return 11;
    case quantity::acceleration: return 12;
  }
  return 0;
}

std::optional<quantity> quantity_of_uff_data_type(int data_type) {
  for (quantity q : {quantity::displacement, quantity::velocity, quantity::acceleration})
    if (uff_data_type(q) == data_type) return q;
  return std::nullopt;
}

// The factor starts at 1 and turns a quarter at each of |k| steps, scaled by omega for k > 0 or by
// 1/omega for k < 0; f = 1 Hz, k = 2 gives 1, then (0, 2 pi), then (-4 pi^2, 0).
std::complex<double> derivative_factor(double frequency_hz, int k) {
  const double omega = 2 * std::numbers::pi * frequency_hz;
  // Dividing by a zero frequency has no value, so both parts are NaN; with k > 0 and f = 0 the
  // loop yields zeros instead.
  if (k < 0 && omega == 0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  std::complex<double> factor(1, 0);
  // Multiplying by j (or dividing: by -j) turns the parts exactly.
  for (int i = 0; i < std::abs(k); ++i) {
    // Each step swaps the parts and scales them, so with a finite non-zero omega one part stays
    // exactly zero after every step.
    const double scale = k > 0 ? omega : 1 / omega;
    factor = k > 0 ? std::complex<double>(-factor.imag() * scale, factor.real() * scale)
                   : std::complex<double>(factor.imag() * scale, -factor.real() * scale);
  }
  return factor;
}

void convert_to_form(std::span<const double> frequency_hz, int k, std::span<double> gxx,
                     std::span<std::complex<double>> gfx, std::size_t per_line) {
  // gfx is line-major: line i owns entries i*per_line to i*per_line + per_line - 1.
  if (gxx.size() != frequency_hz.size() || gfx.size() != frequency_hz.size() * per_line)
    throw std::invalid_argument("convert_to_form: the densities and the frequencies differ in length");
  // k = 0 leaves the densities untouched, but only after the length check has passed.
  if (k == 0) return;
  for (std::size_t i = 0; i < frequency_hz.size(); ++i) {
    const std::complex<double> factor = derivative_factor(frequency_hz[i], k);
    const std::span<std::complex<double>> cross = gfx.subspan(i * per_line, per_line);
    // A NaN factor arises only for f = 0 with k < 0; gxx and every cross density of that line
    // become NaN.
    if (std::isnan(factor.real())) {
      gxx[i] = factor.real();
      for (std::complex<double>& g : cross) g = factor;
      continue;
    }
    // Writing zeros instead of multiplying keeps an infinite density at 0 Hz from turning into
    // NaN; k < 0 at 0 Hz was handled above, so k > 0 here.
    if (frequency_hz[i] == 0) {  // k > 0: the static part vanishes
      gxx[i] = 0;
      for (std::complex<double>& g : cross) g = 0;
      continue;
    }
    // |factor|^2 from its one non-zero part, so that no rounding of a sum enters.
    const double magnitude = factor.real() != 0 ? factor.real() : factor.imag();
    // gxx is scaled by |factor|^2: at f = 1 Hz and k = 1 the factor is (0, 2 pi), so gxx grows by
    // 4 pi^2.
    gxx[i] *= magnitude * magnitude;
    for (std::complex<double>& g : cross) {
      // A real factor scales both parts; an imaginary factor b multiplies g by j b, giving
      // (-g.imag b, g.real b), with no product added to a zero.
      g = factor.real() != 0 ? std::complex<double>(g.real() * factor.real(), g.imag() * factor.real())
                             : std::complex<double>(-g.imag() * factor.imag(), g.real() * factor.imag());
    }
  }
}

}  // namespace qv::frf
