// The tests' check of what quorvid-frf's UFF58 writer puts out, column by
// column (ASCII, even abscissa, real or complex double data). It is not the
// program's reader (src/frf/uff58_reader), and must not be: that one takes
// any Fortran number text in a field, as files of other programs hold it,
// so it would read back a field the writer put in the wrong columns or with
// the wrong decimals. This one takes only the exact widths and forms the
// format publishes, and is written apart from the writer so that one mistake
// cannot be in both.
//
//   std::vector<uff58_test::dataset> sets = uff58_test::read_uff58(text);
//
// Checked on every line: it ends in '\n' (no CR), holds printable ASCII only
// and is at most 80 characters. Each dataset is `    -1`, `    58`, five ID
// lines, records 6 to 11 at their full widths (80, 69 and 67 characters), the
// data, `    -1`. An I field is a right-justified whole number; an A field is
// left-justified, blank-padded; a 1X column is blank; an E field is
// right-justified `[-]d.ddddE+xx` with at least one blank before it, exactly
// the decimals of its format (one fewer only where the sign and a three-digit
// exponent would fill the field), a three-digit exponent only beyond 99, and a
// leading digit 1-9 unless the value is 0. Data lines hold four values, the
// last what is left, and their count matches record 7. Any fault throws
// uff58_test::format_error naming the line.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace uff58_test {

class format_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Records 8 to 11.
struct axis {
  long data_type = 0;
  long length_exponent = 0;
  long force_exponent = 0;
  long temperature_exponent = 0;
  std::string label;
  std::string unit;
};

struct dataset {
  std::array<std::string, 5> id_lines;
  // Record 6.
  long function_type = 0, function_id = 0, version = 0, load_case = 0;
  std::string response_entity;
  long response_node = 0, response_direction = 0;
  std::string reference_entity;
  long reference_node = 0, reference_direction = 0;
  // Record 7.
  long data_type = 0, values = 0, spacing = 0;
  double abscissa_min = 0, abscissa_increment = 0, z_value = 0;
  axis abscissa, numerator, denominator, z_axis;
  // The data as written: for complex data re and im in turn.
  std::vector<double> numbers;
  // The data lines' text, for checks of the number text itself.
  std::vector<std::string> data_lines;
};

namespace detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

class line_reader {
 public:
  explicit line_reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  std::string_view next() {
    if (at_end()) fail("the file ends inside a dataset");
    const std::size_t end = text_.find('\n', pos_);
    ++number_;
    if (end == std::string_view::npos) fail("the last line has no line end");
    line_ = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (line_.size() > 80) fail("the line is longer than 80 characters");
    for (char c : line_)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
        fail("the line holds a character that is not printable ASCII");
    return line_;
  }

  [[noreturn]] void fail(const std::string& reason) const {
    throw format_error("line " + std::to_string(number_) + ": " + reason + ": \"" + std::string(line_) + "\"");
  }

  // A line of exactly `width` characters.
  std::string_view next_record(std::size_t width, const char* name) {
    std::string_view line = next();
    if (line.size() != width)
      fail(std::string(name) + " is " + std::to_string(line.size()) + " characters, not " + std::to_string(width));
    return line;
  }

  void expect(std::string_view want) {
    if (next() != want) fail("expected \"" + std::string(want) + "\"");
  }

  // I format.
  long integer(std::string_view line, std::size_t column, std::size_t width) const {
    std::string_view f = line.substr(column, width);
    std::size_t i = 0;
    while (i < f.size() && f[i] == ' ') ++i;
    std::size_t digits = i + (i < f.size() && f[i] == '-');
    if (digits == f.size()) fail("an I field at column " + std::to_string(column + 1) + " is blank");
    for (std::size_t j = digits; j < f.size(); ++j)
      if (!is_digit(f[j]))
        fail("an I field at column " + std::to_string(column + 1) + " is not a right-justified whole number");
    long v = 0;
    const auto [end, ec] = std::from_chars(f.data() + i, f.data() + f.size(), v);
    if (ec != std::errc() || end != f.data() + f.size()) fail("an I field out of range");
    return v;
  }

  // A format, left-justified and blank-padded; returns the text without the padding.
  std::string text(std::string_view line, std::size_t column, std::size_t width) const {
    std::string_view f = line.substr(column, width);
    if (f.front() == ' ') fail("an A field at column " + std::to_string(column + 1) + " is not left-justified");
    while (f.back() == ' ') f.remove_suffix(1);
    return std::string(f);
  }

  void blank(std::string_view line, std::size_t column) const {
    if (line[column] != ' ') fail("column " + std::to_string(column + 1) + " (1X) is not blank");
  }

