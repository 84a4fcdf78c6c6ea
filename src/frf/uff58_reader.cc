/*
 * Reads the ASCII dataset 58 records of a UFF text by their fixed columns and returns them as
 * uff58_dataset values, skipping every other dataset number. read_uff58 walks the text one line at
 * a time through a single record_reader, which numbers the lines, rejects long or non-printable
 * ones and builds each error message from the current dataset and record. read_dataset_58 must be
 * called just after the dataset number line and reads the records in file order; it updates the
 * record name before each one so a failure names the right place. read_uff58_file only loads the
 * file and hands its bytes to read_uff58.
 */
#include "frf/uff58_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/quoting.h"

namespace qv::frf {

namespace {

// Holds views into the caller's text and file name, so both must outlive the reader; pos_ is the
// offset of the next unread line and number_ the count of lines already returned.
class record_reader {
 public:
  record_reader(std::string_view text, std::string_view file) : text_(text), file_(file) {}

  bool at_end() const { return pos_ == text_.size(); }
  std::size_t line_number() const { return number_; }

  // Called right after next() has returned the opening "-1", so number_ is that line's number and
  // becomes the dataset's first line in messages.
  void start_dataset() {
    ++dataset_;
    dataset_line_ = number_;
    record_ = "its opening line";
  }
  void set_record(std::string record) { record_ = std::move(record); }

  [[noreturn]] void fail(const std::string& reason) const {
    std::string where = std::string(file_) + ": ";
    if (dataset_ > 0)
      where += "dataset " + std::to_string(dataset_) + " (from line " + std::to_string(dataset_line_) + "), " +
               record_ + " (line " + std::to_string(number_) + ")";
    else
      where += "line " + std::to_string(number_);
    throw uff58_error(where + ": " + reason);
  }

