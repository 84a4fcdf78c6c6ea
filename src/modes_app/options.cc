// The command line of quorvid-modes: each option's value read by its rule as
// CLI11 parses (numbers by the common exact reader), then the rules between
// options.
#include "modes_app/options.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <stdexcept>

#include "common/option_number.h"
#include "common/quoting.h"

namespace qv::modes_app {

namespace {

// The exit statuses listed here are the kStatus constants of options.h: 0 clean, 1 no results, 2
// warning, 64 usage.
constexpr const char* kDescription =
    "quorvid-modes: the modes of a structure (natural frequencies, damping ratios,\n"
    "mode shapes, with their standard deviations) from its FRFs, unattended.\n\n"
    "INPUT: UFF58 files of FRFs (function type 4), or folders written by\n"
    "quorvid-frf (its frf.uff, or frf.csv with frf.info). One reference DOF.\n\n"
    "Exit status: 0 modes written; 2 written with a warning; 1 no result;\n"
    "64 usage error.";

// A usage error: the message without the program's name, as an option's refused value throws it.
using usage_error = common::option_value_error;

// Declares an option of one value read by rule(option, text) as CLI11 parses;
// CLI11 converts no number itself.
template <class T, class Rule>
CLI::Option* add_value(CLI::App& app, const std::string& option, common::option_value<T>& slot, Rule rule,
                       const std::string& help) {
  // CLI11 hands the callback the option's raw text. The lambda holds `slot` by reference, so the
  // slot must outlive app.parse, as the locals of parse_command_line do. `rule` and `option` are
  // copied into it.
  return app.add_option_function<std::string>(
      option, [&slot, rule, option](const std::string& text) { slot.take(option, text, rule); }, help);
}

// 0 is accepted, so "--fmin 0" is valid. Text exact_number cannot read, or a negative value such
// as "-5", becomes a usage error naming the option and quoting the text.
double read_frequency(const std::string& option, const std::string& text) {
  const std::optional<double> v = common::exact_number(text);
  if (!v || *v < 0)
    throw usage_error(option + ": " + common::quoted(text) + " is not a frequency in Hz (a number, at least 0)");
  return *v;
}

// The range 2 to 400 is checked on the long long, so the cast to int cannot change the value. A
// value such as "4294967298" is refused, not narrowed.
int read_order(const std::string& option, const std::string& text) {
  const std::optional<long long> n = common::exact_whole(text);
  if (!n || *n < 2 || *n > 400)
    throw usage_error(option + ": " + common::quoted(text) + " is not a whole number from 2 to 400");
  return static_cast<int>(*n);
}

// Only std::invalid_argument from parse_dof is turned into a usage error, prefixed with the
// option's name. Any other exception passes through.
frf::dof read_dof(const std::string& option, const std::string& text) {
  try {
    return frf::parse_dof(text);
  } catch (const std::invalid_argument& e) {
    throw usage_error(option + ": " + e.what());
  }
}

}  // namespace

// `options` is set only when parsing and every check succeed. Help and version leave status 0 with
// the text to print, and every error sets status 64 with its message.
command_line parse_command_line(std::span<const std::string> args) {
  command_line result;
  CLI::App app(kDescription, kProgramName);
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("--version", std::string(kProgramName) + " " + kVersion);
  std::vector<std::string> inputs;
  std::string output;
  common::option_value<double> fmin, fmax;
  common::option_value<int> max_order;
  common::option_value<frf::dof> driving;
  bool plot = false;
  // The positional collects every word that no option takes, so several inputs may be given.
  app.add_option("inputs", inputs, "UFF58 files or quorvid-frf result folders")->type_name("INPUT...");
  app.add_option("-o,--output", output, "output folder, made if missing (required)")->type_name("DIR");
  add_value(app, "--fmin", fmin, read_frequency, "lowest frequency fitted (default: the input's\nlowest above 0 Hz)")
      ->type_name("HZ");
  add_value(app, "--fmax", fmax, read_frequency, "highest frequency fitted (default: the input's\nhighest)")
      ->type_name("HZ");
  add_value(app, "--max-order", max_order, read_order,
            "highest model order of the stabilisation diagram\n(default " +
                std::to_string(modal::kDefaultMaxOrder) + ", from 2 to 400)")
      ->type_name("N");
  add_value(app, "--driving-point", driving, read_dof,
            "the DOF hit and measured at once, for mass-normalised\nshapes (default: the point whose response DOF\n"
            "is the reference DOF)")
      ->type_name("NODE:DIR");
  app.add_flag("--plot", plot, "draw the pictures of the modes folder");
  // args[0], the program's name, is dropped. An empty args drops nothing rather than reading past
  // the end.
  std::vector<std::string> argv(args.begin() + (args.empty() ? 0 : 1), args.end());
  // CLI11's parse of a vector of strings takes the arguments in reverse order, last word first.
  std::reverse(argv.begin(), argv.end());
  try {
    app.parse(argv);
    modes_options o;
    // These checks run only after app.parse returns. A help or version request throws out of parse
    // first, so it never meets them.
    if (inputs.empty()) throw usage_error("no INPUT given");
    if (output.empty()) throw usage_error("no output folder given (-o DIR)");
    o.inputs = inputs;
    o.output_dir = output;
    if (fmin) o.fmin_hz = *fmin;
    if (fmax) o.fmax_hz = *fmax;
    // The check applies only when both bounds are given, and equal bounds are refused. The message
    // quotes the texts as typed, e.g. "--fmin 400 is not below --fmax 20".
    if (o.fmin_hz && o.fmax_hz && !(*o.fmin_hz < *o.fmax_hz))
      throw usage_error("--fmin " + fmin.text + " is not below --fmax " + fmax.text);
    if (max_order) o.max_order = *max_order;
    if (driving) o.driving_point = *driving;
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
