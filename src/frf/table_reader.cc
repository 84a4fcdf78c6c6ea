// One channel out of a logger's text table: lines are cut from large reads of
// the file, split at their separators, and only the columns that are read are
// converted. The time base is checked with the smallest and largest steps
// alone, so memory does not grow with the file.
#include "frf/table_reader.h"

#include "frf/decimal_parse.h"
#include "frf/recycled_array.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "common/number_text.h"
#include "common/quoting.h"

namespace qv::frf {
namespace {

using common::shortest;

constexpr std::size_t kSmallestBuffer = 4;  // room for the byte order mark and a byte
constexpr const char* kTimeHint = "; if the times cannot be used, give --time-column 0 --fs RATE";

enum char_kind : unsigned char { text_char, blank_char, comma_char, semicolon_char, cr_char };

constexpr std::array<unsigned char, 256> make_kinds() {
  std::array<unsigned char, 256> kinds{};
  kinds[' '] = blank_char;
  kinds['\t'] = blank_char;
  kinds[','] = comma_char;
  kinds[';'] = semicolon_char;
  kinds['\r'] = cr_char;
  return kinds;
}
constexpr std::array<unsigned char, 256> kKinds = make_kinds();

inline unsigned kind_of(char c) { return kKinds[static_cast<unsigned char>(c)]; }

// The kinds of separator seen on a line, as bits.
constexpr unsigned kBlankSeparator = 1, kCommaSeparator = 2, kSemicolonSeparator = 4;

// "blanks and commas", "blanks, commas and semicolons": the kinds in a set of bits.
std::string separator_names(unsigned separators) {
  std::string names;
  int left = std::popcount(separators);
  for (const auto& [bit, name] : {std::pair{kBlankSeparator, "blanks"}, std::pair{kCommaSeparator, "commas"},
                                  std::pair{kSemicolonSeparator, "semicolons"}}) {
    if ((separators & bit) == 0) continue;
    names += name;
    --left;
    names += left > 1 ? ", " : left == 1 ? " and " : "";
  }
  return names;
}

enum class number_status { ok, text, out_of_range };

// A decimal number that from_chars found out of range: one too small for a
// double is read as the nearest (0 or a subnormal, as strtod rounds it in
// the "C" locale the programs keep); false for one too large.
[[gnu::noinline]] bool read_tiny(const char* b, const char* e, double& v) {
  const std::string text(b, e);
  const double nearest = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(nearest)) return false;
  v = nearest;
  return true;
}

// A whole field as a number: from_chars' general form, or with a leading '+'.
number_status parse_number(const char* b, const char* e, double& v) {
  if (e - b > 1 && *b == '+' && b[1] != '-') ++b;
  const auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
  if (ptr != e) return number_status::text;
  if (ec == std::errc::result_out_of_range) return read_tiny(b, e, v) ? number_status::ok : number_status::out_of_range;
  return number_status::ok;
}

// A field as it stands in the file, quoted and shortened, so that a message
// stays one readable line.
std::string quoted_field(const char* b, const char* e) {
  constexpr std::ptrdiff_t kLongest = 40;
  const char* stop = e - b > kLongest ? b + kLongest : e;
  while (stop != e && stop > b && (static_cast<unsigned char>(*stop) & 0xC0) == 0x80) --stop;  // whole UTF-8 characters
  return common::quoted(std::string(b, stop) + (stop != e ? "..." : ""), '"');
}

std::string count_of(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

inline const char* field_end(const char* q, const char* e) {
  while (q != e && kind_of(*q) == text_char) ++q;
  return q;
}

// A column that is read: its text, and its value when it is a whole finite number.
struct column_value {
  const char* b = nullptr;  // nullptr: the line has no such column
  const char* e = nullptr;
  double v = 0;
  bool ok = false;
};

// Converts the column that begins at b and returns its end: one pass over the
// digits when the column is a number, as nearly every one is.
inline const char* take_column(const char* b, const char* e, column_value& c) {
  const char* digits = e - b > 1 && *b == '+' && b[1] != '-' ? b + 1 : b;
  auto [ptr, ec] = parse_decimal(digits, e, c.v);
  if (ec == std::errc::result_out_of_range && read_tiny(digits, ptr, c.v)) [[unlikely]] ec = std::errc();
  c.b = b;
  c.ok = ec == std::errc() && (ptr == e || kind_of(*ptr) != text_char) && std::isfinite(c.v);
  c.e = c.ok ? ptr : field_end(b, e);
  return c.e;
}

struct split_line {
  int fields = 0;  // columns up to the last one that is not empty
  int total = 0;   // columns, trailing empty ones included
  unsigned separators = 0;
  bool inner_cr = false;
};

// Walks the columns of a line that does not begin with a blank: take(column,
// begin, line_end) handles the column that begins at `begin` and returns its
// end. Stops at a carriage return.
template <class F>
split_line split(const char* q, const char* e, F&& take) {
  split_line s;
  for (int column = 1;; ++column) {
    const char* b = q;
    q = take(column, b, e);
    s.total = column;
    if (q != b) s.fields = column;
    while (q != e && kind_of(*q) == blank_char) ++q;
    if (q == e) return s;
    unsigned separator = kBlankSeparator;
    switch (kind_of(*q)) {
      case comma_char:
      case semicolon_char:
        separator = kind_of(*q) == comma_char ? kCommaSeparator : kSemicolonSeparator;
        ++q;
        while (q != e && kind_of(*q) == blank_char) ++q;
        break;
      case cr_char:
        s.inner_cr = true;
        return s;
      default:
        break;
    }
    s.separators |= separator;
  }
}

}  // namespace

struct table_reader::state {
  std::string path;
  int time_column = 0;
  int value_column = 0;  // 0 until the first line of numbers when it is chosen by the file
  bool one_column = false;  // the values defaulted to column 1 of a one-column file
  double rate = 0;
  bool decimal_comma = false;

