// The command line of quorvid-frf, read into the options of a command:
//
//   command_line cl = parse_command_line(args);   // args[0] is the program name
//   if (!cl.options) { print cl.text to (cl.status ? stderr : stdout); return cl.status; }
//   frf::analysis_request request = analysis_request_for(*cl.options);
//
// Every value is checked here (numbers through std::from_chars, ranges, options
// that exclude each other), so a run starts only with options that make sense;
// anything else is a usage error with its own exit status.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frf/analysis.h"
#include "frf/hits.h"
#include "frf/result_files.h"
#include "frf/spectra.h"
#include "frf/table_reader.h"
#include "frf/uff58.h"

namespace qv::frf_app {

using frf::kProgramName;
using frf::kVersion;

// Exit statuses, as --help lists them.
inline constexpr int kStatusClean = 0;
inline constexpr int kStatusNoResults = 1;
inline constexpr int kStatusWarning = 2;
inline constexpr int kStatusUsage = 64;  // EX_USAGE

struct command_options {
  std::vector<std::string> files;  // FORCE RESPONSE [FORCE RESPONSE ...]; none with --points
  std::string output_dir = ".";

  std::optional<std::size_t> segment;  // --segment N; none: each record is one segment
  double overlap_percent = 50;         // used only with a segment
  frf::window_options windows;
  frf::detrend_kind detrend = frf::detrend_kind::none;

  int time_column = 1;        // 0: none, the rate from sample_rate_hz
  int value_column = 0;       // 0: 2, or 1 in a file of one column
  int force_column = 0;       // 0: value_column
  int response_column = 0;    // 0: value_column
  double sample_rate_hz = 0;  // --fs, given exactly when time_column == 0
  bool decimal_comma = false; // --decimal-comma: the comma is the decimal mark

  frf::column_choice force_columns() const;
  frf::column_choice response_columns() const;

  // Hits cut from one pair of recordings (--trigger), and the checks on every
  // hit of an impact run.
  std::optional<frf::trigger_request> trigger;
  frf::check_request checks;
  std::vector<std::size_t> reject;  // hit numbers, from 1
  bool auto_reject = false;

  // UFF58 export: H1 (and H2, Hv, the coherence with uff_all).
  std::string uff_path;  // "": none (with --points: DIR/frf.uff)
  bool uff_all = false;
  frf::dof response_dof;   // default 1:+Z
  frf::dof reference_dof;  // default 1:+Z
  std::string response_unit, force_unit;

  // A whole roving-hammer test: one line per point (--points FILE).
  std::string points_path;
  unsigned jobs = 0;  // points processed at once; 0: one per core available
  bool plot = false;  // quorvid-plot on each result folder

  // Impact runs (no --segment) check their hits and write hits.csv.
  bool impact() const { return !segment.has_value(); }
};

struct command_line {
  std::optional<command_options> options;  // empty: nothing to run, exit with status
  int status = kStatusClean;
  std::string text;  // help or version (status 0, standard output), else the error
};

command_line parse_command_line(std::span<const std::string> args);

// What the analysis of one point needs of the options.
frf::analysis_request analysis_request_for(const command_options& options);

}  // namespace qv::frf_app
