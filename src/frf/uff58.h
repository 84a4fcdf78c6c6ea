// Universal File Format dataset 58 (ASCII): the FRF estimates and the
// coherence of a measurement point as the modal-analysis programs read them,
// and the NODE:DIR degrees of freedom of the command line.
//
//   uff_point point{.name = "P12", .response = parse_dof("12:+Z"), .reference = parse_dof("1:+Z"),
//                   .response_unit = "m/s^2", .force_unit = "N", .df_hz = fs / n,
//                   .date_time = uff_date_time(local_tm)};
//   std::string text;
//   std::size_t zeroed = append_uff58_frf(text, point, frf_estimator::h1, h.h1, 1);
//   zeroed += append_uff58_coherence(text, point, h.coherence, 2);
//   // write text to a temporary file and rename it; warn when zeroed > 0
//
// One dataset per function: `    -1`, `    58`, records 1 to 11, the data,
// `    -1`. The abscissa is even, from 0 Hz (the first value is the 0 Hz line)
// by df_hz; FRFs are complex double (data type 6), the coherence real double
// (4), both written 4E20.12 to a line, the last line holding what is left.
// Every line is at most 80 characters; the record layouts are the published
// ones, field for field.
//
// Numbers: each is right-justified in its field with at least one blank
// before it, `-1.234567890123E+00` (13 significant digits; a negative value
// whose exponent needs three digits is written with one decimal fewer, 12
// significant digits). The abscissa increment is written E13.5, as the layout
// fixes it: 6 significant digits. The format has no NaN or infinity and many
// readers stop at one, so a value that is not finite (either part of a
// complex one) is written as 0: the appends return how many were, so the
// caller can say so (an FRF is NaN where the force density is 0, which is
// usual at 0 Hz after detrending).
//
// Texts: blanks around a text are dropped, bytes outside printable ASCII
// become '?', a text is cut to its field (80 for ID lines, 20 for units:
// kUffTextWidth, kUffLabelWidth) and an empty one is written NONE.
#pragma once

#include <complex>
#include <cstddef>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "frf/spectra.h"

namespace qv::frf {

// A degree of freedom: node and direction, +X +Y +Z = 1 2 3, -X -Y -Z = -1 -2 -3.
struct dof {
  long node = 1;
  int direction = 3;
  friend bool operator==(const dof&, const dof&) = default;
};

constexpr long kMaxUffNode = 2147483647;  // I10, and the int of the readers

// "NODE:DIR": NODE a whole number from 1 to kMaxUffNode, DIR X, Y or Z (either
// case) or 1, 2, 3, with an optional + or - (none: +). Nothing else, no
// blanks. Throws std::invalid_argument whose message quotes the text and says
// what is wrong.
dof parse_dof(std::string_view text);

// "12:+Z"; the direction alone: "+Z".
std::string format_dof(dof d);
std::string format_direction(int direction);

// UFF fields of every dataset, right-justified in `width` columns: a whole
// number (I format; the callers' ranges fit), and a real number (E format,
// d.dddE+xx) with `decimals` digits after the point, or fewer where a blank
// must be left before it (a negative value with a three-digit exponent).
void append_uff_int(std::string& out, long value, int width);
void append_uff_real(std::string& out, double value, int width, int decimals);

// A field's or a line's text without the blanks around it, as the writer puts
// a text in its field and the reader takes one out (tabs are no blanks in UFF).
std::string_view uff_trimmed(std::string_view text);

constexpr std::size_t kUffTextWidth = 80;
constexpr std::size_t kUffLabelWidth = 20;

// What the datasets of one measurement point share.
struct uff_point {
  std::string name{};           // ID line 2
  dof response{}, reference{};  // record 6
  std::string response_unit{};  // record 9, ordinate numerator units
  std::string force_unit{};     // record 10, ordinate denominator units
  double df_hz = 0;             // abscissa increment, > 0
  std::string date_time{};      // ID line 3, as uff_date_time writes it
  std::string description{};    // ID line 4
};

// "DD-MMM-YY HH:MM:SS", e.g. "07-MAR-24 14:05:09", the form of ID line 3.
std::string uff_date_time(const std::tm& when);

// Records 8 to 11: an axis's specific data type, its length, force and
// temperature units exponents, its label and its units label.
struct uff_axis {
  int data_type = 0;
  int length_exponent = 0;
  int force_exponent = 0;
  int temperature_exponent = 0;
  std::string label{};
  std::string unit{};
};

// The ordinate numerator of an FRF for a response unit: acceleration (12) for
// g or a unit ending in /s^2, /s2 or /s**2; velocity (11) for one ending in /s;
// displacement (8) for m, cm, mm, um, nm, in or mil; else unknown (0), labelled
// "Response". Programs use the type to tell accelerance, mobility and
// compliance apart.
uff_axis response_axis(std::string_view unit);

enum class frf_estimator { h1, h2, hv };

// Appends one dataset of function type 4 (FRF), complex double, values[k] at
// k * df_hz; ID line 1 is "H1 12:+Z/1:+Z" (the estimator, response/reference).
// function_id is record 6's function identification number (0 to kMaxUffNode).
// Returns how many values had a part that was not finite, written as 0. Throws
// std::invalid_argument for no values, df_hz not finite and > 0, a node or a
// direction outside the ranges above, or function_id outside its range; out is
// unchanged then.
[[nodiscard]] std::size_t append_uff58_frf(std::string& out, const uff_point& point, frf_estimator estimator,
                                           std::span<const std::complex<double>> values, long function_id);

// The same for the coherence: function type 6, real double, ordinate
// "Coherence" without units over "NONE".
[[nodiscard]] std::size_t append_uff58_coherence(std::string& out, const uff_point& point,
                                                 std::span<const double> values, long function_id);

// Appends a point's datasets: H1, and with `all` H2, Hv and the coherence,
// numbered from next_id on (advanced). Returns how many values were not
// finite and written as 0; throws as the appends above.
std::size_t append_uff_point(std::string& out, const uff_point& point, const estimates& h, bool all, long& next_id);

}  // namespace qv::frf
