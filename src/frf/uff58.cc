// UFF dataset 58 written as text: the records, the numbers in their fields, and
// the NODE:DIR degrees of freedom (uff58.h).
#include "frf/uff58.h"

#include "frf/units.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "common/quoting.h"

namespace qv::frf {

namespace {

constexpr std::size_t kEntityWidth = 10;  // record 6, 10A1
constexpr int kValueWidth = 20;           // E20.12
constexpr int kValueDecimals = 12;
constexpr int kValuesPerLine = 4;

// Text in a field of `width` characters (A format), left-justified; blanks
// around it are dropped, so that it starts in the field's first column.
void append_text(std::string& out, std::string_view text, std::size_t width, bool pad) {
  // Only spaces are trimmed, not tabs: "  ab  " becomes "ab". Text that trims to nothing is
  // written as "NONE", so the field is never blank.
  text = uff_trimmed(text);
  if (text.empty()) text = "NONE";
  const std::size_t n = std::min(text.size(), width);
  // The text is cut to the field width. Each byte outside printable ASCII becomes '?', so each
  // byte of a UTF-8 character becomes its own '?' and the field keeps its width.
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  // ID lines pass pad false so they carry no trailing blanks; fixed-column fields pad so the next
  // field starts in its own column.
  if (pad) out.append(width - n, ' ');
}

void append_id_line(std::string& out, std::string_view text) {
  append_text(out, text, kUffTextWidth, false);
  out += '\n';
}

// One axis record: the data type in I10, three exponents in I5, then the label and the unit, each
// in a padded field after one blank.
void append_axis(std::string& out, const uff_axis& axis) {
  append_uff_int(out, axis.data_type, 10);
  append_uff_int(out, axis.length_exponent, 5);
  append_uff_int(out, axis.force_exponent, 5);
  append_uff_int(out, axis.temperature_exponent, 5);
  out += ' ';
  append_text(out, axis.label, kUffLabelWidth, true);
  out += ' ';
  append_text(out, axis.unit, kUffLabelWidth, true);
  out += '\n';
}

void check_dof(const dof& d, const char* which) {
  // Direction 0 and anything outside -3..3 are refused, so format_dof never has to print '?' for a
  // DOF that passed this check.
  if (d.node < 1 || d.node > kMaxUffNode || d.direction == 0 || d.direction < -3 || d.direction > 3)
    throw std::invalid_argument(std::string("UFF58: the ") + which + " DOF (node " + std::to_string(d.node) +
                                ", direction " + std::to_string(d.direction) + ") is out of range");
}

void check(const uff_point& point, std::size_t values, long function_id) {
  check_dof(point.response, "response");
  check_dof(point.reference, "reference");
  // Written with ! so that a NaN increment fails the test and is refused along with 0 and negative
  // values.
  if (!(std::isfinite(point.df_hz) && point.df_hz > 0))
    throw std::invalid_argument("UFF58: the frequency increment must be finite and above 0 Hz");
  if (values == 0) throw std::invalid_argument("UFF58: a function has no values");
  // The value count goes into record 7's I10 field and is bounded by kMaxUffNode, the same bound
  // as nodes and function IDs.
  if (values > static_cast<std::size_t>(kMaxUffNode))
    throw std::invalid_argument("UFF58: a function has more values than record 7 can count");
  if (function_id < 0 || function_id > kMaxUffNode)
    throw std::invalid_argument("UFF58: the function identification number is out of range");
}

enum class data_type { real_double = 4, complex_double = 6 };
enum class function_type { frf = 4, coherence = 6 };

// The framing and records 1 to 11 of a dataset.
void append_header(std::string& out, const uff_point& point, function_type function, std::string_view name,
                   long function_id, data_type data, std::size_t values, const uff_axis& numerator,
                   const uff_axis& denominator) {
  out += "    -1\n    58\n";
  // Record 1 names the function and its DOFs, such as "H1 12:+Z/3:-X", and is cut to kUffTextWidth
  // like the other ID lines.
  append_id_line(out, std::string(name) + " " + format_dof(point.response) + "/" + format_dof(point.reference));
  append_id_line(out, point.name);
  append_id_line(out, point.date_time);
  append_id_line(out, point.description);
  // Record 5 has no text of its own, so append_text writes "NONE" there.
  append_id_line(out, "");

  // Record 6, 2(I5,I10),2(1X,10A1,I10,I4): version 0, load case 0 (single
  // point excitation), no entity names.
  append_uff_int(out, static_cast<int>(function), 5);
  append_uff_int(out, function_id, 10);
  append_uff_int(out, 0, 5);
  append_uff_int(out, 0, 10);
  // The response comes first, then the reference. Each gets an entity name "NONE" padded to 10,
  // followed by its node in I10 and its direction in I4.
  for (const dof& d : {point.response, point.reference}) {
    out += ' ';
    append_text(out, "NONE", kEntityWidth, true);
    append_uff_int(out, d.node, 10);
    append_uff_int(out, d.direction, 4);
  }
  out += '\n';

  // Record 7, 3I10,3E13.5: even spacing (1) from 0 Hz, no Z value.
  append_uff_int(out, static_cast<int>(data), 10);
  // The values are evenly spaced from 0 Hz in steps of df_hz, so the abscissa is never written;
  // only the count is stored here.
  append_uff_int(out, static_cast<long>(values), 10);
  append_uff_int(out, 1, 10);
  append_uff_real(out, 0.0, 13, 5);
  append_uff_real(out, point.df_hz, 13, 5);
  append_uff_real(out, 0.0, 13, 5);
  out += '\n';

  append_axis(out, {.data_type = 18, .label = "Frequency", .unit = "Hz"});
  append_axis(out, numerator);
  append_axis(out, denominator);
  // A default axis fills record 11 for the Z axis, which is unused.
  append_axis(out, {});
}

// The data lines, 4E20.12 to a line, each value `parts` numbers (2 for
// complex: re, im); returns how many values had a part that was not finite,
// written as 0.
std::size_t append_data(std::string& out, std::span<const double> numbers, std::size_t parts) {
  std::size_t zeroed = 0;
  bool value_zeroed = false;
  // i counts doubles, not values. With parts 2, a value ends at every odd i, and its flag is
  // counted once even when both re and im were not finite.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    double v = numbers[i];
    if (!std::isfinite(v)) {
      v = 0;
      value_zeroed = true;
    }
    // -0.0 == 0 is true, so this turns -0 into +0 and zero always prints with the same text.
    if (v == 0) v = 0;  // one text for zero: -0 is written 0
    if ((i + 1) % parts == 0) {
      zeroed += value_zeroed;
      value_zeroed = false;
    }
    append_uff_real(out, v, kValueWidth, kValueDecimals);
    // A line break after every 4 doubles (two complex values or four real ones) and after the last
    // double, so the final line may be short.
    if ((i + 1) % kValuesPerLine == 0 || i + 1 == numbers.size()) out += '\n';
  }
  return zeroed;
}

}  // namespace

