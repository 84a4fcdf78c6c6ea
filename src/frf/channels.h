// The channels of a measurement as read from their files: each file read on a
// thread of its own, what was seen in it (peak, constancy), and the checks
// between the files of a pair and of a test (rates and lengths).
//
//   channel_stream force("f.txt", columns);        // reads one block ahead
//   while (!(block = force.next()).empty()) ...
//   channel_summary f = force.finish();
//   check_same_rate(f, first_force);                // throws input_error
//
//   whole_pair pair = read_whole_pair("f.txt", "x.txt", columns);   // both files at once
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frf/recycled_array.h"
#include "frf/table_reader.h"

namespace qv::frf {

inline constexpr std::size_t kChannelBlock = 1 << 16;  // samples per block read from a file

// One channel, as read.
struct channel_summary {
  std::string path;
  time_base base;
  double peak = 0;               // largest absolute value
  double peak_time_s = 0;        // its time, in the file's time
  bool constant = false;         // every sample the same
  double first_value = 0;        // the value of a constant channel
};

struct pair_summary {
  channel_summary force, response;
  std::size_t segments = 0;
  std::size_t unused = 0;  // samples after the last whole segment
};

// How one channel is taken from its file (any kind, told by its content:
// channel_files.h) and scaled: every value divided by `divisor`, the
// sensitivity in file units per engineering unit.
struct channel_choice {
  column_choice columns{};
  std::string name{};       // a MATLAB vector by name, instead of the column
  std::string time_name{};  // a MATLAB time vector by name
  double divisor = 1;
};

// The columns of the two channels of a pair.
struct pair_columns {
  column_choice force, response;
  std::string force_name{}, response_name{}, time_name{};
  double force_divisor = 1, response_divisor = 1;
  channel_choice force_choice() const { return {force, force_name, time_name, force_divisor}; }
  channel_choice response_choice() const { return {response, response_name, time_name, response_divisor}; }
};

// A whole channel of any file kind, scaled.
channel_record read_scaled_channel(const std::string& path, const channel_choice& choice);

// Running peak and constancy of a channel's samples.
struct channel_stats {
  std::size_t seen = 0;
  double peak = 0;
  std::size_t peak_index = 0;
  double first = 0;
  bool constant = true;

  void add(std::span<const double> values);
  channel_summary summary(const std::string& path, const time_base& base) const;
};

// One channel read block by block on a thread of its own, one block ahead of
// its consumer; a small file (up to kUnthreadedBytes) is read in next()
// instead, which costs less than starting a thread. The blocks are recycled
// from one stream to the next and not cleared before the reader fills them.
class channel_stream {
 public:
  channel_stream(const std::string& path, const channel_choice& choice);  // throws input_error
  ~channel_stream();
  channel_stream(const channel_stream&) = delete;
  channel_stream& operator=(const channel_stream&) = delete;

  // The next block; empty at the end of the data. Rethrows the reader's error.
  std::span<const double> next();

  // After next() returned an empty block.
  channel_summary finish();

 private:
  static constexpr std::size_t kUnthreadedBytes = std::size_t(1) << 18;

  std::string path_;
  std::optional<table_reader> reader_;  // a text table, streamed
  // A file of another kind, read whole and handed out in blocks.
  std::optional<channel_record> whole_;
  std::size_t handed_ = 0;
  double divisor_ = 1;
  bool threaded_ = false;
  recycled_array<double> blocks_[2] = {recycled_array<double>(kChannelBlock), recycled_array<double>(kChannelBlock)};
  int current_ = 1;  // the block handed out last; the other is being filled
  std::future<std::size_t> pending_;
  channel_stats stats_;

  void start();
  std::size_t fill(double* block);  // the next samples into block, scaled; their count
};

// A pair read whole, each file on its own thread (segments: 1).
struct whole_pair {
  pair_summary summary;
  std::vector<double> force, response;
};

whole_pair read_whole_pair(const std::string& force_path, const std::string& response_path,
                           const pair_columns& columns);

// One channel read whole, with its summary.
struct whole_channel {
  channel_summary summary;
  std::vector<double> samples;
};
whole_channel read_whole_channel(const std::string& path, const channel_choice& choice);

// The rate of a channel from a first read of its times, before its samples
// are used: a regular file only, since a pipe cannot be read twice (an
// input_error saying so, with `hint` on what to give instead).
double read_rate_first(const std::string& path, const channel_choice& choice, const std::string& hint);

// The checks between files; each throws input_error naming both files.
// A rate differs when by more than 1e-6 relative.
void check_same_rate(const channel_summary& c, const channel_summary& reference);
void check_same_length(const channel_summary& force, const channel_summary& response);
// The two files of a pair are one measurement: their first samples no more
// than one sample interval apart (in the files' own times; 0 for both
// without a time column).
void check_same_start(const channel_summary& force, const channel_summary& response);
// Records averaged as one segment each must all have the same length.
void check_same_record_length(const channel_summary& c, const channel_summary& first);

}  // namespace qv::frf