  // The next line without its line end (LF or CR LF), checked.
  std::string_view next() {
    if (at_end()) fail("the file ends inside the dataset");
    std::size_t end = text_.find('\n', pos_);
    ++number_;
    // Without a final newline the last line runs to the end of the text, and pos_ is then set so
    // that at_end() becomes true.
    std::string_view line = text_.substr(pos_, end == std::string_view::npos ? end : end - pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The length is measured after the CR is dropped, so an 80-column line ending in CR LF is
    // still accepted.
    if (line.size() > 80) fail("the line is " + std::to_string(line.size()) + " characters long, over 80");
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
        fail("the line holds a byte that is not printable ASCII (" +
             std::to_string(static_cast<unsigned char>(c)) + ")");
    return line;
  }

  // A field of a line that may end before it: the missing columns are blank.
  static std::string_view field(std::string_view line, std::size_t column, std::size_t width) {
    // Columns past the end of a shortened line read as an empty field, which integer() and real()
    // then treat as blank.
    if (column >= line.size()) return {};
    return line.substr(column, std::min(width, line.size() - column));
  }

  long integer(std::string_view line, std::size_t column, std::size_t width, const char* what) const {
    const std::string_view f = uff_trimmed(field(line, column, width));
    if (f.empty()) return 0;
    long v = 0;
    // The leading '+' is skipped because std::from_chars does not accept one; anything left over
    // after the digits makes the field invalid.
    const auto [end, ec] = std::from_chars(f.data() + (f.front() == '+'), f.data() + f.size(), v);
    if (ec != std::errc() || end != f.data() + f.size())
      fail(std::string(what) + " (columns " + std::to_string(column + 1) + "-" + std::to_string(column + width) +
           ") is not a whole number: " + common::quoted(f));
    return v;
  }

  // A Fortran real: [sign]digits[.digits][(E|D)[sign]digits], either case;
  // blank is 0 unless `required`.
  double real(std::string_view line, std::size_t column, std::size_t width, const char* what,
              bool required) const {
    const std::string_view f = uff_trimmed(field(line, column, width));
    const auto bad = [&](const char* why) {
      fail(std::string(what) + " (columns " + std::to_string(column + 1) + "-" + std::to_string(column + width) +
           ") " + why + ": " + common::quoted(f));
    };
    if (f.empty()) {
      if (required) bad("is blank");
      return 0;
    }
    // Each character of the field adds at most one byte to buf, so the size check below ensures
    // buf never overflows.
    char buf[48];
    if (f.size() >= sizeof buf) bad("is not a number");
    std::size_t n = 0, digits = 0, i = 0;
    // The text is copied into buf piece by piece so that only the Fortran grammar passes, and it
    // is rewritten into a form std::from_chars reads.
    if (f[i] == '+' || f[i] == '-') buf[n++] = f[i++];
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') buf[n++] = f[i++], ++digits;
    if (i < f.size() && f[i] == '.') {
      buf[n++] = f[i++];
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') buf[n++] = f[i++], ++digits;
    }
    // Neither the integer part nor the fraction holds a digit, as in "." or "-".
    if (digits == 0) bad("is not a number");
    if (i < f.size() && (f[i] == 'E' || f[i] == 'e' || f[i] == 'D' || f[i] == 'd')) {
      // Any of E, e, D or d becomes 'e', so "1.5D+00" is parsed as "1.5e+00".
      buf[n++] = 'e';
      ++i;
      if (i < f.size() && (f[i] == '+' || f[i] == '-')) buf[n++] = f[i++];
      std::size_t exponent_digits = 0;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') buf[n++] = f[i++], ++exponent_digits;
      if (exponent_digits == 0) bad("has an exponent without digits");
    }
    if (i != f.size()) bad("is not a number");
    double v = 0;
    // std::from_chars rejects a leading '+', so a copied '+' sign is skipped here.
    const char* begin = buf + (buf[0] == '+');
    const auto [end, ec] = std::from_chars(begin, buf + n, v);
    // This is tested before the general error, so "1E999" is reported as out of range and not as a
    // malformed number.
    if (ec == std::errc::result_out_of_range || !std::isfinite(v)) bad("is out of the range of a double");
    if (ec != std::errc() || end != buf + n) bad("is not a number");
    return v;
  }

  std::string text_field(std::string_view line, std::size_t column, std::size_t width) const {
    return std::string(uff_trimmed(field(line, column, width)));
  }

  // Records 8 to 11: I10,3I5,2(1X,20A1).
  uff_axis axis(const char* name) {
    set_record(name);
    const std::string_view l = next();
    uff_axis a;
    a.data_type = static_cast<int>(integer(l, 0, 10, "the specific data type"));
    a.length_exponent = static_cast<int>(integer(l, 10, 5, "the length units exponent"));
    a.force_exponent = static_cast<int>(integer(l, 15, 5, "the force units exponent"));
    a.temperature_exponent = static_cast<int>(integer(l, 20, 5, "the temperature units exponent"));
    a.label = text_field(l, 26, 20);
    a.unit = text_field(l, 47, 20);
    return a;
  }

 private:
  std::string_view text_;
  std::string_view file_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
  std::size_t dataset_ = 0;
  std::size_t dataset_line_ = 0;
  std::string record_;
};

// Leading and trailing blanks are ignored, so "    -1" and "-1" both close a dataset.
bool is_delimiter(std::string_view line) { return uff_trimmed(line) == "-1"; }

void read_dataset_58(record_reader& in, uff58_dataset& d) {
  // A "-1" among the five ID lines means the dataset closed before its records started.
  for (std::size_t i = 0; i < d.id_lines.size(); ++i) {
    in.set_record("ID line " + std::to_string(i + 1));
    const std::string_view l = in.next();
    if (is_delimiter(l)) in.fail("the dataset ends before its records");
    d.id_lines[i] = std::string(uff_trimmed(l));
  }

  in.set_record("record 6");
  std::string_view l = in.next();
  d.function_type = static_cast<int>(in.integer(l, 0, 5, "the function type"));
  d.function_id = in.integer(l, 5, 10, "the function identification number");
  d.version = in.integer(l, 15, 5, "the version number");
  d.load_case = in.integer(l, 20, 10, "the load case");
  d.response_entity = in.text_field(l, 31, 10);
  d.response_node = in.integer(l, 41, 10, "the response node");
  d.response_direction = static_cast<int>(in.integer(l, 51, 4, "the response direction"));
  d.reference_entity = in.text_field(l, 56, 10);
  d.reference_node = in.integer(l, 66, 10, "the reference node");
  d.reference_direction = static_cast<int>(in.integer(l, 76, 4, "the reference direction"));
  // The directions allow -6 to 6 (rotations included), while nodes only need to be non-negative
  // here; the header's parse_dof ranges are narrower.
  if (d.function_type < 0 || d.function_type > 27) in.fail("function type " + std::to_string(d.function_type) + " is not one of the format's (0 to 27)");
  for (int dir : {d.response_direction, d.reference_direction})
    if (dir < -6 || dir > 6) in.fail("direction " + std::to_string(dir) + " is outside -6 to 6");
  if (d.response_node < 0 || d.reference_node < 0) in.fail("a node number is negative");

  in.set_record("record 7");
  l = in.next();
  d.data_type = static_cast<int>(in.integer(l, 0, 10, "the ordinate data type"));
  const long count = in.integer(l, 10, 10, "the number of data pairs");
  const long spacing = in.integer(l, 20, 10, "the abscissa spacing");
  d.abscissa_min = in.real(l, 30, 13, "the abscissa minimum", false);
  // The increment may be blank unless the spacing is 1, so an uneven dataset reaches the specific
  // spacing 0 error below and does not stop at a blank field.
  d.abscissa_increment = in.real(l, 43, 13, "the abscissa increment", spacing == 1);
  d.z_value = in.real(l, 56, 13, "the z-axis value", false);
  if (d.data_type != 2 && d.data_type != 4 && d.data_type != 5 && d.data_type != 6)
    in.fail("ordinate data type " + std::to_string(d.data_type) +
            " is none of 2, 4, 5, 6 (real or complex, single or double precision)");
  if (spacing == 0) in.fail("the abscissa is uneven (spacing 0), which is not read");
  if (spacing != 1) in.fail("abscissa spacing " + std::to_string(spacing) + " is neither 0 nor 1");
  if (count < 1) in.fail("the dataset has no values (" + std::to_string(count) + ")");
  // The cap bounds the allocation made by assign below, which happens before any data line has
  // been read.
  if (count > 100000000) in.fail("the dataset claims " + std::to_string(count) + " values, over 100,000,000");
  if (!(d.abscissa_increment > 0)) in.fail("the abscissa increment is not above 0");

  d.abscissa = in.axis("record 8");
  d.numerator = in.axis("record 9");
  d.denominator = in.axis("record 10");
  d.z_axis = in.axis("record 11");

  // Double precision types (4, 6) use 20-column fields, four to a line; single (2, 5) use
  // 13-column fields, six to a line. Example: complex double with count 3 gives 6 numbers, as one
  // line of 4 and one of 2.
  const bool double_precision = d.data_type == 4 || d.data_type == 6;
  const std::size_t width = double_precision ? 20 : 13;
  const std::size_t per_line = double_precision ? 4 : 6;
  const std::size_t parts = d.is_complex() ? 2 : 1;
  const std::size_t numbers = static_cast<std::size_t>(count) * parts;
  d.values.assign(static_cast<std::size_t>(count), {});
  // std::complex<double> is laid out as two doubles, real then imaginary, so complex data is
  // written consecutively; real data uses stride 2 and fills only the real parts, leaving the
  // zeroed imaginary parts at 0.
  double* out = reinterpret_cast<double*>(d.values.data());
  const std::size_t stride = parts == 2 ? 1 : 2;  // real data: every other double (the real parts)
  std::size_t read = 0;
  in.set_record("the data");
  while (read < numbers) {
    l = in.next();
    if (is_delimiter(l))
      in.fail("the dataset ends after " + std::to_string(read) + " of its " + std::to_string(numbers) + " numbers");
    const std::size_t due = std::min(per_line, numbers - read);
    // The field count comes from the last non-blank column. Example: width 20, last non-blank at
    // index 64, giving 64 / 20 + 1 = 4 fields; trailing blanks dropped by a writer do not reduce
    // the count.
    const std::size_t held = (uff_trimmed(l).empty() ? 0 : (l.find_last_not_of(' ') / width) + 1);
    if (held != due)
      in.fail("a data line holds " + std::to_string(held) + " fields of " + std::to_string(width) +
              " columns where " + std::to_string(due) + " are due");
    // Each value is required, so a blank field inside the counted fields fails as blank and is not
    // read as 0.
    for (std::size_t k = 0; k < due; ++k, ++read) out[read * stride] = in.real(l, k * width, width, "a value", true);
  }
  in.set_record("its closing line");
  l = in.next();
  // Record 7's count must match exactly: one more data line fails here because it is not the
  // closing "-1".
  if (!is_delimiter(l)) in.fail("the data do not end with \"    -1\" after the " + std::to_string(count) + " values of record 7");
}

}  // namespace

// Each dataset must begin with "-1" followed by its number line; a 58 is fully parsed, and any
// other number is skipped up to its closing "-1".
std::vector<uff58_dataset> read_uff58(std::string_view text, std::string_view file) {
  record_reader in(text, file);
  std::vector<uff58_dataset> sets;
  while (!in.at_end()) {
    std::string_view l = in.next();
    // Only one blank last line is tolerated; a blank line anywhere else fails the check below.
    if (uff_trimmed(l).empty() && in.at_end()) break;
    if (!is_delimiter(l)) in.fail("a dataset does not begin with \"    -1\"");
    in.start_dataset();
    const std::size_t first = in.line_number();
    in.set_record("its number");
    l = in.next();
    const std::string_view number = uff_trimmed(l);
    // Checked before the number is parsed, so "58b" gets its own message and not the general one
    // for trailing text.
    if (number.size() > 2 && number.substr(0, 2) == "58" && (number[2] == 'b' || number[2] == 'B'))
      in.fail("binary dataset 58 is not read (only ASCII)");
    long kind = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), kind);
    if (number.empty() || ec != std::errc() || end != number.data() + number.size())
      in.fail("the dataset number is not a whole number: " + common::quoted(number));
    if (kind == 58) {
      uff58_dataset d;
      d.first_line = first;
      read_dataset_58(in, d);
      sets.push_back(std::move(d));
    } else {
      in.set_record("dataset " + std::to_string(kind));
      // Lines of skipped datasets still pass next()'s length and ASCII checks, and a file ending
      // before their "-1" fails.
      while (!is_delimiter(in.next())) {
      }
    }
  }
  return sets;
}

std::vector<uff58_dataset> read_uff58_file(const std::string& path) {
  std::error_code ec;
  // The folder check comes first so that a folder gets its own message.
  if (std::filesystem::is_directory(path, ec)) throw uff58_error(path + ": is a folder, not a UFF file");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw uff58_error(path + ": " + std::strerror(errno));
  std::string text;
  char block[1 << 16];
  while (file.read(block, sizeof block) || file.gcount() > 0) text.append(block, static_cast<std::size_t>(file.gcount()));
  // bad() marks a real read error; the failbit and eofbit left by reaching the end are expected.
  if (file.bad()) throw uff58_error(path + ": cannot be read");
  return read_uff58(text, path);
}

}  // namespace qv::frf