  // With a decimal comma the line is read from a copy whose commas are
  // points; `original` is the line in the file, for messages.
  std::string translated;
  const char* original = nullptr;

  // A line before the data with a number in the time column and text in the
  // value column ("0.000 N/A"): a data line when the data begins later in time.
  struct text_value_line {
    std::uint64_t line = 0;
    double time = 0;
    std::string value;  // quoted, as it stands
  };
  std::optional<text_value_line> text_value;
  std::vector<std::string> header;  // the columns of the last header line

  int fd = -1;
  std::size_t file_bytes = 0;   // of a regular file
  std::uint64_t taken = 0;      // bytes before buf[pos] that were read
  recycled_array<char> buf;
  std::size_t cap = 0, pos = 0, end = 0;
  std::size_t longest = 0;  // the longest line taken: cap grows up to it
  bool eof = false;
  bool bom_checked = false;
  bool at_end = false;
  std::uint64_t line = 0;  // the line being taken, counted from 1
  std::string failure;     // the message of the refusal, once there is one

  bool in_data = false;
  std::uint64_t first_data_line = 0;
  std::uint64_t last_sample_line = 0;
  std::size_t samples = 0;

  struct step {
    double size = 0;
    std::uint64_t line = 0;
  };
  double t_first = 0, t_last = 0;
  step smallest, largest;

  state() = default;
  state(const state&) = delete;
  state& operator=(const state&) = delete;
  ~state() {
    if (fd >= 0) ::close(fd);
  }

  [[noreturn]] void fail(const std::string& reason) {
    failure = path + ": " + reason;
    throw input_error(failure);
  }
  [[noreturn]] void fail_at(std::uint64_t at, const std::string& reason) {
    fail("line " + std::to_string(at) + ": " + reason);
  }

  // Keeps the unfinished line and reads more after it.
  void refill() {
    if (pos != 0) {
      taken += pos;
      std::memmove(buf.get(), buf.get() + pos, end - pos);
      end -= pos;
      pos = 0;
    }
    if (end == cap && cap < longest) {  // a file that grew past its size when opened
      recycled_array<char> larger(longest);
      std::memcpy(larger.get(), buf.get(), end);
      buf = std::move(larger);
      cap = longest;
    }
    if (end == cap) fail_at(line + 1, "longer than " + std::to_string(cap) + " bytes (not a text table?)");
    for (;;) {
      const ssize_t n = ::read(fd, buf.get() + end, cap - end);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail_at(line + 1, std::string("cannot be read: ") + std::strerror(errno));
      if (n == 0) eof = true;
      end += std::size_t(n);
      return;
    }
  }

  void skip_byte_order_mark() {
    while (end - pos < 3 && !eof) refill();
    if (end - pos >= 3 && std::memcmp(buf.get() + pos, "\xEF\xBB\xBF", 3) == 0) pos += 3;
    bom_checked = true;
  }

  // Where a byte of the line being read stands in the file.
  const char* in_file(const char* q) const { return decimal_comma ? original + (q - translated.data()) : q; }

