/*
 * Runs the whole command in a fixed order: parse the options, read the inputs and cut the band,
 * find the driving output, analyse, collect warnings, write the result set, then optionally draw
 * pictures from the files just written. A failing step returns at once with its message on err, so
 * nothing after it runs. Warnings accumulate in the modes_result and turn a success into
 * kStatusWarning. The report goes to out only after the files are written, and run_command adds a
 * check that standard output took it.
 */
#include "modes_app/command.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <system_error>
#include <vector>

#include "common/number_text.h"
#include "common/replace_file.h"
#include "modal/modal_analysis.h"
#include "modes_app/inputs.h"
#include "modes_app/options.h"
#include "modes_app/result_files.h"
#include "plot/draw.h"

namespace qv::modes_app {

namespace {

const std::string kPrefix = std::string(kProgramName) + ": ";
constexpr double kWorstFitError = 0.10;

// The id is the UTC time to the second followed by the process id, as YYYYMMDDThhmmssZ-pid, so two
// processes started in the same second still differ.
std::string run_id() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ-%ld", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long>(::getpid()));
  return text;
}

// Four doubles are always passed to snprintf, so the pattern may convert up to four doubles and
// nothing else; longer text is cut at 159 characters.
std::string format(const char* pattern, double a, double b = 0, double c = 0, double d = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c, d);
  return text;
}

std::string report_of(const modes_result& r, const std::vector<std::string>& notes, const std::string& dir) {
  const test_band& tb = *r.band;
  const modal::modal_analysis& a = *r.analysis;
  std::string out = std::string(kProgramName) + " " + kVersion + ": " + std::to_string(tb.band.outputs) +
                    " FRFs to reference " + frf::format_dof(tb.reference) + "\n";
  for (const std::string& n : notes) out += "Note: " + n + "\n";
  const auto info = info_of(r);
  // Looks a key up in info_of(r) by linear search, with the first match winning; an absent key
  // puts an empty string in the report.
  const auto value = [&](const std::string& key) {
    for (const auto& [k, v] : info)
      if (k == key) return v;
    return std::string();
  };
  out += "Band: " + value("fmin_hz") + " to " + value("fmax_hz") + " Hz, " + value("lines") +
         " lines; form " + value("form") + "; model orders 1 to " + value("max_order") + "\n";
  if (r.driving_output)
    out += "Driving point: " + value("driving_point") + ": shapes mass-normalised (displacement per force)\n";
  else
    out += "No driving point: each shape is scaled to its largest component\n";
  if (tb.exp_decay_per_s > 0)
    out += "Exponential window: its decay " + value("exp_decay_per_s") +
           " 1/s (from frf.info) is taken off every pole: the damping ratios are the structure's\n";
  out += "Rules:\n";
  for (const std::string& rule : modal::describe(a.rules)) out += "  " + rule + "\n";
  out += "Poles fitted: residues with lower and upper residual terms, then the poles refined over all FRFs;\n"
         "the deviations are the fit's, from each FRF's residual noise\n";
  out += "Modes:\n  mode  frequency_hz         sd_hz  damping_%       sd_%  stable_orders\n";
  // stable_orders is indexed by the fit's mode index; a mode beyond its length prints 0.
  for (std::size_t i = 0; i < a.fit.modes.size(); ++i) {
    const auto& m = a.fit.modes[i];
    out += format("  %4.0f  %12.6g  %12.3g  %9.5g", static_cast<double>(i + 1), m.frequency_hz, m.frequency_sd_hz,
                  100 * m.damping_ratio) +
           format("  %9.3g  %13.0f\n", 100 * m.damping_ratio_sd,
                  static_cast<double>(i < a.diagram.stable_orders.size() ? a.diagram.stable_orders[i] : 0));
  }
  const auto& e = a.fit.fit_error;
  // worst is the index of the largest misfit and mean is the plain average: errors 0.02, 0.15 and
  // 0.05 print a mean of 7.33 % and a worst of 15 % at the second response.
  const std::size_t worst = static_cast<std::size_t>(std::max_element(e.begin(), e.end()) - e.begin());
  double mean = 0;
  for (double v : e) mean += v;
  mean /= static_cast<double>(e.size());
  out += format("Fit error (rms misfit over rms FRF): mean %.3g %%, worst %.3g %% at ", 100 * mean, 100 * e[worst]) +
         frf::format_dof(tb.responses[worst]) + "\n";
  out += "Results: " + dir + " (modes.csv, shapes.csv, shapes.uff, stabilisation.csv, fit.csv, modes.info)\n";
  return out;
}

}  // namespace