  // E format, C style.
  double e_number(std::string_view line, std::size_t column, std::size_t width, std::size_t decimals) const {
    const std::string where = "the E field at column " + std::to_string(column + 1);
    std::string_view f = line.substr(column, width);
    std::size_t i = 0;
    while (i < f.size() && f[i] == ' ') ++i;
    if (i == 0) fail(where + " has no blank before it");
    const std::string_view number = f.substr(i);
    std::size_t p = i + (f[i] == '-');
    if (p + 2 >= f.size() || !is_digit(f[p]) || f[p + 1] != '.') fail(where + " is not d.ddd");
    const bool zero_digit = f[p] == '0';
    p += 2;
    std::size_t written = 0;
    while (p < f.size() && is_digit(f[p])) ++p, ++written;
    if (p + 1 >= f.size() || f[p] != 'E' || (f[p + 1] != '+' && f[p + 1] != '-')) fail(where + " has no E+ or E-");
    const std::string_view exponent = f.substr(p + 2);
    if (exponent.size() < 2 || exponent.size() > 3) fail(where + " has an exponent of neither 2 nor 3 digits");
    for (char c : exponent)
      if (!is_digit(c)) fail(where + " has an exponent that is not digits");
    if (exponent.size() == 3 && exponent[0] == '0') fail(where + " has a three-digit exponent below 100");
    const bool fits_one_fewer = f[i] == '-' && exponent.size() == 3;
    if (written != decimals && !(fits_one_fewer && written + 1 == decimals))
      fail(where + " has " + std::to_string(written) + " decimals, not " + std::to_string(decimals));
    double v = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (ec != std::errc() || end != number.data() + number.size()) fail(where + " does not read as a number");
    if (zero_digit && v != 0) fail(where + " begins with 0 but is not 0");
    return v;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
  std::string_view line_;
};

// Records 8 to 11: I10,3I5,2(1X,20A1).
inline axis read_axis(line_reader& in, const char* name) {
  std::string_view l = in.next_record(67, name);
  axis a;
  a.data_type = in.integer(l, 0, 10);
  a.length_exponent = in.integer(l, 10, 5);
  a.force_exponent = in.integer(l, 15, 5);
  a.temperature_exponent = in.integer(l, 20, 5);
  in.blank(l, 25);
  a.label = in.text(l, 26, 20);
  in.blank(l, 46);
  a.unit = in.text(l, 47, 20);
  return a;
}

}  // namespace detail

inline std::vector<dataset> read_uff58(std::string_view text) {
  detail::line_reader in(text);
  std::vector<dataset> sets;
  while (!in.at_end()) {
    dataset d;
    in.expect("    -1");
    in.expect("    58");
    for (std::string& id : d.id_lines) id = std::string(in.next());

    // Record 6: 2(I5,I10),2(1X,10A1,I10,I4).
    std::string_view l = in.next_record(80, "record 6");
    d.function_type = in.integer(l, 0, 5);
    d.function_id = in.integer(l, 5, 10);
    d.version = in.integer(l, 15, 5);
    d.load_case = in.integer(l, 20, 10);
    in.blank(l, 30);
    d.response_entity = in.text(l, 31, 10);
    d.response_node = in.integer(l, 41, 10);
    d.response_direction = in.integer(l, 51, 4);
    in.blank(l, 55);
    d.reference_entity = in.text(l, 56, 10);
    d.reference_node = in.integer(l, 66, 10);
    d.reference_direction = in.integer(l, 76, 4);

    // Record 7: 3I10,3E13.5.
    l = in.next_record(69, "record 7");
    d.data_type = in.integer(l, 0, 10);
    d.values = in.integer(l, 10, 10);
    d.spacing = in.integer(l, 20, 10);
    d.abscissa_min = in.e_number(l, 30, 13, 5);
    d.abscissa_increment = in.e_number(l, 43, 13, 5);
    d.z_value = in.e_number(l, 56, 13, 5);
    if (d.data_type != 4 && d.data_type != 6) in.fail("data type neither 4 (real double) nor 6 (complex double)");
    if (d.spacing != 1) in.fail("the abscissa is not even");
    if (d.values < 1) in.fail("no values");

    d.abscissa = detail::read_axis(in, "record 8");
    d.numerator = detail::read_axis(in, "record 9");
    d.denominator = detail::read_axis(in, "record 10");
    d.z_axis = detail::read_axis(in, "record 11");

    // Data: 4E20.12 to a line.
    const std::size_t count = static_cast<std::size_t>(d.values) * (d.data_type == 6 ? 2 : 1);
    while (d.numbers.size() < count) {
      const std::size_t on_line = std::min<std::size_t>(4, count - d.numbers.size());
      l = in.next_record(20 * on_line, "a data line");
      d.data_lines.emplace_back(l);
      for (std::size_t k = 0; k < on_line; ++k) d.numbers.push_back(in.e_number(l, 20 * k, 20, 12));
    }
    in.expect("    -1");
    sets.push_back(std::move(d));
  }
  return sets;
}

}  // namespace uff58_test