  bool take_decimal_comma_line(const char* p, const char* e, double& value) {
    translated.assign(p, e);
    std::replace(translated.begin(), translated.end(), ',', '.');
    original = p;
    return take_line(translated.data(), translated.data() + translated.size(), value);
  }

  // One line without its end; true when it gave a sample.
  bool take_line(const char* p, const char* e, double& value) {
    while (p != e && kind_of(*p) == blank_char) ++p;
    if (p == e || *p == '#') return false;
    if (!in_data && !begins_data(p, e)) return false;
    return take_data_line(p, e, value);
  }

  // Whether the line is the first line of numbers; if so, chooses the value
  // column where the file decides it.
  bool begins_data(const char* p, const char* e) {
    bool text = false, number = false;
    std::optional<double> time;
    const char* value_text = nullptr;  // the value column, when it holds text
    const char* value_text_end = nullptr;
    std::string columns;  // the first columns as they stand, for a refusal
    std::vector<std::string> names;  // every column as it stands, for a header line
    const split_line s = split(p, e, [&](int column, const char* b, const char* line_end) {
      const char* fe = field_end(b, line_end);
      double v;
      const bool is_text = b != fe && parse_number(b, fe, v) == number_status::text;
      if (b != fe) (is_text ? text : number) = true;
      names.emplace_back(in_file(b), in_file(fe));
      if (column == time_column && b != fe && !is_text) time = v;
      if (column == value_column && is_text) std::tie(value_text, value_text_end) = std::pair(b, fe);
      if (column <= 4) columns += (column > 1 ? ", " : "") + quoted_field(in_file(b), in_file(fe));
      if (column == 5) columns += ", ...";
      return fe;
    });
    if (s.inner_cr) refuse_inner_cr();
    if (text || !number) {
      if (text && (time_column == 0 || !time)) header = std::move(names);
      if (time_column == 0) return false;
      if (!time) {
        text_value.reset();  // a header line of text in its time column starts the header anew
      } else if (value_text && !text_value) {
        text_value = text_value_line{line, *time, quoted_field(in_file(value_text), in_file(value_text_end))};
      }
      return false;
    }
    check_separators(s);
    if (text_value && time && text_value->time < *time) {
      fail_at(text_value->line, "text in the data: column " + std::to_string(value_column) + " is " +
                                    text_value->value + ", not a number");
    }
    in_data = true;
    first_data_line = line;
    if (value_column == 0) {
      if (s.fields > 1) {
        fail_at(line, count_of(std::uint64_t(s.fields), "column", "columns") + " (" + columns +
                          ") and no value column chosen: without a time column, give --value-column N" +
                          (decimal_comma ? "" : " (a decimal comma is not a decimal point: for numbers written 0,346 "
                                                "give --decimal-comma)"));
      }
      value_column = 1;
      one_column = true;
    }
    return true;
  }

  void check_separators(const split_line& s) {
    if ((s.separators & (s.separators - 1)) == 0) return;  // one kind at most
    fail_at(line, separator_names(s.separators) +
                      (decimal_comma ? " separate its columns (one kind of separator on a line)"
                                     : " separate its columns (decimal commas? numbers are read with a point: 0.5, "
                                       "not 0,5)"));
  }

  bool take_data_line(const char* p, const char* e, double& value) {
    column_value time, values;
    const int tc = time_column, vc = value_column;
    const split_line s = split(p, e, [&](int column, const char* b, const char* line_end) {
      if (column == tc) return take_column(b, line_end, time);
      if (column == vc) return take_column(b, line_end, values);
      return field_end(b, line_end);
    });
    if (s.inner_cr) refuse_inner_cr();
    if (s.fields == 0) return false;  // separators only, as a spreadsheet's empty rows
    check_separators(s);
    if (one_column && s.fields > 1) {
      fail_at(line, count_of(std::uint64_t(s.fields), "column", "columns") + ", where the data began with one (line " +
                        std::to_string(first_data_line) +
                        ") and its values were taken from column 1; give --value-column to choose the column");
    }
    if (tc != 0) note_time(number_in(tc, time, s));
    value = number_in(vc, values, s);
    ++samples;
    last_sample_line = line;
    return true;
  }

  double number_in(int column, const column_value& c, const split_line& s) {
    if (!c.ok) refuse_column(column, c, s);
    if (decimal_comma) refuse_point(column, c);
    return c.v;
  }

