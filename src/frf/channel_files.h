// One channel from any file a logger writes, the kind told by the content and
// not by the name:
//
//   channel_file c = read_channel_file("shaker.wav", {.columns = {.value_column = 2}});
//   // c.channel.samples, c.channel.base as read_channel gives for a text table
//
// - A text table (anything below): read_channel with the column choice.
// - WAV ("RIFF....WAVE", through libsndfile): channel value_column (from 1; 0:
//   the first), its sample rate; PCM values as fractions of full scale
//   (a 16-bit 16384 is 0.5: value / 2^(bits-1), exact), float as written.
// - MATLAB ("MATLAB 5.0 MAT-file" or "MATLAB 7.3 MAT-file" at the start,
//   through libmatio): with value_name, the numeric vector of that name (its
//   times the vector time_name, or the rate); else the file's one numeric
//   matrix, whose columns are the channels, chosen as in a text table
//   (time_column, value_column). A row vector is one column.
// - UFF58 time data (a first line "-1", then a dataset number): every dataset
//   58 is a channel, value_column its number from 1; it must be time data
//   (function type 1), real and evenly spaced; the rate is 1/dx of record 7,
//   or the whole number of hertz whose 1/rate record 7 writes (its E13.5
//   keeps 6 digits: 2048 Hz is written 4.88281E-04).
//
// Times given as values (a time column or vector) are checked as a text
// table's are (every step within 10 % of the mean); t_first is the first.
// Without times the rate is sample_rate_hz, and t_first 0. Every refusal is an
// input_error naming the file, the channel and the reason.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "frf/table_reader.h"
#include "frf/uff58.h"

namespace qv::frf {

enum class file_kind { text, uff58, matlab, wav };

// "text table", "UFF58", "MATLAB", "WAV".
std::string_view file_kind_name(file_kind kind);

// Looks at the file's first bytes; throws input_error when it cannot be opened.
file_kind detect_file_kind(const std::string& path);

struct channel_request {
  column_choice columns{};
  std::string value_name{};  // a MATLAB vector (instead of value_column)
  std::string time_name{};   // a MATLAB time vector (instead of time_column)
};

struct channel_file {
  channel_record channel;
  file_kind kind = file_kind::text;
  std::string name{};           // a MATLAB variable's name, a UFF58 dataset's ID line 1
  std::optional<dof> where{};   // a UFF58 dataset's response node and direction
  std::string unit{};           // a UFF58 dataset's ordinate unit label
};

channel_file read_channel_file(const std::string& path, const channel_request& request);

// The same readers, by kind (read_channel_file dispatches to them).
channel_file read_wav_channel(const std::string& path, const channel_request& request);
channel_file read_matlab_channel(const std::string& path, const channel_request& request);
channel_file read_uff58_time_channel(const std::string& path, const channel_request& request);

// A time base from times given as values, by the text table reader's rule
// (mean_time_step, step_deviation: table_reader.h), at least two of them;
// the first step out of the rule is named. `what` opens the message
// ("f.mat: variable 't'").
time_base check_times(std::span<const double> times, const std::string& what);

}  // namespace qv::frf
