// quorvid-plot's command line.
#include "plot/command.h"

#include <fmt/format.h>

#include <optional>

#include "common/option_number.h"
#include "plot/draw.h"

namespace qv::plot {

namespace {

// Printed verbatim by run_command for -h or --help, which then returns kDrawn without reading any
// folder.
constexpr const char* kHelp = R"(Usage: quorvid-plot [OPTION]... [FOLDER]

Draws the results in FOLDER (default: the current folder). A folder that holds
frf.csv holds the results of quorvid-frf; one that holds modes.info those of
quorvid-modes; one that holds the result files of quorvid (fft_1.out, ...,
H1_mp.out) those of quorvid; one that holds the results of two is refused.

Results of quorvid:
  frf.svg      |H1| and |H2| (log scale), the phase of H1 (degrees) and the
               coherence, over one frequency axis
  spectra.svg  the one-sided magnitudes of the force and the response
               (fft_full_1.out, fft_full_2.out), log scale
  Line p of the result files is drawn at p * delta f, with delta f taken from
  the 7-digit frequency column of fft_1.out.

Results of quorvid-frf:
  frf.svg      |H1|, |H2| and |Hv| (log scale), the phase of H1 and the
               coherence; the band above the frequency where the averaged
               force density gff has fallen 20 dB is shaded, and the peak of
               |H1| is marked
  hits.svg     the force density of each hit (hits.csv, if present), dropped
               hits dashed, with their average gff and the 10 and 20 dB marks;
               of more than 10 hits, 10 spread evenly over them
  time.svg     the hits in time (hits_time.csv, if present): each hit's force
               zoomed to the pulses with the force window, and its whole
               response with the response window; dropped hits dashed
  The 10 and 20 dB frequencies and the peak are those frf.info records
  (band_10db_hz, band_20db_hz, peak_frequency_hz): quorvid-frf's own. With
  frf.info giving exp_decay_per_s, the caption shows the damping the
  exponential window adds at the peak (peak_added_damping_ratio). With
  frf.info giving usable_band=none (a random or shaker test), no band is
  shaded or marked.

Results of quorvid-modes:
  stabilisation.svg  the poles of every model order by frequency, marked by
               their status (stabilisation.csv), over the sum of the FRFs'
               magnitudes (fit.csv, right-hand axis); each mode of
               modes.csv numbered at its frequency
  fit.svg      the measured and the resynthesised FRF (fit.csv), magnitude
               and phase, at the driving point and at the point fitted
               worst, with their fit errors (modes.info)
  The files must be the set modes.info names; the axis spans the band fitted.

The 0 Hz line is not drawn, nor is a value written nan or inf.

Options:
  -o, --output DIR        write the pictures to DIR (created if needed;
                          default: FOLDER)
  -t, --title TEXT        title of the pictures (default: the folder's name)
      --png               also write the pictures as PNG
      --fmin HZ, --fmax HZ
                          draw only the frequencies from HZ / up to HZ
                          (default: from 0 to the highest line)
      --db                draw magnitudes in dB (20 log10 of |H| and of the
                          spectra of quorvid, 10 log10 of force densities)
      --cut-band          quorvid-frf: end the frequency axis at the 20 dB
                          frequency instead of shading the band above it
      --force-unit UNIT   unit of the force input (default: force units)
      --response-unit UNIT
                          unit of the response input (default: response units)
      --table             also write a .table file per picture: every curve
                          as gnuplot plots it, the frequency axis range and,
                          for quorvid-frf, the band and the peak
  -h, --help              show this help and exit

Exit status:
  0  the pictures were written
  1  gnuplot failed, the output folder cannot be written, or a picture could
     not be written whole (a full disk); no picture is then replaced
  2  usage error: an unknown option, a missing value, more than one folder,
     a frequency that is not a number, or a range that holds no line
  3  gnuplot is not installed (Debian: apt-get install gnuplot-nox)
  4  no results to draw: FOLDER holds none, or a result file is missing,
     empty, shorter than the others, left from an earlier run, or holds a
     value that is not a number (the file and line are named)

Environment:
  GNUPLOT  the gnuplot program to run (default: gnuplot)
)";

// Thrown only inside run_command's parsing block and caught there, where its message is printed
// and kUsage returned. It is not derived from std::exception.
struct usage_error {
  std::string message;
};

// A frequency option: a finite decimal number.
double frequency_option(const std::string& option, const std::string& text) {
  const std::optional<double> v = common::exact_number(text);
  // The message names the option as given here, so "--fmin=abc" is reported as "--fmin needs a
  // frequency in Hz, not 'abc'".
  if (!v) throw usage_error{option + " needs a frequency in Hz, not '" + text + "'"};
  return *v;
}

}  // namespace

// Parses every argument into settings first; no folder is read until parsing has succeeded. It
// then hands over to draw_folder and returns that outcome's status, unless standard output failed.
int run_command(std::span<const std::string> args, std::ostream& out, std::ostream& err, int stop_fd,
                bool renderer_default_xfsz) {
  settings s;
  s.stop_fd = stop_fd;
  s.renderer_default_xfsz = renderer_default_xfsz;
  // Stays empty until an argument that is not an option is seen; draw_folder then gets ".".
  std::optional<std::string> folder;
  // Kept as text until after the loop, so a repeated option keeps its last value and an empty
  // value such as "--fmax=" sets no limit.
  std::string fmin, fmax;
  try {
    // A second folder is a usage error: "a b" is refused naming both folders.
    const auto add_folder = [&](const std::string& name) {
      if (folder) throw usage_error{"more than one folder: " + *folder + " and " + name};
      folder = name;
    };
    // The options that take a value, and where it goes.
    const std::pair<const char*, std::string*> valued[] = {
        {"-o", &s.output},         {"--output", &s.output},       {"-t", &s.title},
        {"--title", &s.title},     {"--fmin", &fmin},             {"--fmax", &fmax},
        {"--force-unit", &s.force_unit}, {"--response-unit", &s.response_unit},
    };
    const std::pair<const char*, bool*> flags[] = {
        {"--png", &s.png}, {"--table", &s.table}, {"--db", &s.db}, {"--cut-band", &s.cut_band}};
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Help is honoured only when reached. "-h --bogus" prints help, but "--bogus -h" fails at
      // the unknown option first.
      if (a == "-h" || a == "--help") {
        out << kHelp << std::flush;
        return kDrawn;
      }
      if (a == "--") {
        // After "--", every argument is a folder, even one that starts with '-'.
        for (++i; i < args.size(); ++i) add_folder(args[i]);
        break;
      }
      bool taken = false;
      // An exact name takes the next argument whatever it is, so "-t --png" sets the title to
      // "--png". Only names starting with "--" accept "=value": "--title=a=b" gives "a=b", since
      // the first '=' ends the name. "-o=x" matches neither form and is an unknown option.
      for (const auto& [name, value] : valued) {
        if (a == name) {
          // A value-taking option as the last argument has nothing after it to take.
          if (i + 1 >= args.size()) throw usage_error{"option " + a + " needs a value"};
          *value = args[++i];
          taken = true;
        } else if (std::string_view(name).starts_with("--") && a.starts_with(std::string(name) + "=")) {
          *value = a.substr(a.find('=') + 1);
          taken = true;
        }
        if (taken) break;
      }
      for (const auto& [name, value] : flags) {
        // Sets both the flag and taken. A flag given a value, such as "--png=1", matches nothing
        // and is refused below.
        if (!taken && a == name) *value = taken = true;
      }
      if (taken) continue;
      // A lone "-" is not an option here, so it is taken as a folder name.
      if (a.size() > 1 && a[0] == '-') throw usage_error{"unknown option " + a};
      add_folder(a);
    }
    // An empty value is no limit, as no option.
    if (!fmin.empty()) s.fmin = frequency_option("--fmin", fmin);
    // Both texts are checked only after all arguments are seen, so a bad --fmin is reported before
    // a bad --fmax.
    if (!fmax.empty()) s.fmax = frequency_option("--fmax", fmax);
    // Written as !(a < b) so that equal limits are refused too: "--fmin 5 --fmax 5" is a usage
    // error.
    if (s.fmin && s.fmax && !(*s.fmin < *s.fmax)) {
      // With 17 significant digits, two limits that differ only far down are printed differently.
      throw usage_error{fmt::format("--fmin {:.17g} is not below --fmax {:.17g}", *s.fmin, *s.fmax)};
    }
  } catch (const usage_error& e) {
    err << "quorvid-plot: " << e.message << "\nTry 'quorvid-plot --help'.\n" << std::flush;
    return kUsage;
  }

  // Refusals and failures while drawing come back in the outcome's status and messages, not as
  // exceptions caught here.
  const outcome o = draw_folder(folder.value_or("."), s);
  // The paths are printed one per line once draw_folder has returned, before any of its messages
  // go to err.
  for (const std::string& path : o.pictures) out << path << '\n';
  out << std::flush;
  err << o.messages << std::flush;
  // A failed write to out matters only when drawing succeeded; it turns that success into
  // kCannotWrite. Otherwise draw_folder's own status is returned unchanged.
  if (o.status == kDrawn && !out) {
    err << "quorvid-plot: cannot write to standard output\n" << std::flush;
    return kCannotWrite;
  }
  return o.status;
}

}  // namespace qv::plot