dof parse_dof(std::string_view text) {
  const std::string form = " (the form is NODE:DIR, such as 12:+Z)";
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos)
    throw std::invalid_argument("DOF " + common::quoted(text, '"') + ": no ':' between node and direction" + form);
  const std::string_view node_text = text.substr(0, colon);
  std::string_view dir_text = text.substr(colon + 1);

  dof d;
  // from_chars for int takes no '+' and no blanks, so "+12:Z" and " 12:Z" are refused, as is
  // anything after the digits.
  const auto [end, ec] = std::from_chars(node_text.data(), node_text.data() + node_text.size(), d.node);
  if (node_text.empty() || end != node_text.data() + node_text.size() || ec != std::errc() || d.node < 1 ||
      d.node > kMaxUffNode)
    throw std::invalid_argument("DOF " + common::quoted(text, '"') + ": the node must be a whole number from 1 to " +
                                std::to_string(kMaxUffNode) + form);

  int sign = 1;
  // An empty direction skips this step and is refused below, because axis stays 0.
  if (!dir_text.empty() && (dir_text.front() == '+' || dir_text.front() == '-')) {
    sign = dir_text.front() == '-' ? -1 : 1;
    dir_text.remove_prefix(1);
  }
  int axis = 0;
  // Exactly one character after the sign: "12:-y" gives node 12, direction -2; "12:ZZ" and "12:+"
  // are refused.
  if (dir_text.size() == 1) {
    switch (dir_text.front()) {
      case 'X': case 'x': case '1': axis = 1; break;
      case 'Y': case 'y': case '2': axis = 2; break;
      case 'Z': case 'z': case '3': axis = 3; break;
      default: break;
    }
  }
  if (axis == 0)
    throw std::invalid_argument("DOF " + common::quoted(text, '"') +
                                ": the direction must be X, Y or Z (or 1, 2, 3), with an optional + or -" + form);
  d.direction = sign * axis;
  return d;
}

std::string_view uff_trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // find_last_not_of gives the index of the last non-space character: for "  ab  " first is 2,
  // last is 3, and the length is 3 + 1 - 2 = 2.
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

std::string format_dof(dof d) { return std::to_string(d.node) + ":" + format_direction(d.direction); }

std::string format_direction(int direction) {
  static constexpr std::array<char, 4> kAxis = {'?', 'X', 'Y', 'Z'};
  // Any axis above 3, and 0, prints '?': -3 gives "-Z", 0 gives "+?", 5 gives "+?".
  const int axis = direction < 0 ? -direction : direction;
  return std::string(1, direction < 0 ? '-' : '+') + (axis <= 3 ? kAxis[axis] : '?');
}

