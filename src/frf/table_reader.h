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
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
};

struct time_base {
  std::size_t samples = 0;
  double sample_rate_hz = 0;  // 1 / dt
  double dt = 0;              // (t_last - t_first) / (samples - 1), or 1 / rate
  double t_first = 0;         // 0 without a time column
};

class table_reader {
 public:
  // Opens the file (any readable file, a pipe included); throws input_error.
  table_reader(std::string path, column_choice columns);
  ~table_reader();
  table_reader(table_reader&&) noexcept;
  table_reader& operator=(table_reader&&) noexcept;

  // Reads the next values of the channel into out, at most out.size(); returns
  // how many; 0 at the end of the data. Throws input_error.
  std::size_t read(std::span<double> out);

  // After read() returned 0: the checked time base (dt > 0, every step within
  // 10 % of dt, at least two samples). Throws input_error naming the line.
  time_base finish();

  const std::string& path() const;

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

}  // namespace qv::frf
