// UFF58 time data (declared in channel_files.h): the ASCII dataset 58 read by
// its published fixed columns; datasets of other numbers are passed over.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "common/quoting.h"
#include "frf/channel_files.h"

namespace qv::frf {

namespace {

// Only datasets whose record 6 has this function type are accepted as channels.
constexpr long kTimeResponse = 1;  // record 6 function type: general or time response

// Only spaces are trimmed, and an all-blank text gives an empty view.
std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// Columns [first, first + width) of a line counted from 1; short lines are
// blank-padded.
std::string_view field(std::string_view line, std::size_t first, std::size_t width) {
  // A line ending before the field's first column gives an empty field, and substr shortens a
  // field that runs past the end.
  if (line.size() < first) return {};
  return line.substr(first - 1, width);
}

// Owns the whole file text; the views returned by next() point into it and stay valid only while
// this object lives.
class lines {
 public:
  lines(std::string text, std::string path) : text_(std::move(text)), path_(std::move(path)) {}
  // Uses >= because pos_ passes the size by one after a last line that has no newline.
  bool at_end() const { return pos_ >= text_.size(); }
  std::size_t number() const { return number_; }
  std::string_view next() {
    if (at_end()) fail("the file ends inside a dataset");
    // When no newline is left, npos is clamped to the text size, so the last line runs to the end.
    const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
    std::string_view line(text_.data() + pos_, end - pos_);
    pos_ = end + 1;
    ++number_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  }
  [[noreturn]] void fail(const std::string& why) const {
    throw input_error(path_ + ": line " + std::to_string(number_) + ": " + why);
  }
  long whole(std::string_view line, std::size_t first, std::size_t width, const char* what) const {
    // Unlike the strict reader, a blank field here is an error and not 0.
    const std::string_view f = trimmed(field(line, first, width));
    long v = 0;
    const auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (f.empty() || ec != std::errc{} || end != f.data() + f.size())
      fail(std::string("the ") + what + " " + common::quoted(f) + " is not a whole number");
    return v;
  }
  double real(std::string_view text, const char* what) const {
    std::string f(trimmed(text));
    // Converts Fortran's D exponent, so "1.5D+00" reads as 1.5; a leading '+' is skipped because
    // std::from_chars rejects it.
    for (char& c : f)
      if (c == 'D' || c == 'd') c = 'E';  // Fortran's double exponent
    const char* first = f.c_str() + (f.starts_with('+') ? 1 : 0);
    double v = 0;
    const auto [end, ec] = std::from_chars(first, f.c_str() + f.size(), v);
    if (f.empty() || ec != std::errc{} || end != f.c_str() + f.size() || !std::isfinite(v))
      fail(std::string("the ") + what + " " + common::quoted(f) + " is not a finite number");
    return v;
  }