int run_modes(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const command_line cl = parse_command_line(args);
  // No options means help, version or a usage error: text with the clean status goes to out, and
  // any other to err.
  if (!cl.options) {
    (cl.status == kStatusClean ? out : err) << cl.text;
    return cl.status;
  }
  const modes_options& o = *cl.options;

  test_band tb;
  measured_test test;
  try {
    test = read_inputs(o.inputs);
    tb = band_of(test, o.fmin_hz, o.fmax_hz);
  } catch (const input_error& e) {
    err << kPrefix << e.what() << "\n";
    return kStatusNoResults;
  }

  modes_result r{.band = &tb, .inputs = o.inputs, .run_id = run_id(), .warnings = tb.warnings};
  // The driving point defaults to the reference DOF; band_of refuses repeated responses, so at
  // most one output matches.
  const frf::dof wanted = o.driving_point.value_or(tb.reference);
  for (std::size_t i = 0; i < tb.responses.size(); ++i)
    if (tb.responses[i] == wanted) r.driving_output = i;
  // An asked-for driving point that no FRF measures is a usage error, while a missing default
  // driving point only warns.
  if (o.driving_point && !r.driving_output) {
    err << kPrefix << "--driving-point " << frf::format_dof(*o.driving_point)
        << ": no FRF has this response DOF\n";
    return kStatusUsage;
  }
  if (!r.driving_output)
    r.warnings.push_back("no driving point (no response DOF is the reference DOF " + frf::format_dof(tb.reference) +
                         "): each shape is scaled to its largest component, not mass-normalised");

  modal::modal_analysis analysis;
  try {
    analysis = modal::analyse_modes(tb.band, {.max_order = o.max_order,
                                              .exp_decay_per_s = tb.exp_decay_per_s,
                                              .driving_output = r.driving_output});
  } catch (const std::invalid_argument& e) {
    err << kPrefix << "cannot fit the band: " << e.what() << "\n";
    return kStatusNoResults;
  }
  r.analysis = &analysis;
  // No mode means that no file is written and the status is 1.
  if (analysis.fit.modes.empty()) {
    err << kPrefix << "no stable mode in " << common::shortest(tb.band.frequencies_hz.front()) << " to "
        << common::shortest(tb.band.frequencies_hz.back()) << " Hz up to model order " << analysis.max_order
        << " (try a higher --max-order or another band); no result written\n";
    return kStatusNoResults;
  }

  const double f_low = tb.band.frequencies_hz.front(), f_high = tb.band.frequencies_hz.back();
  // For example, a mode at 100 Hz with damping 0.02 needs 96 to 104 Hz inside the band.
  for (std::size_t i = 0; i < analysis.fit.modes.size(); ++i) {
    const auto& m = analysis.fit.modes[i];
    // The peak, out to twice its half-power half-width, inside the band: else the fit sees part of it.
    if (m.frequency_hz * (1 - 2 * m.damping_ratio) < f_low || m.frequency_hz * (1 + 2 * m.damping_ratio) > f_high)
      r.warnings.push_back("mode " + std::to_string(i + 1) + " at " + format("%.6g", m.frequency_hz) +
                           " Hz is at the band's edge: its peak is not all inside the band");
  }
  // fit_error is per output, in the order of tb.responses; an error of 0.1234 rounds to 12.3 % in
  // the message.
  for (std::size_t p = 0; p < tb.responses.size(); ++p)
    if (analysis.fit.fit_error[p] > kWorstFitError)
      r.warnings.push_back("point " + frf::format_dof(tb.responses[p]) + " is fitted worse than 10 % rms (" +
                           common::shortest(std::round(analysis.fit.fit_error[p] * 1000) / 10) + " %)");

  // The folder and the whole set are made before any report is printed, and any exception here,
  // from the folder or from the write, ends the run with no results.
  try {
    std::error_code ec;
    std::filesystem::create_directories(o.output_dir, ec);
    if (ec) throw common::file_error(o.output_dir, "cannot make the output folder", ec.value());
    write_together(o.output_dir, files_of(r));
  } catch (const std::exception& e) {
    err << kPrefix << e.what() << "\n";
    return kStatusNoResults;
  }
  std::string report = report_of(r, test.notes, o.output_dir), plot_messages;
  // A failed drawing is only a warning, because the result files are already in place.
  if (o.plot) {
    // The pictures of the folder as quorvid-plot draws them, from the files just written.
    const plot::outcome drawn = plot::draw_folder(o.output_dir, plot::settings{});
    plot_messages = drawn.messages;
    if (drawn.status == plot::kDrawn) {
      report += "Pictures:\n";
      for (const std::string& path : drawn.pictures) report += path + "\n";
    } else {
      r.warnings.push_back("the pictures of " + o.output_dir + " were not drawn (quorvid-plot status " +
                           std::to_string(drawn.status) + ")");
    }
  }
  out << report;
  err << plot_messages;
  for (const std::string& w : r.warnings) err << kPrefix << "warning: " << w << "\n";
  out.flush();
  // Any warning, whether from the inputs, the fit or the pictures, makes the status
  // kStatusWarning.
  return r.warnings.empty() ? kStatusClean : kStatusWarning;
}

int run_command(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const int status = run_modes(args, std::cout, std::cerr);
  std::cout.flush();
  // A lost standard output turns a success or a warning into kStatusNoResults, since the report
  // was not delivered; other statuses are kept.
  if (!std::cout) {
    std::cerr << kPrefix << "cannot write standard output\n";
    return status == kStatusClean || status == kStatusWarning ? kStatusNoResults : status;
  }
  return status;
}

}  // namespace qv::modes_app
