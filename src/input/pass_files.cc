// The files of a pass; see pass_files.h.
#include "input/pass_files.h"

#include <cerrno>
#include <cstring>

namespace qv {

const char* const* spectrum_file_names(uint32_t pass) {
  static const char* const first[] = {"fft_1.out", "fft_half_1.out", "fft_full_1.out"};
  static const char* const second[] = {"fft_2.out", "fft_half_2.out", "fft_full_2.out"};
  return pass == 1 ? first : second;
}

void open_pass_files(workspace& ws, console& con) {
  if (ws.pass == 1) {
    say(con, "\n\n Please enter the first input filename. (Force) \n");
  } else {
    say(con, "\n\n Please enter the second input filename. (Response) \n");
  }
  const char* const* names = spectrum_file_names(ws.pass);
  for (int n = 2; n <= 4; ++n) set_slot_name(ws, n, names[n - 2]);

  // At the end of standard input no name was given: the name is empty (never
  // the previous pass's, which would read the force file as the response),
  // and the open fails.
  bool too_long = false;
  file_slot& input = ws.slot(1);
  const int got = scan_word(con.in, input.name, kNameSize, &too_long, kLongestReply);
  if (got == kEndlessText) {
    // No file of the pass is opened: an endless input names none.
    input.name[0] = '\0';
    report_endless_reply(ws, con);
    return;
  }
  const bool no_name = got == kEndOfInput;
  if (no_name) input.name[0] = '\0';

  if (too_long) {
    input.open_error = ENAMETOOLONG;
  } else {
    open_slot(ws, 1, open_mode::read);
  }
  for (int n = 2; n <= 4; ++n) open_slot(ws, n, open_mode::write);

  for (int n = 1; n <= 4; ++n) {
    if (ws.slot(n).is_open()) {
      say(con, " File: %s opened. \n", ws.slot(n).name);
    } else {
      say(con, " Failed to open file: %s \n", ws.slot(n).name);
    }
  }
  if (con.in.error() != 0) {
    report_failure(ws, con, "\n Error: cannot read standard input: %s \n", std::strerror(con.in.error()));
  } else if (no_name) {
    report_failure(ws, con, "\n Error: cannot open the %s input file: standard input ended before its name was given \n",
                   ws.pass == 1 ? "first" : "second");
  }
  for (int n = 1; n <= 4; ++n) {
    const file_slot& s = ws.slot(n);
    if (!s.is_open()) report_open_error(ws, con, s);
  }
}

}  // namespace qv
