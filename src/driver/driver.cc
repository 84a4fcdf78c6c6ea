// The program driver; see driver.h.
#include "driver/driver.h"

#include <cstring>
#include <string_view>

#include "cross/cross_g.h"
#include "cross/cross_s.h"
#include "cross/h_functions.h"
#include "input/conditioning.h"
#include "input/pass_files.h"
#include "input/read_history.h"
#include "transform/ctfourier.h"
#include "transform/reorder.h"

namespace qv {
namespace {

// sizeof ws.signal covers the whole array, so every sample is zeroed.
void clear_signal(workspace& ws) { std::memset(ws.signal, 0, sizeof ws.signal); }
void clear_scratch(workspace& ws) { std::memset(ws.scratch, 0, sizeof ws.scratch); }

void close_pass_slots(workspace& ws, console& con) {
  // Slots 1 to 4 are the ones a pass uses.
  for (int n = 1; n <= 4; ++n) close_slot(ws, con, n);
}

// One pass over the current input; false when the run must end.
bool run_pass(workspace& ws, console& con) {
  // Clearing at the start of each pass keeps the second input from picking up samples of the
  // first.
  clear_signal(ws);
  clear_scratch(ws);
  open_pass_files(ws, con);
  // Each later step runs only while ws.failed is still false.
  if (!ws.failed) read_history(ws, con);
  if (!ws.failed) {
    // Only reply 1 removes the mean and only reply 2 selects Hanning; any other number means no
    // mean removal and a rectangular window.
    if (ws.mean_removal == 1) remove_mean(ws, con);
    if (ws.window == 2) hanning(ws, con);
    reorder(ws, con);
    // Scratch is cleared again between reorder and ctfourier, so ctfourier starts from zeros.
    clear_scratch(ws);
    say(con, "\n call function ctfourier ");
    ctfourier(ws, con);
  }
  // The pass slots are closed on failure too.
  close_pass_slots(ws, con);
  return !ws.failed;
}

}  // namespace

void opening_dialogue(workspace& ws, console& con) {
  say(con, "\n  quorvid - version 1.2, June 5, 2003 ");
  say(con, "\n  by the quorvid developers ");
  say(con, "\n  questions and reports: see %s \n", readme_location());
  say(con, "\n This program calculates the cross spectrum of two time history files. \n");
  say(con, "\n The input files must have the same sample rate and record length. \n");
  say(con, "\n Each input file must be time(sec) and amplitude(units) ");
  say(con, "\n The format is free, but no header lines allowed.\n");
  say(con, "\n");
  say(con, "\n Mean removal? 1=yes 2=no \n");
  // A reply longer than kLongestReply is reported and the dialogue stops without asking further.
  if (scan_int(con.in, ws.mean_removal, kLongestReply) == kEndlessText) {
    report_endless_reply(ws, con);
    return;
  }
  say(con, "\n");
  say(con, "\n Window? 1=rectangular 2=Hanning \n");
  if (scan_int(con.in, ws.window, kLongestReply) == kEndlessText) report_endless_reply(ws, con);
}

void closing_summary(console& con) {
  say(con, "\n\n The format for the following output files is: ");
  say(con, "\n  freq (Hz)  real amp(units)  imaginary amp(units)\n");
  say(con, "\n\n Two-sided complex output data written to: \n");
  say(con, "\n complex_spectrum_sab.out ");
  say(con, "\n complex_spectrum_sba.out ");
  say(con, "\n complex_spectrum_saa.out ");
  say(con, "\n complex_spectrum_sbb.out ");
  say(con, "\n\n One-sided complex output data written to: \n");
  say(con, "\n complex_spectrum_gab.out ");
  say(con, "\n complex_spectrum_gba.out ");
  say(con, "\n complex_spectrum_gaa.out ");
  say(con, "\n complex_spectrum_gbb.out \n");
  say(con, "\n H1.out ");
  say(con, "\n H2.out ");
  say(con, "\n\n The format for the following output files is: ");
  say(con, "\n  freq (Hz)  magnitude   phase(deg)\n");
  say(con, "\n H1_mp.out ");
  say(con, "\n H2_mp.out ");
  say(con, "\n\n Additional file: \n");
  say(con, "\n coherence.out \n");
  say(con, "\n\n Please call the output files into your own plotting program.");
  say(con, "\n Press any key to exit.");
}

int run_program(workspace& ws, console& con) {
  opening_dialogue(ws, con);
  // A read error on standard input is checked before ws.failed, so it gets its own message.
  if (con.in.error() != 0) {
    report_failure(ws, con, "\n Error: cannot read standard input: %s \n", std::strerror(con.in.error()));
    return 1;
  }
  if (ws.failed) return 1;
  // ws.pass holds the current pass number, 1 then 2, during each pass.
  for (ws.pass = 1; ws.pass <= 2; ++ws.pass) {
    if (!run_pass(ws, con)) return 1;
  }
  // The stages run in order, each reading the files the one before wrote: cross_s sets limit, and
  // cross_g sets limit2 from it.
  cross_s(ws, con);
  if (!ws.failed) cross_g(ws, con);
  if (!ws.failed) h_functions(ws, con);
  if (ws.failed) return 1;
  closing_summary(con);
  // A data problem still reaches the summary, but exits with 2 rather than 0.
  return ws.data_problem ? 2 : 0;
}

namespace {

const char kVersion[] = "quorvid - version 1.2, June 5, 2003\n";

const char kHelp[] =
    "Usage: quorvid                 asks its questions on the console\n"
    "       quorvid < replies.txt   takes the replies from a file\n"
    "       quorvid --help | --version\n"
    "\n"
    "quorvid analyses one impact-hammer or shaker test: from two time histories,\n"
    "the force (input 1) and the response (input 2), each a text file of time\n"
    "(s) and amplitude pairs without header, it computes the spectrum of each\n"
    "input, the auto and cross spectra, the transfer functions H1 and H2 and the\n"
    "coherence, and writes them as column files with fixed names (fft_1.out to\n"
    "H1.out, H2.out, H1_mp.out, H2_mp.out, coherence.out) in the working folder,\n"
    "in place of an earlier run's. One run at a time works in a folder.\n"
    "\n"
    "The replies are two numbers and two file names: mean removal (1 yes, 2 no),\n"
    "window (1 rectangular, 2 Hanning), the force file, the response file. They\n"
    "may come from a file or a pipe, on one line or several:\n"
    "\n"
    "  echo 2 1 force.txt response.txt > replies.txt\n"
    "  quorvid < replies.txt\n"
    "\n"
    "At the end it waits for a key at the terminal; with no terminal, or as a\n"
    "background job, it ends at once.\n"
    "\n"
    "Exit status:\n"
    "  0   the results are complete\n"
    "  2   the run reached its end after a data problem, reported on standard\n"
    "      output (a header line, too few records, inputs that do not match):\n"
    "      its results are empty or partial\n"
    "  1   a file, standard input or standard output could not be opened, read\n"
    "      or written, or another run works in the folder: the error is on\n"
    "      standard error and the results are incomplete\n"
    "  64  a wrong argument\n"
    "\n"
    "Related commands:\n"
    "  quorvid-plot   draws the pictures of a folder of results (quorvid-plot --help)\n"
    "  quorvid-frf    the non-interactive averaging FRF estimator (quorvid-frf --help)\n"
    "\n";

const char kUsage[] = " Usage: quorvid [--help | --version]; the replies come on standard input \n";

}  // namespace

int answer_arguments(int argc, const char* const* argv, console& con) {
  // -1 means there are no arguments to answer.
  if (argc <= 1) return -1;
  const std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "--version")) {
    if (first == "--version") {
      // sizeof - 1 leaves out the array's terminating null.
      con.out.write(kVersion, sizeof kVersion - 1);
    } else {
      con.out.write(kHelp, sizeof kHelp - 1);
      say(con, "The README: %s\n", readme_location());
    }
    // The status depends on whether standard output could be written.
    return flush_standard_output(con) ? 0 : 1;
  }
  // Past a lone --help or --version, argc > 2.
  if (first == "--help" || first == "--version") {
    // argv[2] exists here because argc > 2.
    complain(con, "\n Error: %s takes no further argument: %s \n", argv[1], argv[2]);
  } else {
    complain(con, "\n Error: unknown argument: %s \n", argv[1]);
  }
  con.err.write(kUsage, sizeof kUsage - 1);
  con.err.flush();
  // 64 is the status for a wrong argument that the help text lists.
  return 64;
}

bool flush_standard_output(console& con) {
  con.out.flush();
  // Flushing first makes any delayed write error show up in error().
  if (con.out.error() == 0) return true;
  complain(con, "\n Error: cannot write standard output: %s \n", std::strerror(con.out.error()));
  return false;
}

}  // namespace qv
