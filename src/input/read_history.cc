// The time-history reader and statistics; see read_history.h.
#include "input/read_history.h"

#include <bit>
#include <cmath>
#include <limits>

namespace qv {
namespace {

// The hint of a file whose times go back: such a file is usually one of more
// columns, read two numbers at a time.
constexpr const char* kTwoColumns =
    "each record must be a time and an amplitude, and a file with more than two columns cannot be read";

// Reads record `index` through " %lf %f "; the amplitude goes to the real part
// of signal[index]. True when at least the time converted.
bool read_record(workspace& ws, in_stream& in, double& time, uint32_t index) {
  return scan_record(in, time, ws.signal[index].re) > 0;
}

constexpr uint32_t kNone = UINT32_MAX;

// What the reading keeps of the times: those of the records 2^j - 1 (counted
// from 0), one of which is the last used record once n_fft is known, and the
// first record whose time is below the one before it or is nan.
struct times_read {
  double at_power[19];
  uint32_t first_back = kNone;
  double back_time = 0, time_before = 0;

  void note(uint32_t index, double time, double before) {
    if (!(time >= before) && first_back == kNone) {
      first_back = index;
      back_time = time;
      time_before = before;
    }
    if ((index & (index + 1)) == 0) at_power[std::bit_width(index)] = time;
  }
};

// Reads the records, at most kSignalSize; returns their number (1 when the
// first did not convert: the transform is then sized for one).
uint32_t read_records(workspace& ws, console& con, in_stream& in, bool* first_read, times_read& t) {
  double time;
  *first_read = read_record(ws, in, time, 0);
  if (!*first_read) {
    say(con, "\n fscanf error ");
    ws.data_problem = true;
    return 1;
  }
  ws.t_first = time;
  t.note(0, time, -std::numeric_limits<double>::infinity());  // only a nan goes back here
  uint32_t count = 1;
  for (double before = time; count < kSignalSize && read_record(ws, in, time, count); before = time) {
    t.note(count, time, before);
    ++count;
  }
  return count;
}

void size_transform(workspace& ws) {
  uint32_t e = 1;
  while (e <= 18 && (uint32_t(1) << e) <= ws.n_read) ++e;
  ws.nstages = e - 1;
  ws.n_fft = uint32_t(1) << ws.nstages;
}

// Time base and statistics of the n_read samples read back; false (nothing
// changed) when the time span gives no finite time step and frequency step.
bool time_base_and_statistics(workspace& ws) {
  double span = ws.t_last - ws.t_first;
  double dt = span / (ws.n_read - 1);
  double sr = 1 / dt;
  double df = 1 / span;
  if (span == 0 || !std::isfinite(span) || !std::isfinite(sr) || !std::isfinite(df)) return false;
  ws.span = span;
  ws.dt = dt;
  ws.sr = sr;
  ws.df = df;

  double s1 = 0, s2 = 0, s4 = 0;
  for (uint32_t k = 0; k < ws.n_read; ++k) {
    double x = ws.signal[k].re;
    double x2 = x * x;  // exact: a float squared fits a double
    s1 += x;
    s2 += x2;
    s4 += x2 * x2;  // x^4 correctly rounded
  }
  double n = ws.n_read;
  ws.ave = s1 / n;
  ws.rms = std::sqrt(s2 / n);
  // Rounding can leave rms^2 a hair below ave^2 for a constant record: that
  // spread is 0. A NaN (an inf or nan sample) stays NaN.
  double variance = ws.rms * ws.rms - ws.ave * ws.ave;
  ws.sd = std::sqrt(variance < 0 ? 0.0 : variance);
  ws.kurtosis = s4 / (n * std::pow(ws.sd, 4.0));
  return true;
}

}  // namespace

void read_history(workspace& ws, console& con) {
  say(con, "\n\n reading time history ");
  file_slot& input = ws.slot(1);
  in_stream& in = input.in;

  bool first_read = false;
  times_read times;
  ws.n_read = read_records(ws, con, in, &first_read, times);
  if (in.error() != 0) {
    report_file_error(ws, con, "read", input.name, in.error());
    close_slot(ws, con, 1);
    return;
  }
  size_transform(ws);
  // The transform takes the first n_fft records.
  ws.n_read = first_read ? ws.n_fft : 0;
  if (first_read) ws.t_last = times.at_power[ws.nstages];
  if (first_read && times.first_back < ws.n_fft) {
    if (std::isnan(times.back_time)) {
      complain(con, "\n Error: the times of %s go back at record %ld (a time read as nan): %s \n", input.name,
               times.first_back + 1, kTwoColumns);
    } else {
      complain(con, "\n Error: the times of %s go back at record %ld (%.9g after %.9g): %s \n", input.name,
               times.first_back + 1, times.back_time, times.time_before, kTwoColumns);
    }
    ws.data_problem = true;
  }

  say(con, "\n\n  %ld samples will be used for FFT\n", ws.n_fft);
  if (ws.n_read < 2) {
    say(con, "\n  dt error ");
    ws.data_problem = true;
  } else if (!time_base_and_statistics(ws)) {
    say(con, "\n  dt error: zero or non-finite time span, time base and statistics not computed ");
    ws.data_problem = true;
  } else {
    say(con, "\n samples= %ld ", ws.n_read);
    say(con, "\n dt = %10.5g sec  sr= %12.6e samples/sec", ws.dt, ws.sr);
    say(con, "\n\n time span= %12.6g sec to %12.6g sec", ws.t_first, ws.t_last);
    say(con, "\n\n  ave= %9.4g G    std dev = %9.4g G   rms= %9.4g G", ws.ave, ws.sd, ws.rms);
    say(con, "\n kurtosis= %9.4g", ws.kurtosis);
    say(con, "\n");
    say(con, "\n delta f= %14.4g ", ws.df);
  }
  close_slot(ws, con, 1);
}

}  // namespace qv
