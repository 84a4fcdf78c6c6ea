#include "modes_app/options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "common/quoting.h"

namespace qv::modes_app {

namespace {

constexpr const char* kDescription =
    "quorvid-modes: the modes of a structure (natural frequencies, damping ratios,\n"
    "mode shapes, with their standard deviations) from its FRFs, unattended.\n\n"
    "INPUT: UFF58 files of FRFs (function type 4), or folders written by\n"
    "quorvid-frf (its frf.uff, or frf.csv with frf.info). One reference DOF.\n\n"
    "Exit status: 0 modes written; 2 written with a warning; 1 no result;\n"
    "64 usage error.";

class usage_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

double parse_frequency(const std::string& option, const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0)
    throw usage_error(option + ": " + common::quoted(text) + " is not a frequency in Hz (a number, at least 0)");
  return v;
}

}  // namespace

command_line parse_command_line(std::span<const std::string> args) {
  command_line result;
  CLI::App app(kDescription, kProgramName);
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("--version", std::string(kProgramName) + " " + kVersion);
  std::vector<std::string> inputs;
  std::string output, fmin, fmax, max_order, driving;
  bool plot = false;
  app.add_option("inputs", inputs, "UFF58 files or quorvid-frf result folders")->type_name("INPUT...");
  app.add_option("-o,--output", output, "output folder, made if missing (required)")->type_name("DIR");
  app.add_option("--fmin", fmin, "lowest frequency fitted (default: the input's\nlowest above 0 Hz)")->type_name("HZ");
  app.add_option("--fmax", fmax, "highest frequency fitted (default: the input's\nhighest)")->type_name("HZ");
  app.add_option("--max-order", max_order,
                 "highest model order of the stabilisation diagram\n(default " +
                     std::to_string(modal::kDefaultMaxOrder) + ", from 2 to 400)")
      ->type_name("N");
  app.add_option("--driving-point", driving,
                 "the DOF hit and measured at once, for mass-normalised\nshapes (default: the point whose response DOF\n"
                 "is the reference DOF)")
      ->type_name("NODE:DIR");
  app.add_flag("--plot", plot, "draw the pictures of the modes folder");
  std::vector<std::string> argv(args.begin() + (args.empty() ? 0 : 1), args.end());
  std::reverse(argv.begin(), argv.end());
  try {
    app.parse(argv);
    modes_options o;
    if (inputs.empty()) throw usage_error("no INPUT given");
    if (output.empty()) throw usage_error("no output folder given (-o DIR)");
    o.inputs = inputs;
    o.output_dir = output;
    if (!fmin.empty()) o.fmin_hz = parse_frequency("--fmin", fmin);
    if (!fmax.empty()) o.fmax_hz = parse_frequency("--fmax", fmax);
    if (o.fmin_hz && o.fmax_hz && !(*o.fmin_hz < *o.fmax_hz))
      throw usage_error("--fmin " + fmin + " is not below --fmax " + fmax);
    if (!max_order.empty()) {
      const auto [end, ec] = std::from_chars(max_order.data(), max_order.data() + max_order.size(), o.max_order);
      if (ec != std::errc() || end != max_order.data() + max_order.size() || o.max_order < 2 || o.max_order > 400)
        throw usage_error("--max-order: " + common::quoted(max_order) + " is not a whole number from 2 to 400");
    }
    if (!driving.empty()) {
      try {
        o.driving_point = frf::parse_dof(driving);
      } catch (const std::invalid_argument& e) {
        throw usage_error(std::string("--driving-point: ") + e.what());
      }
    }
    o.plot = plot;
    result.options = std::move(o);
  } catch (const CLI::CallForHelp&) {
    result.text = app.help();
  } catch (const CLI::CallForVersion&) {
    result.text = std::string(kProgramName) + " " + kVersion + "\n";
  } catch (const CLI::ParseError& e) {
    result.status = kStatusUsage;
    result.text = std::string(kProgramName) + ": " + e.what() + "\nRun '" + kProgramName + " --help' for the options.\n";
  } catch (const usage_error& e) {
    result.status = kStatusUsage;
    result.text = std::string(kProgramName) + ": " + e.what() + "\nRun '" + kProgramName + " --help' for the options.\n";
  }
  return result;
}

}  // namespace qv::modes_app
