// One channel out of a logger's text table: lines are cut from large reads of
// the file, split at their separators, and only the columns that are read are
// converted. The time base is checked with the smallest and largest steps
// alone, so memory does not grow with the file.
#include "frf/table_reader.h"

#include "frf/decimal_parse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/number_text.h"
#include "common/quoting.h"

namespace qv::frf {
namespace {

using common::shortest;

constexpr double kStepTolerance = 0.1;  // every time step within 10 % of the mean step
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

// A whole field as a number: from_chars' general form, or with a leading '+'.
number_status parse_number(const char* b, const char* e, double& v) {
  if (e - b > 1 && *b == '+' && b[1] != '-') ++b;
  const auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
  if (ptr != e) return number_status::text;
  return ec == std::errc::result_out_of_range ? number_status::out_of_range : number_status::ok;
}

// As %g: enough to show how two steps differ without the noise of a subtraction.
std::string six_digits(double v) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6).ptr};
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
  const auto [ptr, ec] = parse_decimal(digits, e, c.v);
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

  int fd = -1;
  std::unique_ptr<char[]> buf;
  std::size_t cap = 0, pos = 0, end = 0;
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
      std::memmove(buf.get(), buf.get() + pos, end - pos);
      end -= pos;
      pos = 0;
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
    const split_line s = split(p, e, [&](int, const char* b, const char* line_end) {
      const char* fe = field_end(b, line_end);
      double v;
      if (b != fe) (parse_number(b, fe, v) == number_status::text ? text : number) = true;
      return fe;
    });
    if (s.inner_cr) refuse_inner_cr();
    if (text || !number) return false;
    in_data = true;
    first_data_line = line;
    if (value_column == 0) {
      value_column = s.fields == 1 ? 1 : 2;
      one_column = value_column == 1;
    }
    return true;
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
    if ((s.separators & (s.separators - 1)) != 0) {  // more than one kind
      fail_at(line, separator_names(s.separators) +
                        " separate its columns (decimal commas? numbers are read with a point: 0.5, not 0,5)");
    }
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
    return c.v;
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
    switch (parse_number(c.b, c.e, v)) {
      case number_status::text:
        fail_at(line, "text in the data: " + name + " is " + quoted_field(c.b, c.e) + ", not a number");
      case number_status::out_of_range:
        fail_at(line, name + " is " + quoted_field(c.b, c.e) + ", beyond the range of a double");
      case number_status::ok:
        break;
    }
    fail_at(line, name + " is " + quoted_field(c.b, c.e) + ", not a measured value");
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

    const double dt = (t_last - t_first) / double(samples - 1);
    if (!(dt > 0) || !std::isfinite(dt) || !std::isfinite(1 / dt)) {
      fail("the times " + shortest(t_first) + " to " + shortest(t_last) + " give no usable time step" + kTimeHint);
    }
    const double below = (dt - smallest.size) / dt, above = (largest.size - dt) / dt;
    if (below > kStepTolerance || above > kStepTolerance) {
      const bool smallest_is_worse = below > above || (below == above && smallest.line < largest.line);
      const step& worst = smallest_is_worse ? smallest : largest;
      fail_at(worst.line, "the time step " + six_digits(worst.size) + " s differs from the mean step " + six_digits(dt) +
                              " s by more than 10 % (a missing or repeated sample, times that go back, the wrong "
                              "columns, or times with too few digits)" + kTimeHint);
    }
    return {samples, 1 / dt, dt, t_first};
  }
};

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
  if (s.time_column == 0 && !(s.rate > 0 && std::isfinite(s.rate))) {
    s.fail("without a time column the sample rate must be given: --fs HZ, above 0");
  }

  s.fd = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.fd < 0) s.fail(std::string("cannot be opened: ") + std::strerror(errno));
  struct stat info {};
  if (::fstat(s.fd, &info) == 0) {
    if (S_ISDIR(info.st_mode)) s.fail("is a folder, not a file");
    if (S_ISREG(info.st_mode)) ::posix_fadvise(s.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  s.cap = std::max(buffer_bytes, kSmallestBuffer);
  s.buf.reset(new char[s.cap]);
}

table_reader::~table_reader() = default;
table_reader::table_reader(table_reader&&) noexcept = default;
table_reader& table_reader::operator=(table_reader&&) noexcept = default;

const std::string& table_reader::path() const { return state_->path; }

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
    if (s.take_line(p, e, out[k])) ++k;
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

channel_record read_channel(const std::string& path, column_choice columns) {
  table_reader reader(path, columns);
  channel_record record{path, {}, {}};
  std::vector<double> block(std::size_t(1) << 14);  // stays in the cache while the record grows
  while (const std::size_t n = reader.read(block)) record.samples.insert(record.samples.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
  record.base = reader.finish();
  return record;
}

}  // namespace qv::frf