  // With a decimal comma, a point in a number is not read (1.234,5 would be 1234.5 in some countries).
  void refuse_point(int column, const column_value& c) {
    const char* b = in_file(c.b);
    const char* e = in_file(c.e);
    if (std::find(b, e, '.') == e) return;
    fail_at(line, "column " + std::to_string(column) + " is " + quoted_field(b, e) +
                      ": with --decimal-comma the comma is the decimal mark, and a point is not read");
  }

  [[noreturn]] [[gnu::noinline]] void refuse_column(int column, const column_value& c, const split_line& s) {
    const std::string name = "column " + std::to_string(column);
    if (c.b == nullptr) {
      std::string reason = "no " + name + " (the line has " + count_of(std::uint64_t(s.total), "column", "columns") + ")";
      if (time_column != 0 && s.fields == 1 && line == first_data_line) {
        reason += "; for a file of values alone, give --time-column 0 --fs RATE";
      }
      fail_at(line, reason);
    }
    if (c.b == c.e) fail_at(line, name + " is empty");
    double v = 0;
    const std::string as_written = quoted_field(in_file(c.b), in_file(c.e));
    switch (parse_number(c.b, c.e, v)) {
      case number_status::text:
        fail_at(line, "text in the data: " + name + " is " + as_written + ", not a number");
      case number_status::out_of_range:
        fail_at(line, name + " is " + as_written + ", beyond the range of a double");
      case number_status::ok:
        break;
    }
    fail_at(line, name + " is " + as_written + ", not a measured value");
  }

  void note_time(double t) {
    if (samples == 0) {
      t_first = t_last = t;
      return;
    }
    const double size = t - t_last;
    if (size < 0) fail_at(line, "the time goes back (" + shortest(t) + " after " + shortest(t_last) + ")" + kTimeHint);
    if (size == 0) {
      fail_at(line, "the time " + shortest(t) +
                        " does not advance (a repeated sample, or times written with too few digits)" + kTimeHint);
    }
    if (samples == 1 || size < smallest.size) smallest = {size, line};
    if (samples == 1 || size > largest.size) largest = {size, line};
    t_last = t;
  }

  [[noreturn]] void refuse_inner_cr() {
    fail_at(line, "a carriage return inside the line (lines that end in CR alone are not read: use LF or CR LF)");
  }

  time_base checked_time_base() {
    if (samples == 0) {
      if (line == 0) fail("the file is empty");  // nothing, or a byte order mark alone
      fail("no line of numbers in " + count_of(line, "line", "lines") + " (a header only, or text on every line)");
    }
    if (samples < 2) fail("only one sample (line " + std::to_string(last_sample_line) + "); at least two are needed");
    if (time_column == 0) return {samples, rate, 1 / rate, 0};

    const std::optional<double> mean = mean_time_step(t_first, t_last, samples);
    if (!mean) {
      fail("the times " + shortest(t_first) + " to " + shortest(t_last) + " give no usable time step" + kTimeHint);
    }
    const double dt = *mean;
    const double below = step_deviation(smallest.size, dt), above = step_deviation(largest.size, dt);
    if (below > kMaxStepDeviation || above > kMaxStepDeviation) {
      const bool smallest_is_worse = below > above || (below == above && smallest.line < largest.line);
      const step& worst = smallest_is_worse ? smallest : largest;
      fail_at(worst.line, "the time step " + step_text(worst.size) + " s differs from the mean step " + step_text(dt) +
                              " s by more than 10 % (a missing or repeated sample, times that go back, the wrong "
                              "columns, or times with too few digits)" + kTimeHint);
    }
    return {samples, 1 / dt, dt, t_first};
  }
};

std::optional<double> mean_time_step(double t_first, double t_last, std::size_t samples) {
  const double dt = (t_last - t_first) / double(samples - 1);
  if (!(dt > 0) || !std::isfinite(dt) || !std::isfinite(1 / dt)) return std::nullopt;
  return dt;
}

std::string step_text(double seconds) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, seconds, std::chars_format::general, 6).ptr};
}

