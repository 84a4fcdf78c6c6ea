// The two-sided spectra; see cross_s.h.
#include "cross/cross_s.h"

#include <cmath>

#include "cross/cross_files.h"

namespace qv {
namespace {

// The spectrum file that has lines left when the other has ended, and its
// number of lines; slot 0 when both ended together.
struct long_file {
  int slot = 0;
  long lines = 0;
};

// Once reading stops at line ws.limit + 1 (more_of_1: slot 1 still gave that
// line, so slot 2 ended), which file goes on and how far.
long_file longer_file(workspace& ws, bool more_of_1) {
  double freq, re, im;
  long_file f;
  if (more_of_1) {
    f = {1, ws.limit + 1};
  } else if (read_columns(ws, 2, freq, re, im)) {
    f = {2, ws.limit + 1};
  } else {
    return f;
  }
  while (read_columns(ws, f.slot, freq, re, im)) ++f.lines;
  return f;
}

}  // namespace

void cross_s(workspace& ws, console& con) {
  say(con, "\n\n cross_s \n");
  ws.limit = 0;
  static const slot_file files[] = {
      {1, "fft_1.out", open_mode::read},
      {2, "fft_2.out", open_mode::read},
      {3, "complex_spectrum_sab.out", open_mode::write},
      {4, "complex_spectrum_sba.out", open_mode::write},
      {5, "complex_spectrum_saa.out", open_mode::write},
      {6, "complex_spectrum_sbb.out", open_mode::write},
  };
  if (!open_slot_files(ws, con, files, 6)) return;

  out_stream& sab = ws.slot(3).out;
  out_stream& sba = ws.slot(4).out;
  out_stream& saa = ws.slot(5).out;
  out_stream& sbb = ws.slot(6).out;
  static constexpr line_format kLine = "%12.4g %12.4g %12.4g \n";
  double a_re, a_im, b_re, b_im;
  bool more_of_1 = false;
  while ((more_of_1 = read_columns(ws, 1, ws.freq, a_re, a_im)) && read_columns(ws, 2, ws.freq2, b_re, b_im)) {
    // Lines at or below 0.01 Hz, the zero-frequency line among them, pass untested.
    if (ws.freq > 0.01 && std::fabs(ws.freq - ws.freq2) / ws.freq > 0.01) {
      say(con, "\n\n Frequency synch error. \n\n");
      ws.data_problem = true;
      break;
    }
    sab.print_line(kLine, ws.freq, a_re * b_re + a_im * b_im, a_re * b_im - a_im * b_re);
    sba.print_line(kLine, ws.freq, a_re * b_re + a_im * b_im, a_im * b_re - a_re * b_im);
    saa.print_line(kLine, ws.freq, a_re * a_re + a_im * a_im, 0.0);
    sbb.print_line(kLine, ws.freq, b_re * b_re + b_im * b_im, 0.0);
    ++ws.limit;
  }
  // A data problem reported before (an input's "fscanf error", a frequency
  // mismatch) already explains spectra of different lengths.
  const long_file longer = ws.data_problem ? long_file{} : longer_file(ws, more_of_1);
  check_read_error(ws, con, 1);
  check_read_error(ws, con, 2);
  if (longer.slot != 0 && !ws.failed) {
    const int shorter = 3 - longer.slot;
    complain(con,
             "\n Error: %s ended after %ld lines while %s has %ld: the inputs differ in length, and the spectra "
             "end with the shorter \n",
             ws.slot(shorter).name, ws.limit, ws.slot(longer.slot).name, longer.lines);
    ws.data_problem = true;
  }
  for (int n = 1; n <= 6; ++n) close_slot(ws, con, n);
  if (!ws.failed) say(con, "\n limit = %ld ", ws.limit);
}

}  // namespace qv