 private:
  std::string text_;
  std::string path_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

// The rate of a step written with six digits: the whole number of hertz whose
// step is written the same, else 1 / dx.
double rate_of_step(double dx) {
  // Example: a step written as 9.76563E-04 rounds to 1024 Hz; 1 / 1024 printed with "%.5E" is the
  // same text, so 1024 is returned exactly. A step of 0.4 rounds to 3, whose step prints as
  // 3.33333E-01, so 2.5 is returned.
  const double whole = std::round(1 / dx);
  // A step above 2 rounds to below 1 Hz, and then 1 / dx is used directly.
  if (whole >= 1) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.5E", 1 / whole);
    double written = 0;
    std::from_chars(buf, buf + std::strlen(buf), written);
    if (written == dx || 1 / whole == dx) return whole;
  }
  return 1 / dx;
}

}  // namespace

channel_file read_uff58_time_channel(const std::string& path, const channel_request& request) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw input_error(path + ": cannot be opened: " + std::strerror(errno));
  std::ostringstream whole;
  whole << in.rdbuf();
  if (in.bad()) throw input_error(path + ": cannot be read");
  // Channels are selected only by position; any value name is refused before parsing begins.
  if (!request.value_name.empty())
    throw input_error(path + ": a UFF58 file's channels are chosen by dataset number, not by the name " +
                      common::quoted(request.value_name));
  // A value column of 0 means the first dataset 58, and negative numbers are refused.
  const int wanted = request.columns.value_column == 0 ? 1 : request.columns.value_column;
  if (wanted < 1) throw input_error(path + ": datasets are counted from 1");
  lines file(whole.str(), path);
  int dataset = 0;
  while (!file.at_end()) {
    std::string_view line = file.next();
    // Blank lines between datasets are skipped here, unlike in the strict reader.
    if (trimmed(line).empty()) continue;
    if (trimmed(line) != "-1") file.fail("a dataset does not begin with -1");
    const std::string_view kind = trimmed(file.next());
    const bool is_58 = kind == "58";
    if (kind.starts_with("58") && !is_58) file.fail("binary dataset 58 (58b) is not read; write the file as ASCII");
    // Because of short-circuit evaluation, dataset counts only the 58 datasets; other datasets,
    // and the 58s before the wanted one, are skipped through their closing "-1".
    if (!is_58 || ++dataset != wanted) {
      while (trimmed(file.next()) != "-1") {
      }
      continue;
    }
    const std::string what = path + ": dataset " + std::to_string(dataset);
    channel_file result{{path, {}, {}}, file_kind::uff58};
    result.name = std::string(trimmed(file.next()));  // ID line 1
    for (int i = 0; i < 4; ++i) file.next();
    const std::string_view record6 = file.next();
    const long function_type = file.whole(record6, 1, 5, "function type");
    if (function_type != kTimeResponse)
      throw input_error(what + " is of function type " + std::to_string(function_type) +
                        ", not time data (1): only time data is read as a channel");
    // Columns 42-51 and 52-55 are 1-based; the position is set only for a node of 1 or more and a
    // direction of ±1 to ±3, and is otherwise left as default.
    const long node = file.whole(record6, 42, 10, "response node");
    const long direction = file.whole(record6, 52, 4, "response direction");
    if (node >= 1 && direction != 0 && std::abs(direction) <= 3)
      result.where = dof{node, static_cast<int>(direction)};
    const std::string_view record7 = file.next();
    const long data_type = file.whole(record7, 1, 10, "data type");
    const long count = file.whole(record7, 11, 10, "number of values");
    const long spacing = file.whole(record7, 21, 10, "abscissa spacing");
    const double x_min = file.real(field(record7, 31, 13), "abscissa minimum");
    const double dx = file.real(field(record7, 44, 13), "abscissa increment");
    // Only real data types are accepted; the complex types 5 and 6 are refused.
    if (data_type != 2 && data_type != 4)
      throw input_error(what + ": data type " + std::to_string(data_type) +
                        " is not real (2 single, 4 double): complex time data is not a channel");
    if (spacing != 1) throw input_error(what + ": uneven abscissa; only evenly spaced time data is read");
    if (count < 2) throw input_error(what + ": " + std::to_string(count) + " values; at least two are needed");
    if (!(dx > 0)) throw input_error(what + ": the abscissa increment " + std::to_string(dx) + " is not above 0");
    file.next();                                              // record 8, abscissa
    // Columns 48-67 of record 9 hold the ordinate numerator units label.
    result.unit = std::string(trimmed(field(file.next(), 48, 20)));  // record 9, ordinate numerator
    file.next();                                              // record 10
    file.next();                                              // record 11
    const std::size_t width = data_type == 2 ? 13 : 20;
    const auto n = static_cast<std::size_t>(count);
    result.channel.samples.reserve(n);
    while (result.channel.samples.size() < n) {
      const std::string_view data = file.next();
      if (trimmed(data) == "-1") file.fail("the dataset ends after " + std::to_string(result.channel.samples.size()) +
                                           " of its " + std::to_string(n) + " values");
      // A line is read field by field until its end or its first blank field, so short last lines
      // need no padding.
      for (std::size_t at = 1; at <= data.size() && !trimmed(field(data, at, width)).empty(); at += width) {
        // Fails as soon as a line holds more values than record 7's count allows.
        if (result.channel.samples.size() == n) file.fail("more values than record 7's " + std::to_string(n));
        result.channel.samples.push_back(file.real(field(data, at, width), "value"));
      }
    }
    // After exactly n values the next line must close the dataset; a further data line fails.
    if (trimmed(file.next()) != "-1") file.fail("more values than record 7's " + std::to_string(n));
    const double rate = rate_of_step(dx);
    // The stored step is 1 / rate, so a whole rate found by rate_of_step replaces the six-digit
    // step read from the file.
    result.channel.base = {n, rate, 1 / rate, x_min};
    return result;
  }
  // Reached only after the whole file has been read: dataset holds the number of 58 datasets seen,
  // which is fewer than wanted.
  if (dataset == 0) throw input_error(path + ": holds no dataset 58");
  throw input_error(path + ": dataset " + std::to_string(wanted) + " asked, the file holds " +
                    std::to_string(dataset) + " of type 58");
}

}  // namespace qv::frf
