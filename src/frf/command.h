// The whole command: options, analysis, result files, report and exit status.
// main() is only run_command(), so tests run the command in-process:
//
//   std::ostringstream out, err;
//   int status = run_command({"quorvid-frf", "-o", dir, "f.txt", "x.txt"}, out, err);
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "frf/options.h"
#include "frf/run.h"

namespace qv::frf {

// args[0] is the program's name. The report goes to out, errors and warnings
// to err; returns the exit status (options.h lists them).
int run_command(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// What one run (one point of a test) did.
struct run_outcome {
  int status = kStatusNoResults;  // 0, 1 or 2
  std::string report;             // for standard output
  std::string messages;           // for standard error: the error, or the warnings
  std::optional<frf_result> result;  // set when the result files were written
};

// One run into options.output_dir: analysis, result files (hits.csv for an
// impact run) and, with options.uff_path, the UFF file with them, so that a
// run that cannot write it changes none of them; report, pictures with
// options.plot (titled `title`).
run_outcome run_one(const run_options& options, const std::string& title);

// The UFF58 description of a result: its point name and DOFs, the units, the
// line spacing, and now as the date.
uff_point uff_point_for(const frf_result& result, const run_options& options, const std::string& name);

}  // namespace qv::frf
