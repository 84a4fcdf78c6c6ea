// Reading one channel of a logger's text table, streamed in blocks, with the
// time base checked as it goes:
//
//   table_reader reader("force.csv", {.time_column = 1, .value_column = 2});
//   std::vector<double> block(65536);
//   while (size_t n = reader.read(block)) consume(block.data(), n);
//   time_base base = reader.finish();   // throws input_error on a bad time base
//
// Columns are separated by blanks, tabs, commas or semicolons; CR LF ends are
// fine. Lines before the first line of numbers (a header) and lines that begin
// with '#' are skipped; after that, every non-blank line must hold numbers in
// every column that is read. A file is read correctly or refused: every
// refusal is an input_error whose message names the file, the line and the
// reason.
//
// The grammar, in full:
// - A run of blanks and tabs is one separator, and so is a comma or a
//   semicolon with the blanks around it; "1, 2", "1,2" and "1 \t 2" are two
//   columns. Two commas with nothing between (",,") hold an empty column,
//   which is refused where it is read. Leading and trailing blanks are not
//   separators. A line that mixes the kinds (blanks and commas, commas and
//   semicolons) is refused: "0,5;1,5" and "0 1,5" are decimal commas, which
//   would otherwise be read as more columns. With decimal_comma the comma is
//   the decimal mark ("0,346;1,25" and "0,346\t1,25" are 0.346 and 1.25), the
//   separators are blanks, tabs and semicolons, and a point in a number that
//   is read is refused.
// - A line of numbers is one whose every column is a number (empty columns
//   aside); the data begins at the first one. A line with text in any column
//   before it is a header line, except one whose time column holds a number
//   earlier than the first data line's time and whose value column holds text
//   ("0.000 N/A"): that is a data line, refused. A line of nothing but blanks
//   and separators (",,,") is blank, and blank lines are skipped anywhere.
// - Numbers are std::from_chars' general decimal form, with a leading '+'
//   also taken: "1", "-1.5", "+.5", "2.5E-03"; no hexadecimal, no decimal
//   comma. "nan" and "inf" count as numbers when telling the header from the
//   data, but are refused where they are read: they are not measurements.
//   A number beyond the largest double (1e999) is refused; one too small for
//   a double reads as the nearest, 0 or a subnormal (1e-400 is 0, as 1e-310
//   is 1e-310).
// - Without a time column, the values of a file of one column default to
//   column 1; a later line of more columns is then refused rather than read
//   from its first column. A file of more columns needs the value column
//   named: which column holds the values (or whether "0,346" is one number)
//   is not guessed. With a time column, a file of one column is refused with
//   a hint to give none.
// - A UTF-8 byte order mark at the start of the file is skipped. A carriage
//   return inside a line (a file of CR line ends) is refused.
// - A line may be at most buffer_bytes long (1 MiB).
//
// Where a refusal comes from: the constructor (a file that cannot be opened, a
// folder, columns that cannot be used), read() (a line that cannot be read,
// a time that does not advance, a read error) and finish() (an empty file,
// no line of numbers, fewer than two samples, an uneven time base). After a
// refusal, read() and finish() throw the same error again.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::frf {

// A file that cannot be read or used; what() is the whole message, such as
// "force.csv: line 12: the time goes back (0.011 after 0.012); ...".
class input_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct column_choice {
  int time_column = 1;   // counted from 1; 0: no time column, rate from sample_rate_hz
  int value_column = 0;  // counted from 1; 0: 2, or 1 in a file of one column
  double sample_rate_hz = 0;  // used (and required > 0) only when time_column == 0
  bool decimal_comma = false;  // the comma is the decimal mark, not a separator
};

struct time_base {
  std::size_t samples = 0;
  double sample_rate_hz = 0;  // 1 / dt
  double dt = 0;              // (t_last - t_first) / (samples - 1), or 1 / rate
  double t_first = 0;         // 0 without a time column
};

// The rule of a time base given as times, for every reader of times (the text
// table here, the MATLAB and UFF58 channels in channel_files): the mean step
// dt = (t_last - t_first) / (samples - 1) must be above 0 and finite, and so
// must 1 / dt (none: no usable step); every step must be within 10 % of it.
std::optional<double> mean_time_step(double t_first, double t_last, std::size_t samples);
inline constexpr double kMaxStepDeviation = 0.1;
inline double step_deviation(double step, double mean_step) { return std::fabs(step - mean_step) / mean_step; }

// A time step as messages show it: six significant digits, as printf's %g,
// enough to show how two steps differ without the noise of a subtraction.
std::string step_text(double seconds);

class table_reader {
 public:
  static constexpr std::size_t kBufferBytes = std::size_t(1) << 20;

  // Opens the file (any readable file, a pipe included); throws input_error,
  // also for columns that cannot be used (a negative column, the time and the
  // values from one column, no time column and no positive finite rate).
  // buffer_bytes is the size of each read and the longest line taken (tests
  // use small ones to put lines across reads).
  table_reader(std::string path, column_choice columns, std::size_t buffer_bytes = kBufferBytes);
  ~table_reader();
  table_reader(table_reader&&) noexcept;
  table_reader& operator=(table_reader&&) noexcept;

  // Reads the next values of the channel into out, at most out.size(); returns
  // how many; 0 at the end of the data (out must not be empty). Throws
  // input_error.
  std::size_t read(std::span<double> out);

  // After read() returned 0: the checked time base (dt > 0, every step within
  // 10 % of dt, at least two samples). Throws input_error naming the line;
  // std::logic_error when called before the end.
  time_base finish();

  const std::string& path() const;

  // The size of a regular file in bytes when it was opened; 0 for a pipe or
  // another stream of unknown length.
  std::size_t file_bytes() const;

  // Bytes taken from the file so far (lines read and the byte order mark).
  std::uint64_t bytes_taken() const;

  // Once read() has taken a value: the columns of the header, the last line
  // of text before the data (split as the data are; an empty column ""), or
  // none. A line of text in the time column, or any without a time column.
  const std::vector<std::string>& header_names() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// A whole channel in memory, with its checked time base.
struct channel_record {
  std::string path;
  std::vector<double> samples;
  time_base base;
};

channel_record read_channel(const std::string& path, column_choice columns);

// A text table's header_names(), reading no further than its first line of
// numbers. Throws input_error as read() does.
std::vector<std::string> read_header_names(const std::string& path, column_choice columns);

}  // namespace qv::frf
