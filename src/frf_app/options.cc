// The command line of quorvid-frf: one table declares the options, each value
// read by its option's rule (numbers by the common exact reader), and check()
// holds the rules between options, so every message names the option and the
// reason.
#include "frf_app/options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/option_number.h"
#include "common/quoting.h"

namespace qv::frf_app {

using namespace qv::frf;

namespace {

// A usage error: the message without the program's name, as an option's refused value throws it.
using usage_error = common::option_value_error;

// The usage line first, naming the pairs (CLI11 would write them as one
// positional), then the description.
class help_formatter : public CLI::Formatter {
 public:
  // Writes the usage line with the FORCE RESPONSE pairs spelled out, then the description, because
  // CLI11 would show the files as one positional.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    return "Usage: " + name + " [OPTIONS] FORCE RESPONSE [FORCE RESPONSE ...]\n\n" + app->get_description() + "\n";
  }
  // Empty because make_usage already prints the description; without this it would appear twice.
  std::string make_description(const CLI::App*) const override { return ""; }
};

constexpr const char* kDescription =
    "Averaged frequency response functions (H1, H2, Hv) and the coherence of\n"
    "force/response measurements. Each FORCE RESPONSE pair of text files is one\n"
    "measurement (a hit, or one record of a random test). The auto and cross\n"
    "spectra of every segment of every pair are averaged linearly, and the\n"
    "estimates are computed from the averages. Results: DIR/frf.csv (one line per\n"
    "frequency line) and DIR/frf.info; a report on standard output.";

constexpr const char* kFooter =
    "Input files: text tables, columns separated by blanks, tabs, commas or\n"
    "semicolons; header lines and lines that begin with # are skipped. Every file\n"
    "of a run must have the same sample rate, the two files of a pair the same\n"
    "number of samples (and all pairs, without --segment). Seconds become\n"
    "samples by rounding to the nearest sample.\n"
    "\n"
    "Without --segment each pair is a hit (or a record of a random test, when\n"
    "its force is no pulse): hits are checked for overload and double hits,\n"
    "DIR/hits.csv holds each hit's force density and DIR/hits_time.csv its\n"
    "samples with the windows (quorvid-plot draws them in time.svg).\n"
    "\n"
    "Hv, the total-least-squares estimate, weighs the noise of both channels\n"
    "equally in their own units, so it depends on the units of the channels\n"
    "(H1 and H2 do not).\n"
    "\n"
    "Exit status:\n"
    "   0  results written\n"
    "   1  no results: an input that cannot be read or used, or an output that\n"
    "      cannot be written (the message names which and why); with --points,\n"
    "      no point written\n"
    "   2  results written with a warning: a data problem named on standard\n"
    "      error, such as a constant channel whose estimates are nan, a kept hit\n"
    "      that failed a check, a hit dropped at the file's edge; with --points,\n"
    "      some points written and some failed\n"
    "  64  usage error: an unknown option, a missing or wrong value";

using common::option_value;

// Declares an option of one value read by rule(option, text) as CLI11 parses;
// CLI11 converts no number itself.
template <class T, class Rule>
CLI::Option* add_value(CLI::App& app, const std::string& names, option_value<T>& slot, Rule rule,
                       const std::string& help) {
  // The option's name used in messages is the part after the last comma: "-o,--output" gives
  // "--output". With no comma, rfind gives npos, npos + 1 wraps to 0, and the whole string is
  // kept.
  const std::string option = names.substr(names.rfind(',') + 1);
  // The slot is captured by reference, so the option_texts it belongs to must outlive app.parse();
  // parse_command_line keeps both in one scope.
  return app.add_option_function<std::string>(
      names, [&slot, rule, option](const std::string& text) { slot.take(option, text, rule); }, help);
}

// A number for which holds(v), else "OPTION: TEXT REASON".
template <class Holds>
auto number_where(Holds holds, std::string reason) {
  // Reads the text with the common exact reader, then applies the option's own bound, so
  // "--overlap 100" fails as "--overlap: 100 is not a percentage…".
  return [holds, reason](const std::string& option, const std::string& text) {
    const double v = common::option_number(option, text);
    if (!holds(v)) throw usage_error(option + ": " + text + " " + reason);
    return v;
  };
}

bool positive(double v) { return v > 0; }

int read_column(const std::string& option, const std::string& text, int least) {
  const long long value = common::option_whole(option, text, least);
  // The upper bound keeps the cast to int below in range; the least value (0 for the time column,
  // 1 otherwise) is enforced by option_whole.
  if (value > 1000000) throw usage_error(option + ": " + text + " is not a column of a table");
  return static_cast<int>(value);
}

// A MATLAB vector's name rather than a number: it starts with a letter.
bool is_name(const std::string& text) {
  // Only the first byte decides: "3" is a column and "x3" a name. The unsigned char cast keeps
  // isalpha defined for bytes above 127.
  return !text.empty() && std::isalpha(static_cast<unsigned char>(text[0])) != 0;
}

using channel_list = std::vector<command_options::channel_ref>;

// "3", "3,4,5" or "force,accel": columns from 1 or MATLAB names.
channel_list read_channels(const std::string& option, const std::string& text) {
  // A name item gets column 0 and its text; a number item gets its column from 1 and no name.
  channel_list list;
  std::stringstream items(text);
  // getline drops a final empty item, so "3,4," yields only "3" and "4"; the trailing comma is
  // therefore caught separately below.
  for (std::string item; std::getline(items, item, ',');) {
    if (is_name(item))
      list.push_back({0, item});
    else
      list.push_back({read_column(option, item, 1), {}});
  }
  // Runs after the items are read, so a bad item's message comes before the trailing-comma
  // message.
  if (text.back() == ',') throw usage_error(option + ": " + common::quoted(text) + " ends in a comma");
  return list;
}

// The items of a comma list, each read by rule(option, item).
template <class Rule>
auto list_of(Rule rule) {
  return [rule](const std::string& option, const std::string& text) {
    // The element type is whatever the rule returns, so one helper serves both the --reject
    // numbers and the --response-dof DOFs.
    std::vector<decltype(rule(option, text))> list;
    std::stringstream items(text);
    for (std::string item; std::getline(items, item, ',');) list.push_back(rule(option, item));
    return list;
  };
}

// The names are compared exactly, so "Hann" is refused. The option parameter is unused because the
// message names --window itself.
window_kind read_window(const std::string&, const std::string& text) {
  if (text == "rect") return window_kind::rect;
  if (text == "hann") return window_kind::hann;
  if (text == "flattop") return window_kind::flattop;
  throw usage_error("--window: " + common::quoted(text) + " is not one of rect, hann, flattop");
}

// Exact, case-sensitive names as in read_window; the message names --detrend itself.
detrend_kind read_detrend(const std::string&, const std::string& text) {
  if (text == "none") return detrend_kind::none;
  if (text == "mean") return detrend_kind::mean;
  if (text == "linear") return detrend_kind::linear;
  throw usage_error("--detrend: " + common::quoted(text) + " is not one of none, mean, linear");
}

// A reader of frf's parts, its message behind the option's name.
template <class Read>
auto part_rule(Read read) {
  // The frf parsers throw invalid_argument without an option name; here their message is rethrown
  // as a usage error prefixed with the option, such as "--form: …".
  return [read](const std::string& option, const std::string& text) {
    try {
      return read(text);
    } catch (const std::invalid_argument& e) {
      throw usage_error(option + ": " + e.what());
    }
  };
}

// The options as given: the texts, and each value read by its option's rule.
struct option_texts {
  // The positionals in order: FORCE RESPONSE pairs, or empty with --points.
  std::vector<std::string> files;
  std::string output;
  option_value<std::size_t> segment;
  option_value<double> overlap, exp_window, force_window, fs;
  option_value<window_kind> window;
  option_value<detrend_kind> detrend;
  // Either a column from 0 or a name; check() splits it into time_column or time_name.
  option_value<command_options::channel_ref> time_column;
  option_value<int> value_column;
  option_value<channel_list> force_column, response_column;
  // Plain flags are false when absent; options whose absence matters are option_value, testable as
  // booleans.
  bool decimal_comma = false;
  option_value<double> trigger, pretrigger, length, force_range, response_range, double_hit_level;
  option_value<std::vector<std::size_t>> reject;
  bool auto_reject = false;
  std::string uff, response_unit, force_unit;
  option_value<std::vector<dof>> response_dof;
  option_value<dof> reference_dof;
  option_value<sensitivity> force_sensitivity, response_sensitivity;
  option_value<frf_form> form;
  option_value<quantity> response_quantity;
  bool uff_all = false;
  std::string points;
  option_value<unsigned> jobs;
  bool plot = false;
};

void add_options(CLI::App& app, option_texts& t) {
  // Only these two spellings trigger help; CLI11 reports them by throwing CallForHelp, which
  // parse_command_line turns into the help text.
  app.set_help_flag("-h,--help", "show this help and exit");
  // Named by the usage line; no entry of their own.
  app.add_option("files", t.files)->group("");
  app.add_option("-o,--output", t.output, "output folder, made if missing (default: the\n"
                                          "current one); its frf.csv is replaced only by\n"
                                          "a complete new one")
      ->type_name("DIR");
  add_value(app, "--segment", t.segment,
            [](const std::string& option, const std::string& text) {
              // At least 2 samples per segment; the 2^40 cap refuses lengths no record could hold
              // before the size_t cast.
              const long long n = common::option_whole(option, text, 2);
              if (n > (1LL << 40)) throw usage_error(option + ": " + text + " samples is too long");
              return static_cast<std::size_t>(n);
            },
            "Welch segments of N samples in each record\n"
            "(default: each record is one segment, every\n"
            "sample used)")
      ->type_name("N");
  // 100 is excluded because at 100 % consecutive segments would start at the same sample; check()
  // also tries the plan itself.
  add_value(app, "--overlap", t.overlap,
            number_where([](double v) { return v >= 0 && v < 100; },
                         "is not a percentage from 0 up to (not including) 100"),
            "overlap of the segments (default 50); the\n"
            "samples after a record's last whole segment\n"
            "are not used")
      ->type_name("PERCENT");
  add_value(app, "--window", t.window, read_window, "window of both channels: rect (default),\n"
                                                    "hann, flattop (periodic forms)")
      ->type_name("NAME");
  add_value(app, "--exp-window", t.exp_window,
            number_where([](double p) { return p > 0 && p <= 1; }, "is not in 0 < P <= 1"),
            "exponential window on both channels, falling\n"
            "to P (0 < P <= 1) at a segment's last sample;\n"
            "the report gives the damping it adds")
      ->type_name("P");
  add_value(app, "--force-window", t.force_window, number_where(positive, "seconds is not positive"),
            "force channel kept for SECONDS from a\n"
            "segment's start, then a half-cosine taper to 0\n"
            "over SECONDS/10")
      ->type_name("SECONDS");
  add_value(app, "--detrend", t.detrend, read_detrend, "per segment, before the window: none\n"
                                                       "(default), mean, linear")
      ->type_name("KIND");
  add_value(app, "--time-column", t.time_column,
            [](const std::string& option, const std::string& text) {
              // A name starting with a letter is a MATLAB vector; otherwise a column from 0, where
              // 0 means no time column and check() then requires --fs.
              return is_name(text) ? command_options::channel_ref{0, text}
                                   : command_options::channel_ref{read_column(option, text, 0)};
            },
            "column of the times, from 1 (default 1);\n"
            "0: none, the rate from --fs")
      ->type_name("N");
  add_value(app, "--value-column", t.value_column,
            [](const std::string& option, const std::string& text) { return read_column(option, text, 1); },
            "column of the values (default 2, or 1 in a\n"
            "file of one column)")
      ->type_name("N");
  // A list of more than one column makes run_command take the several-references run; the first
  // entry also serves as the single force column.
  add_value(app, "--force-column", t.force_column, read_channels,
            "column of the force values (default:\n"
            "--value-column); a list: several references;\n"
            "a name: a MATLAB vector; a UFF58 dataset number")
      ->type_name("N,...");
  // A list of more than one response makes run_command take the per-response run; the first entry
  // also serves as the single response column.
  add_value(app, "--response-column", t.response_column, read_channels,
            "column of the response values (default:\n"
            "--value-column); a list: one result per\n"
            "response, in DIR/NAME/ (the header's or the\n"
            "vector's name), else DIR/cN/")
      ->type_name("N,...");
  add_value(app, "--force-sensitivity", t.force_sensitivity, part_rule(parse_sensitivity),
            "file units per force unit: a number, or\n"
            "such as 2.25mV/N (the unit becomes the\n"
            "force unit); the values are divided by it")
      ->type_name("S");
  add_value(app, "--response-sensitivity", t.response_sensitivity, part_rule(parse_sensitivity),
            "the same for the response, such as\n"
            "10.2mV/g or 0.5V/(m/s^2)")
      ->type_name("S");
  add_value(app, "--form", t.form, part_rule(parse_form),
            "the FRF as accelerance, mobility or\n"
            "receptance (the response's quantity from its\n"
            "unit or --response-quantity)")
      ->type_name("FORM");
  add_value(app, "--response-quantity", t.response_quantity, part_rule(parse_quantity),
            "acceleration, velocity or displacement, when\n"
            "the response unit does not say")
      ->type_name("Q");
  add_value(app, "--fs", t.fs, number_where(positive, "Hz is not a positive sample rate"),
            "sample rate in Hz, with --time-column 0")
      ->type_name("HZ");
  app.add_flag("--decimal-comma", t.decimal_comma, "the comma is the decimal mark (0,346); columns\n"
                                                   "are then separated by blanks, tabs or semicolons");

  // Options in this group fill the trigger and the hit checks, which check_impact_options refuses
  // alongside --segment.
  const std::string hits = "Impact hits (without --segment)";
  add_value(app, "--trigger", t.trigger, number_where(positive, "is not a positive force level"),
            "cut hits from one pair of recordings: a hit\n"
            "starts where the force reaches LEVEL")
      ->type_name("LEVEL")->group(hits);
  add_value(app, "--pretrigger", t.pretrigger, number_where([](double s) { return s >= 0; }, "seconds is negative"),
            "record start before the crossing (default: 1 %\n"
            "of the record, at least one sample)")
      ->type_name("SECONDS")->group(hits);
  add_value(app, "--length", t.length, number_where(positive, "is not a positive time"),
            "record length of each hit (default: the\n"
            "shortest distance between two hits)")
      ->type_name("SECONDS")->group(hits);
  add_value(app, "--force-range", t.force_range, number_where(positive, "is not a positive range"),
            "overload where |force| reaches R")
      ->type_name("R")->group(hits);
  add_value(app, "--response-range", t.response_range, number_where(positive, "is not a positive range"),
            "overload where |response| reaches R")
      ->type_name("R")->group(hits);
  add_value(app, "--double-hit-level", t.double_hit_level,
            number_where([](double p) { return p > 0 && p < 100; }, "is not a percentage between 0 and 100"),
            "double hit: the force back above PERCENT of its\n"
            "peak after the pulse (default 10)")
      ->type_name("PERCENT")->group(hits);
  // Hit numbers from 1; duplicates and their order are kept as given.
  add_value(app, "--reject", t.reject, list_of([](const std::string& option, const std::string& number) {
              return static_cast<std::size_t>(common::option_whole(option, number, 1));
            }),
            "drop these hits, numbered from 1")
      ->type_name("N,M,...")->group(hits);
  app.add_flag("--auto-reject", t.auto_reject, "drop every hit that fails a check")->group(hits);

  const std::string uff = "UFF58 export and a whole test";
  app.add_option("--uff", t.uff, "write H1 as UFF dataset 58 (ASCII) to FILE")->type_name("FILE")->group(uff);
  app.add_flag("--uff-all", t.uff_all, "also H2, Hv and the coherence")->group(uff);
  add_value(app, "--response-dof", t.response_dof, list_of(part_rule(parse_dof)),
            "response node and direction (default 1:+Z);\n"
            "a list with a list of responses")
      ->type_name("NODE:DIR")->group(uff);
  add_value(app, "--reference-dof", t.reference_dof, part_rule(parse_dof), "force node and direction (default 1:+Z)")
      ->type_name("NODE:DIR")->group(uff);
  app.add_option("--response-unit", t.response_unit, "response unit, such as m/s^2")->type_name("UNIT")->group(uff);
  app.add_option("--force-unit", t.force_unit, "force unit, such as N")->type_name("UNIT")->group(uff);
  app.add_option("--points", t.points, "a roving-hammer test: one line per point,\n"
                                       "NAME NODE:DIR FILES...; results in DIR/NAME/,\n"
                                       "all FRFs in DIR/frf.uff (or --uff)")
      ->type_name("FILE")->group(uff);
  add_value(app, "--jobs", t.jobs,
            [](const std::string& option, const std::string& text) {
              return static_cast<unsigned>(common::option_whole(option, text, 1));
            },
            "points processed at once (default: one per\n"
            "core)")
      ->type_name("N")->group(uff);
  app.add_flag("--plot", t.plot, "draw each result folder with quorvid-plot")->group(uff);
  // CLI11 reports this flag by throwing CallForVersion; parse_command_line then writes its own
  // version line.
  app.set_version_flag("--version", std::string(kProgramName) + " " + kVersion, "show the version and exit");
}

// Fills the trigger and hit checks after check() has set o.segment, since both rules depend on it.
void check_impact_options(const option_texts& t, command_options& o) {
  if (t.trigger) {
    if (o.segment) throw usage_error("--trigger cuts hits, each one segment: leave out --segment");
    // With --points each point's line names its own files, so the one-pair rule applies only
    // without it. The count shown is pairs: 6 files read "not 3".
    if (o.points_path.empty() && o.files.size() != 2) {
      throw usage_error("--trigger takes one FORCE RESPONSE pair of recordings, not " +
                        std::to_string(o.files.size() / 2));
    }
    // Pretrigger and length are copied only when given; otherwise the trigger_request defaults
    // stand.
    trigger_request trigger{.level = *t.trigger};
    if (t.pretrigger) trigger.pretrigger_s = *t.pretrigger;
    if (t.length) trigger.length_s = *t.length;
    o.trigger = trigger;
  } else if (t.pretrigger || t.length) {
    // Without --trigger, a given --pretrigger is named first when both are present.
    throw usage_error(std::string(t.pretrigger ? "--pretrigger" : "--length") + " needs --trigger");
  }

  // Any explicit check, even --auto-reject, counts, because all of them act on hits and --segment
  // makes no hits.
  const bool checks_given = t.force_range || t.response_range || t.double_hit_level || t.reject || t.auto_reject;
  if (checks_given && o.segment) {
    throw usage_error("the hit checks (--force-range, --response-range, --double-hit-level, --reject, "
                      "--auto-reject) need hits: leave out --segment");
  }
  if (t.force_range) o.checks.force_range = *t.force_range;
  if (t.response_range) o.checks.response_range = *t.response_range;
  if (t.double_hit_level) o.checks.double_hit_percent = *t.double_hit_level;
  if (t.reject) o.reject = *t.reject;
  // Copied unconditionally, so o.auto_reject is false whenever the flag is absent.
  o.auto_reject = t.auto_reject;
}

// A sensitivity's unit becomes the channel's; a different unit given beside it is a usage error.
void take_sensitivity(const std::string& option, const option_value<sensitivity>& given,
                      const std::string& unit_option, double& divisor, std::string& unit) {
  // Without the option, divisor and unit stay as they were. A sensitivity without a unit sets only
  // the divisor.
  if (!given) return;
  const sensitivity& s = *given;
  divisor = s.per_unit;
  if (s.unit.empty()) return;
  // A unit option given beside a sensitivity must match it exactly; otherwise the message quotes
  // both, so the user sees which disagree.
  if (!unit.empty() && unit != s.unit)
    throw usage_error(option + " " + given.text + " gives the unit " + common::quoted(s.unit) + ", " + unit_option +
                      " " + common::quoted(unit));
  unit = s.unit;
}

// Must run after the unit options are copied into o, because it compares and then overwrites
// o.force_unit and o.response_unit; check_export_options calls it at that point.
void check_calibration(const option_texts& t, command_options& o) {
  take_sensitivity("--force-sensitivity", t.force_sensitivity, "--force-unit", o.force_sensitivity, o.force_unit);
  take_sensitivity("--response-sensitivity", t.response_sensitivity, "--response-unit", o.response_sensitivity,
                   o.response_unit);
  // The FRF's response unit starts equal to the channel's unit and changes only when --form asks
  // for another quantity.
  o.frf_response_unit = o.response_unit;
  // The quantity comes from the unit when the unit tells it. --response-quantity may replace it
  // only when the unit is silent or names the same quantity.
  std::optional<quantity> by_unit = quantity_of_unit(o.response_unit), q = by_unit;
  if (t.response_quantity) {
    q = *t.response_quantity;
    if (by_unit && *by_unit != *q)
      throw usage_error("--response-quantity " + t.response_quantity.text + ": the response unit " +
                        common::quoted(o.response_unit) + " is " + std::string(quantity_name(*by_unit)));
  }
  if (!t.form) return;
  o.form = *t.form;
  if (!q)
    throw usage_error("--form " + t.form.text + " needs the response's quantity: a response unit such as m/s^2, "
                      "mm/s or mm, or --response-quantity");
  // The derivative order is the form's order minus the quantity's, so converting between, say,
  // acceleration and displacement gives a difference of two orders, either way round.
  o.response_derivative = form_order(*o.form) - quantity_order(*q);
  // With no unit the derivative still applies; only the unit text is left empty.
  if (!o.response_unit.empty()) o.frf_response_unit = converted_unit(o.response_unit, *q, o.response_derivative);
}

void check_export_options(const option_texts& t, command_options& o) {
  o.uff_path = t.uff;
  // --points writes a UFF file of its own (DIR/frf.uff by default), so --uff-all is accepted there
  // without --uff.
  if (t.uff_all && t.uff.empty() && t.points.empty()) throw usage_error("--uff-all needs --uff FILE");
  o.uff_all = t.uff_all;
  if (t.response_dof) {
    const std::vector<dof>& dofs = *t.response_dof;
    // Only a text containing a comma is a list, and then it needs one DOF per response channel; a
    // single DOF sets just the common response DOF.
    if (t.response_dof.text.find(',') != std::string::npos) {
      o.response_dofs = dofs;
      if (o.response_dofs.size() != o.response_channels.size())
        throw usage_error("--response-dof: " + std::to_string(o.response_dofs.size()) + " DOFs for " +
                          std::to_string(o.response_channels.size()) + " response channels");
    }
    // The first DOF is also the common response DOF, in both the list and the single case.
    o.response_dof = dofs[0];
  }
  // A reference DOF is taken only when no response DOF list was given.
  if (t.reference_dof && o.response_dofs.empty()) o.reference_dof = *t.reference_dof;
  o.response_unit = t.response_unit;
  o.force_unit = t.force_unit;
  check_calibration(t, o);
  if (t.jobs) {
    // --jobs only counts points run in parallel, so without --points it is refused rather than
    // ignored.
    if (t.points.empty()) throw usage_error("--jobs sets how many points run at once: it needs --points");
    o.jobs = *t.jobs;
  }
  o.plot = t.plot;
}

// The rules between options, in the order their messages take.
command_options check(const option_texts& t) {
  // Rules are checked in the order users should read their messages: inputs, segments, columns,
  // rate, pairs, hits, then export.
  command_options o;
  if (!t.points.empty()) {
    // With --points the points file supplies every file, so positional files are refused.
    if (!t.files.empty()) throw usage_error("--points FILE names the files of each point: give no FORCE RESPONSE here");
    if (t.response_dof) throw usage_error("--response-dof: with --points each point's DOF is on its line");
    o.points_path = t.points;
  } else if (t.files.empty()) {
    // Without --points at least one file is required; an odd count is caught further down.
    throw usage_error("no input files: give FORCE RESPONSE pairs");
  }
  o.files = t.files;
  if (!t.output.empty()) o.output_dir = t.output;

  if (t.segment) o.segment = *t.segment;
  if (t.overlap) {
    // Overlap means nothing without segments, since each record is one segment then.
    if (!o.segment) throw usage_error("--overlap needs --segment (without it each record is one segment)");
    o.overlap_percent = *t.overlap;
  }
  // A trial plan over a record exactly one segment long. An overlap leaving no step, such as 99 %
  // of 2 samples, fails here as a usage error rather than later during analysis.
  if (o.segment) {
    try {
      (void)plan_segments(*o.segment, {*o.segment, o.overlap_percent});
    } catch (const std::invalid_argument&) {
      throw usage_error("--overlap: " + t.overlap.text + " % of " + t.segment.text +
                        " samples leaves no step between segments");
    }
  }
  if (t.window) o.windows.kind = *t.window;
  if (t.exp_window) o.windows.exp_final = *t.exp_window;
  if (t.force_window) o.windows.force_window_s = *t.force_window;
  if (t.detrend) o.detrend = *t.detrend;

  if (t.time_column) {
    // A named time column leaves o.time_column at its default; the name is resolved when the file
    // is read.
    if (t.time_column->name.empty())
      o.time_column = t.time_column->column;
    else
      o.time_name = t.time_column->name;
  }
  if (t.value_column) o.value_column = *t.value_column;
  if (t.force_column) o.force_channels = *t.force_column;
  if (t.response_column) o.response_channels = *t.response_column;
  // The first entry of each list stands for the channel of a single-channel run, so a one-item
  // list acts like a plain column.
  if (!o.force_channels.empty()) {
    o.force_column = o.force_channels[0].column;
    o.force_name = o.force_channels[0].name;
  }
  if (!o.response_channels.empty()) {
    o.response_column = o.response_channels[0].column;
    o.response_name = o.response_channels[0].name;
  }
  // Channel lists are refused with --points, where every point names its own files.
  if ((o.force_channels.size() > 1 || o.response_channels.size() > 1) && !t.points.empty())
    throw usage_error("--force-column and --response-column lists are for one measurement, not --points");
  if (o.force_channels.size() > 1 && o.files.size() != 2)
    throw usage_error("several references (a --force-column list) take one FORCE RESPONSE pair of files");
  // The matrix's elements would each need their reference DOF in the UFF file;
  // refused rather than written with one reference for all.
  if (o.force_channels.size() > 1 && !t.uff.empty())
    throw usage_error("--uff is not written with several references (a --force-column list): leave out --uff "
                      "(each element of H is in DIR/RESPONSE-FORCE/frf.csv)");
  if (t.fs) {
    // --fs is refused unless --time-column 0 is given explicitly, so a rate from the times and a
    // rate from --fs never compete.
    if (o.time_column != 0) {
      throw usage_error("--fs is given, but the times are read from column " + std::to_string(o.time_column) +
                        "; add --time-column 0 to use --fs instead of the times");
    }
    o.sample_rate_hz = *t.fs;
  } else if (o.time_column == 0) {
    throw usage_error("--time-column 0 needs --fs HZ, the sample rate");
  }
  o.decimal_comma = t.decimal_comma;
  // The force-window limit can only be checked here when the rate is known from --fs; otherwise
  // that check is left to the run.
  if (o.windows.force_window_s && o.sample_rate_hz > 0) {
    try {
      require_force_window_within(*o.windows.force_window_s, o.sample_rate_hz);
    } catch (const option_error& e) {
      throw usage_error(e.what());
    }
  }
  // After the option values: "--segment f.txt x.txt" is a missing number, not a missing file.
  if (t.points.empty() && t.files.size() % 2 != 0) {
    throw usage_error(std::to_string(t.files.size()) + (t.files.size() == 1 ? " input file" : " input files") +
                      ": give them in FORCE RESPONSE pairs (" + common::quoted(t.files.back()) + " has no response file)");
  }
  check_impact_options(t, o);
  // Comes after check_impact_options, which builds o.trigger.
  if (o.force_channels.size() > 1 && o.trigger)
    throw usage_error("several references (a --force-column list) are averaged over records or segments: "
                      "leave out --trigger");
  check_export_options(t, o);
  // For example "--value-column 1" with the default time column 1 is refused. A force or response
  // column clashes only when --time-column was given, because it may name a WAV channel or UFF
  // dataset with no time column.
  for (const auto& [name, column] : {std::pair{"--value-column", o.value_column},
                                     std::pair{"--force-column", o.force_column},
                                     std::pair{"--response-column", o.response_column}}) {
    // A channel's column names a WAV channel or a UFF58 dataset too, files
    // without a time column: without --time-column a text table refuses the clash itself.
    const bool channel = name != std::string("--value-column");
    if (column != 0 && column == o.time_column && (!channel || t.time_column)) {
      throw usage_error(std::string(name) + " " + std::to_string(column) + " is the time column too");
    }
  }
  return o;
}

}  // namespace

