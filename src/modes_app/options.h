// The command line of quorvid-modes, read into the options of a run:
//
//   command_line cl = parse_command_line(args);  // args[0] is the program name
//   if (!cl.options) { print cl.text to (cl.status ? stderr : stdout); return cl.status; }
//
// Numbers are checked here (finite, ranges, --fmin below --fmax), so a run
// starts only with options that make sense; anything else is a usage error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frf/uff58.h"
#include "modal/modal_analysis.h"

namespace qv::modes_app {

inline constexpr const char* kProgramName = "quorvid-modes";
inline constexpr const char* kVersion = "1.0";

inline constexpr int kStatusClean = 0;
inline constexpr int kStatusNoResults = 1;
inline constexpr int kStatusWarning = 2;
inline constexpr int kStatusUsage = 64;

struct modes_options {
  std::vector<std::string> inputs{};
  std::string output_dir{};
  std::optional<double> fmin_hz{}, fmax_hz{};
  int max_order = modal::kDefaultMaxOrder;
  std::optional<frf::dof> driving_point{};
  bool plot = false;
};

struct command_line {
  std::optional<modes_options> options{};
  std::string text{};  // help, version or the usage error
  int status = kStatusClean;
};

command_line parse_command_line(std::span<const std::string> args);

}  // namespace qv::modes_app
