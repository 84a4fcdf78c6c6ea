/*
 * Tells a channel file's kind from its first bytes and hands the file to the reader of that kind;
 * anything unrecognised is read as a text table by column. detect_file_kind opens and closes the
 * file only to peek, so each reader opens it again. A non-regular file such as a pipe is never
 * read here and is reported as text, so its data is left whole for the text reader. check_times
 * turns times given as values into a time base using the text table's step rule.
 */
#include "frf/channel_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/quoting.h"

namespace qv::frf {

namespace {

using common::quoted;

}  // namespace

std::string_view file_kind_name(file_kind kind) {
  switch (kind) {
    case file_kind::text: return "text table";
    case file_kind::uff58: return "UFF58";
    case file_kind::matlab: return "MATLAB";
    case file_kind::wav: return "WAV";
  }
  // This is reached only for a value outside the enumeration, and gives an empty view.
  return {};
}

file_kind detect_file_kind(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw input_error(path + ": cannot be opened: " + std::strerror(errno));
  // A pipe is read once, by the text reader: only files are looked into.
  struct stat info {};
  // A failed fstat is also treated as text rather than as an error.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return file_kind::text;
  }
  // Up to 160 bytes are read. A short file gives fewer, the read is retried after EINTR, and a
  // later error keeps whatever was already read.
  char head[160] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view text(head, got);
  // A WAV file has "RIFF", then four size bytes, then "WAVE" at offset 8.
  if (text.size() >= 12 && text.starts_with("RIFF") && text.substr(8, 4) == "WAVE") return file_kind::wav;
  if (text.starts_with("MATLAB 5.0 MAT-file") || text.starts_with("MATLAB 7.3 MAT-file")) return file_kind::matlab;
  // UFF: the dataset delimiter "-1" on the first line, then a dataset number
  // (58, or another such as 151 before the datasets 58).
  std::string_view rest = text;
  // Returns the next line of the peeked bytes with a trailing CR removed and spaces (only spaces)
  // trimmed from both ends, and advances `rest`. A last fragment without a newline is returned
  // whole.
  auto next_line = [&rest]() {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : line.substr(first, line.find_last_not_of(' ') + 1 - first);
  };
  if (next_line() == "-1") {
    std::string_view number = next_line();
    if (number.ends_with('b')) number.remove_suffix(1);
    // Any all-digit number qualifies, such as 58 or 151. A number ending in 'b' also qualifies
    // once the 'b' is dropped.
    if (!number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos) return file_kind::uff58;
  }
  return file_kind::text;
}

time_base check_times(std::span<const double> times, const std::string& what) {
  const std::size_t n = times.size();
  if (n < 2) throw input_error(what + ": " + std::to_string(n) + " sample" + (n == 1 ? "" : "s") +
                               "; at least two are needed");
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(times[i]))
      throw input_error(what + ": time " + std::to_string(i + 1) + " is not a finite number");
  // The mean step comes from the first time, the last time and the count only. Each step is then
  // checked against it.
  const std::optional<double> mean = mean_time_step(times[0], times[n - 1], n);
  if (!mean)
    throw input_error(what + ": the times " + step_text(times[0]) + " to " + step_text(times[n - 1]) +
                      " give no usable time step");
  const double dt = *mean;
  // Steps are checked in order and the first one out of the rule is reported. Its sample is
  // numbered from 1, as the later of the two times.
  for (std::size_t i = 1; i < n; ++i) {
    const double step = times[i] - times[i - 1];
    if (step_deviation(step, dt) > kMaxStepDeviation)
      throw input_error(what + ": the time step " + step_text(step) + " s at sample " + std::to_string(i + 1) +
                        " differs from the mean step " + step_text(dt) +
                        " s by more than 10 % (a missing or repeated sample, or times that go back)");
  }
  // The result holds the count, the rate 1/dt, dt, and the first time as t_first.
  return {n, 1 / dt, dt, times[0]};
}

channel_file read_channel_file(const std::string& path, const channel_request& request) {
  const file_kind kind = detect_file_kind(path);
  switch (kind) {
    case file_kind::wav: return read_wav_channel(path, request);
    case file_kind::matlab: return read_matlab_channel(path, request);
    case file_kind::uff58: return read_uff58_time_channel(path, request);
    case file_kind::text: break;
  }
  // A text table is chosen only by column. A name is refused, and the value name is quoted in
  // preference to the time name.
  if (!request.value_name.empty() || !request.time_name.empty())
    throw input_error(path + ": a text table's channels are chosen by column number, not by the name " +
                      quoted(request.value_name.empty() ? request.time_name : request.value_name));
  return {read_channel(path, request.columns), file_kind::text};
}

}  // namespace qv::frf