// A force column of 0 means not given, so the --value-column default applies.
column_choice command_options::force_columns() const {
  return {.time_column = time_column, .value_column = force_column ? force_column : value_column,
          .sample_rate_hz = sample_rate_hz, .decimal_comma = decimal_comma};
}

// Same fallback as force_columns: response column 0 means --value-column.
column_choice command_options::response_columns() const {
  return {.time_column = time_column, .value_column = response_column ? response_column : value_column,
          .sample_rate_hz = sample_rate_hz, .decimal_comma = decimal_comma};
}

// Gathers the checked options into the analysis's request; the response channel's unit is passed
// only when --form converted it, and is empty otherwise.
analysis_request analysis_request_for(const command_options& o) {
  return {.files = o.files,
          .columns = {.force = o.force_columns(), .response = o.response_columns(), .force_name = o.force_name,
                      .response_name = o.response_name, .time_name = o.time_name,
                      .force_divisor = o.force_sensitivity, .response_divisor = o.response_sensitivity},
          .segment = o.segment, .overlap_percent = o.overlap_percent, .windows = o.windows, .detrend = o.detrend,
          .trigger = o.trigger, .checks = o.checks, .reject = o.reject, .auto_reject = o.auto_reject,
          .force_unit = o.force_unit, .response_unit = o.frf_response_unit, .form = o.form,
          .response_derivative = o.response_derivative,
          .response_channel_unit = o.response_unit != o.frf_response_unit ? o.response_unit : std::string()};
}

command_line parse_command_line(std::span<const std::string> args) {
  // A fresh App and option_texts are built on each call, so repeated in-process runs share no
  // state.
  CLI::App app(kDescription, kProgramName);
  app.formatter(std::make_shared<help_formatter>());
  app.footer(kFooter);
  // The width of the help's option column, in characters.
  app.get_formatter()->column_width(26);
  option_texts texts;
  add_options(app, texts);

  // The pointers point into args, which must stay alive and unchanged through app.parse().
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  command_line result;
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    // An empty name is no file: "-o ''" would write into the current folder, "--uff ''" nothing.
    for (const char* name : {"--output", "--uff", "--points"}) {
      const CLI::Option* option = app.get_option(name);
      if (option->count() > 0 && option->as<std::string>().empty()) {
        throw usage_error(std::string(name == std::string("--output") ? "-o" : name) + ": an empty name is no " +
                          (name == std::string("--output") ? "folder" : "file"));
      }
    }
    // Inter-option rules run only after CLI11 has parsed every value successfully.
    result.options = check(texts);
  } catch (const CLI::CallForHelp&) {
    // Help and version leave result.status at its default and set no options, so run_command
    // prints the text and returns that status.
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

}  // namespace qv::frf_app
