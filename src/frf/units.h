// A channel's calibration and units, and the form of an FRF:
//
//   sensitivity s = parse_sensitivity("10.2mV/g");   // divide volts by 0.0102, unit "g"
//   std::optional<quantity> q = quantity_of_unit("mm/s");         // velocity
//   int k = form_order(frf_form::accelerance) - quantity_order(*q);  // 1
//   convert_to_form(spectra.frequency_hz, k, gxx, gfx);  // gxx |2 pi f|^(2k), gfx (j 2 pi f)^k
//
// A sensitivity is what the file holds per engineering unit: a bare number
// ("0.00225": file units per unit, the unit left as given elsewhere), or a
// number with a unit "NUMBER PREFIX V / UNIT" where the file holds volts:
// "2.25mV/N" (the file's values divided by 0.00225, the unit N), "0.5V/(m/s^2)"
// (parentheses around the unit are dropped). The number is read with the
// prefix as its decimal exponent ("2.25mV" is the double nearest 2.25e-3), so
// the division is by the same double as a bare "0.00225".
//
// Quantities by unit: acceleration for g or a unit ending in /s^2 (/s2, /s**2,
// /sec^2); velocity for one ending in /s (/sec); displacement for m, cm, mm,
// um (µm), nm, in, mil. Forms: receptance (displacement per force), mobility
// (velocity), accelerance (acceleration); a response of quantity q gives the
// form f through (j 2 pi f)^k with k = form_order(f) - quantity_order(q).
#pragma once

#include <complex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::frf {

struct sensitivity {
  double per_unit = 1;  // file units (volts for mV and V) per engineering unit: > 0, finite
  std::string unit{};   // the engineering unit after the slash; empty for a bare number
};

// Throws std::invalid_argument, quoting the text, for a number that is not
// finite and > 0, an unknown prefix or voltage unit, or an empty unit.
sensitivity parse_sensitivity(std::string_view text);

enum class quantity { displacement, velocity, acceleration };

std::optional<quantity> quantity_of_unit(std::string_view unit);

// "acceleration", "velocity", "displacement"; parse throws std::invalid_argument.
std::string_view quantity_name(quantity q);
quantity parse_quantity(std::string_view text);

// The order of the time derivative of displacement: 0, 1, 2.
constexpr int quantity_order(quantity q) { return static_cast<int>(q); }

enum class frf_form { receptance, mobility, accelerance };

std::string_view form_name(frf_form f);
frf_form parse_form(std::string_view text);

constexpr int form_order(frf_form f) { return static_cast<int>(f); }
constexpr quantity form_quantity(frf_form f) { return static_cast<quantity>(static_cast<int>(f)); }

// The unit of a response converted by (j 2 pi f)^k from `unit` of quantity
// `from`: the length unit with /s or /s^2 ("mm" k=2: "mm/s^2"; "m/s^2" k=-1:
// "m/s"); a unit of g (no length in it) becomes "g*s" or "g*s^2". k = 0 gives
// the unit unchanged.
std::string converted_unit(std::string_view unit, quantity from, int k);

// The FRF's unit: "RESPONSE/FORCE", each in parentheses when it holds a slash
// ("(m/s^2)/N"); empty when either is empty.
std::string frf_unit(std::string_view response_unit, std::string_view force_unit);

// UFF58 record 8 (and 9) specific data types: 8 displacement, 11 velocity, 12
// acceleration, 13 force (the denominator of an FRF), 0 unknown.
constexpr int kUffForceType = 13;
int uff_data_type(std::optional<quantity> q);
std::optional<quantity> quantity_of_uff_data_type(int data_type);  // none: not 8, 11 or 12

// Multiplies a response's densities by (j 2 pi f)^k line by line: gxx by
// |2 pi f|^(2k), gfx by (j 2 pi f)^k (and each cross density of a response
// the same way), so that gfx / gff and gxx stay consistent. Where k < 0 and
// f = 0 the values become NaN (the conversion divides by 0). gfx holds
// `per_line` values per line (the cross densities with each of several
// forces), gxx one.
void convert_to_form(std::span<const double> frequency_hz, int k, std::span<double> gxx,
                     std::span<std::complex<double>> gfx, std::size_t per_line = 1);

// (j 2 pi f)^k for one line; NaN in both parts for f = 0 and k < 0.
std::complex<double> derivative_factor(double frequency_hz, int k);

}  // namespace qv::frf