void append_uff_int(std::string& out, long value, int width) {
  char buf[24];
  // 24 chars holds any long in decimal. The value is right-justified with blanks on the left to
  // fill width.
  const std::size_t n = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf);
  out.append(static_cast<std::size_t>(width) - n, ' ');
  out.append(buf, n);
}

void append_uff_real(std::string& out, double value, int width, int decimals) {
  char buf[48];
  std::size_t n = 0;
  // The precision is lowered until the text fits with at least one blank to spare (n < width), so
  // adjacent fields never touch. At E20.12, 1.5 gives "1.500000000000e+00" (18 chars) at 12
  // decimals; "-1.5e-100" needs 20 chars at 12, so it is written with 11.
  for (int d = decimals;; --d) {
    n = static_cast<std::size_t>(
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, d).ptr - buf);
    if (n < static_cast<std::size_t>(width)) break;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (buf[i] == 'e') buf[i] = 'E';
  out.append(static_cast<std::size_t>(width) - n, ' ');
  out.append(buf, n);
}

std::string uff_date_time(const std::tm& when) {
  static constexpr std::array<const char*, 12> kMonth = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const auto two = [](int v) {
    // Keeps the last two digits, wrapped into 0..99 even for negative input: tm_mday 7 gives "07",
    // and -1 gives "99". tm_year counts years since 1900, so only its last two digits are shown.
    v = ((v % 100) + 100) % 100;
    return std::string{static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
  };
  // A month outside 0..11 falls back to JAN instead of indexing past kMonth.
  const int month = when.tm_mon >= 0 && when.tm_mon < 12 ? when.tm_mon : 0;
  return two(when.tm_mday) + "-" + kMonth[month] + "-" + two(when.tm_year) + " " + two(when.tm_hour) + ":" +
         two(when.tm_min) + ":" + two(when.tm_sec);
}

uff_axis response_axis(std::string_view unit) {
  uff_axis axis{.length_exponent = 1, .unit = std::string(unit)};
  const std::optional<quantity> q = quantity_of_unit(unit);
  axis.data_type = uff_data_type(q);
  // A unit with no known quantity keeps its unit text but drops the length exponent and gets the
  // plain label "Response".
  if (!q) {
    axis.length_exponent = 0;
    axis.label = "Response";
  } else {
    axis.label = q == quantity::acceleration ? "Acceleration" : q == quantity::velocity ? "Velocity" : "Displacement";
  }
  return axis;
}

std::size_t append_uff58_frf(std::string& out, const uff_point& point, frf_estimator estimator,
                             std::span<const std::complex<double>> values, long function_id) {
  check(point, values.size(), function_id);
  // The estimator's underlying value picks the name: 0 is H1, 1 is H2, 2 is Hv.
  static constexpr std::array<std::string_view, 3> kName = {"H1", "H2", "Hv"};
  append_header(out, point, function_type::frf, kName[static_cast<std::size_t>(estimator)], function_id,
                data_type::complex_double, values.size(), response_axis(point.response_unit),
                {.data_type = kUffForceType, .force_exponent = 1, .label = "Force", .unit = point.force_unit});
  // std::complex<double> is laid out as double[2] (re, im): the data as written.
  const std::size_t zeroed = append_data(
      out, std::span<const double>(reinterpret_cast<const double*>(values.data()), 2 * values.size()), 2);
  // Each dataset ends with the same "-1" line (width 6) that opened it.
  out += "    -1\n";
  return zeroed;
}

std::size_t append_uff58_coherence(std::string& out, const uff_point& point, std::span<const double> values,
                                   long function_id) {
  check(point, values.size(), function_id);
  append_header(out, point, function_type::coherence, "Coherence", function_id, data_type::real_double,
                values.size(), {.label = "Coherence"}, {});
  const std::size_t zeroed = append_data(out, values, 1);
  out += "    -1\n";
  return zeroed;
}

// next_id is advanced once per dataset written: by 1 for H1 alone, by 4 with all (H1, H2, Hv,
// coherence in that order). The return value is the sum of the non-finite values written as 0
// across those datasets.
std::size_t append_uff_point(std::string& out, const uff_point& point, const estimates& h, bool all, long& next_id) {
  std::size_t zeroed = append_uff58_frf(out, point, frf_estimator::h1, h.h1, next_id++);
  if (all) {
    zeroed += append_uff58_frf(out, point, frf_estimator::h2, h.h2, next_id++);
    zeroed += append_uff58_frf(out, point, frf_estimator::hv, h.hv, next_id++);
    zeroed += append_uff58_coherence(out, point, h.coherence, next_id++);
  }
  return zeroed;
}

}  // namespace qv::frf
