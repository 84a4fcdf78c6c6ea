// The one-sided spectra; see cross_g.h.
#include "cross/cross_g.h"

#include "cross/cross_files.h"

namespace qv {

void cross_g(workspace& ws, console& con) {
  say(con, "\n cross_g \n");
  // The product is truncated: limit 1024 gives 512, and 1025 also gives 512.
  ws.limit2 = int32_t(ws.limit * 0.5);
  say(con, "\n limit2 = %ld ", ws.limit2);
  static const slot_file sources[] = {
      {3, "complex_spectrum_sab.out", open_mode::read},
      {4, "complex_spectrum_sba.out", open_mode::read},
      {5, "complex_spectrum_saa.out", open_mode::read},
      {6, "complex_spectrum_sbb.out", open_mode::read},
  };
  static const char* const outputs[] = {"complex_spectrum_gab.out", "complex_spectrum_gba.out",
                                        "complex_spectrum_gaa.out", "complex_spectrum_gbb.out"};
  // All four sources are opened up front, so a missing one stops the stage before any output is
  // created.
  if (!open_slot_files(ws, con, sources, 4)) return;

  static constexpr line_format kLine = "%12.5g %12.4g %12.4g \n";

  for (int row = 0; row < 4 && !ws.failed; ++row) {
    const int source = 3 + row;
    // Slot 7 is reused for each output in turn; each is opened only after the previous one has
    // been closed.
    const slot_file output = {7, outputs[row], open_mode::write};
    if (!open_slot_files(ws, con, &output, 1)) break;
    out_stream& out = ws.slot(7).out;
    double re, im;
    for (int32_t line = 0; line < ws.limit2; ++line) {
      // A source with fewer than limit2 lines just ends early; only a read error is reported.
      if (!read_columns(ws, source, ws.freq, re, im)) break;
      // Doubling the real and imaginary parts gives G = 2 S.
      out.print_line(kLine, ws.freq, 2 * re, 2 * im);
    }
    check_read_error(ws, con, source);
    close_slot(ws, con, source);
    close_slot(ws, con, 7);
  }
  // This closes whatever the loop left open when it stopped early.
  for (int n = 3; n <= 7; ++n) close_slot(ws, con, n);
}

}  // namespace qv
