// The workspace: the one record that holds every piece of state of a run, the
// sample arrays, the options, the counts and statistics of the current input,
// and the eleven numbered file slots. It sits beneath the stages, which share
// it, and above the platform layer, whose streams its slots hold.
//
// The program's own record is allocated statically (program_workspace()); every
// stage takes a workspace by reference, so a test can run a stage on a record of
// its own (allocate it with std::make_unique<workspace>(): it is ~4.5 MB).
#pragma once

#include <cmath>
#include <cstdint>

#include "common/replace_file.h"
#include "platform/console.h"
#include "platform/output_file.h"
#include "platform/streams.h"

namespace qv {

// A complex entry of `signal` or `scratch`: single precision, real part first.
struct complex_entry {
  float re;
  float im;
};

constexpr uint32_t kSignalSize = 262144;   // 2^18: the most samples read from an input
constexpr uint32_t kScratchSize = 131072;  // 2^17: the twiddle table of the largest transform
constexpr int kSlots = 11;

enum class open_mode { read, write };

// A numbered file slot: a name buffer and an open file or none. Files are always
// opened by the name in the buffer.
struct file_slot {
  char name[kNameSize];
  int fd = -1;
  bool writing = false;
  int open_error = 0;  // errno of the last failed open
  // Set instead when the last open failed because the output is the same file
  // as an earlier output of the run: that output's name.
  const char* same_file_as = nullptr;
  in_stream in;
  out_stream out;
  char buffer[1 << 17];  // 128 kB a read or write call: few calls (bench/README.md)

  bool is_open() const { return fd >= 0; }
};

constexpr int kOutputsKept = 32;  // a run opens 19

struct workspace {
  complex_entry signal[kSignalSize];
  complex_entry scratch[kScratchSize];

  // Set when the record is made, tpi from pi.
  double pi = std::atan2(0.0, -1.0);
  double tpi = pi + pi;

  int32_t mean_removal;
  int32_t window;
  uint32_t pass;
  uint32_t n_read;
  uint32_t n_fft;
  uint32_t nstages;
  double t_first, t_last;
  double span, dt, sr, df;
  double ave, sd, rms, kurtosis;
  double hanning_scale;
  double freq, freq2;
  int32_t limit;
  int32_t limit2;
  uint32_t md2;

  file_slot slots[kSlots + 1];  // slots[1] .. slots[11]; slots[0] unused

  // Every output the run has opened so far, in order.
  opened_output outputs[kOutputsKept];
  int output_count;

  // Set when the run cannot deliver its results (a file or standard input that
  // cannot be opened, read or written); the error has been reported and the
  // run ends.
  bool failed;
  // Set when a stage reported a data problem ("fscanf error", "dt error",
  // times that go back, a frequency mismatch, spectra of different lengths):
  // the run goes on, and its results are empty, partial or suspect.
  bool data_problem;

  // Where the outputs' disk effects go: the system's, or a test's that fails
  // one of them.
  common::disk* disk = &common::system_disk();

  file_slot& slot(int n) { return slots[n]; }
};

// The program's statically allocated record.
workspace& program_workspace();

// Copies name into slot n's buffer.
void set_slot_name(workspace& ws, int n, const char* name);

// Opens slot n by the name in its buffer ("rb" or "w"); false when the file
// cannot be opened (a folder given for reading included), with the reason in
// open_error or same_file_as. A slot whose open failed holds no file. An
// output is opened as open_output() (platform/output_file.h) describes, so
// that from its open on it holds only this run's text, and is kept in
// `outputs`.
bool open_slot(workspace& ws, int n, open_mode mode);

// Closes slot n; a slot that holds no file is left alone. A write or close
// error of an output is reported (the first of the run) and ends the run.
void close_slot(workspace& ws, console& con, int n);

// Reports on standard error why the run cannot deliver its results, and marks
// it as failed; only the first failure of a run is reported.
template <class... Args>
  requires(printable<Args> && ...)
void report_failure(workspace& ws, console& con, format_string<std::type_identity_t<Args>...> fmt,
                    const Args&... args) {
  if (ws.failed) return;
  ws.failed = true;
  complain(con, fmt, args...);
}

// A file of the run that failed ("open", "read", "write"), as report_failure.
void report_file_error(workspace& ws, console& con, const char* what, const char* name, int err);

// Why slot s could not be opened, as report_failure.
void report_open_error(workspace& ws, console& con, const file_slot& s);

// A reply longer than kLongestReply bytes on standard input, as report_failure.
void report_endless_reply(workspace& ws, console& con);

}  // namespace qv