table_reader::table_reader(std::string path, column_choice columns, std::size_t buffer_bytes)
    : state_(std::make_unique<state>()) {
  state& s = *state_;
  s.path = std::move(path);
  if (columns.time_column < 0 || columns.value_column < 0) {
    s.fail("columns are counted from 1 (time column " + std::to_string(columns.time_column) + ", value column " +
           std::to_string(columns.value_column) + ")");
  }
  s.time_column = columns.time_column;
  s.value_column = columns.value_column;
  if (s.time_column != 0 && s.value_column == 0) s.value_column = 2;
  if (s.time_column != 0 && s.value_column == s.time_column) {
    s.fail("the time and the values cannot both come from column " + std::to_string(s.time_column) +
           (columns.value_column == 0 ? "; give --value-column" : ""));
  }
  s.rate = columns.sample_rate_hz;
  s.decimal_comma = columns.decimal_comma;
  if (s.time_column == 0 && !(s.rate > 0 && std::isfinite(s.rate))) {
    s.fail("without a time column the sample rate must be given: --fs HZ, above 0");
  }

  s.fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.fd < 0) s.fail(std::string("cannot be opened: ") + std::strerror(errno));
  struct stat info {};
  if (::fstat(s.fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) s.fail("is a folder, not a file");
    if (S_ISREG(info.st_mode)) {
      ::posix_fadvise(s.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      s.file_bytes = static_cast<std::size_t>(info.st_size);
    }
  }
  s.longest = std::max(buffer_bytes, kSmallestBuffer);
  // A small file gets a buffer of its size (one read, and no pages touched
  // for nothing).
  s.cap = s.file_bytes > 0 ? std::clamp(s.file_bytes + 1, kSmallestBuffer, s.longest) : s.longest;
  s.buf = recycled_array<char>(s.cap);
  s.cap = std::min(s.buf.size(), s.longest);  // a recycled buffer may be larger
}

table_reader::~table_reader() = default;
table_reader::table_reader(table_reader&&) noexcept = default;
table_reader& table_reader::operator=(table_reader&&) noexcept = default;

const std::string& table_reader::path() const { return state_->path; }

std::size_t table_reader::file_bytes() const { return state_->file_bytes; }

std::uint64_t table_reader::bytes_taken() const { return state_->taken + state_->pos; }

std::size_t table_reader::read(std::span<double> out) {
  state& s = *state_;
  if (!s.failure.empty()) throw input_error(s.failure);
  if (out.empty()) return 0;
  if (!s.bom_checked) s.skip_byte_order_mark();
  std::size_t k = 0;
  while (k < out.size()) {
    const char* p = s.buf.get() + s.pos;
    const std::size_t available = s.end - s.pos;
    const char* e = available != 0 ? static_cast<const char*>(std::memchr(p, '\n', available)) : nullptr;
    if (e != nullptr) {
      s.pos += std::size_t(e - p) + 1;
    } else if (!s.eof) {
      s.refill();
      continue;
    } else if (available != 0) {  // a last line without its end
      e = p + available;
      s.pos = s.end;
    } else {
      break;
    }
    ++s.line;
    if (e != p && e[-1] == '\r') --e;
    if (s.decimal_comma ? s.take_decimal_comma_line(p, e, out[k]) : s.take_line(p, e, out[k])) ++k;
  }
  if (k == 0) s.at_end = true;
  return k;
}

time_base table_reader::finish() {
  state& s = *state_;
  if (!s.failure.empty()) throw input_error(s.failure);
  if (!s.at_end) throw std::logic_error("table_reader::finish() before read() returned 0");
  return s.checked_time_base();
}

const std::vector<std::string>& table_reader::header_names() const { return state_->header; }

std::vector<std::string> read_header_names(const std::string& path, column_choice columns) {
  table_reader reader(path, columns);
  double first = 0;
  reader.read({&first, 1});
  return reader.header_names();
}

channel_record read_channel(const std::string& path, column_choice columns) {
  table_reader reader(path, columns);
  channel_record record{path, {}, {}};
  constexpr std::size_t kBlock = std::size_t(1) << 14;  // stays in the cache while the record grows
  const auto block = std::make_unique_for_overwrite<double[]>(kBlock);
  bool sized = reader.file_bytes() == 0;
  while (const std::size_t n = reader.read({block.get(), kBlock})) {
    if (!sized && n == kBlock) {
      // The record sized from the file, by the bytes of the lines so far (and
      // a little more: later lines may be shorter), so that it is not copied
      // as it grows.
      const double bytes_per_sample = static_cast<double>(reader.bytes_taken()) / static_cast<double>(n);
      record.samples.reserve(static_cast<std::size_t>(static_cast<double>(reader.file_bytes()) / bytes_per_sample * 1.02) + kBlock);
      sized = true;
    }
    record.samples.insert(record.samples.end(), block.get(), block.get() + n);
  }
  record.base = reader.finish();
  return record;
}

}  // namespace qv::frf
