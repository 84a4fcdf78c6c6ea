// One measurement point run into its output folder: the analysis, the result
// files (and a UFF58 file with them), the report, and the pictures. Both the
// command (a single point) and a whole test (each of its points) run points
// through here:
//
//   point_outcome p = run_point(options, "P12");
//   out << p.report; err << p.messages; return p.status;
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "frf/analysis.h"
#include "frf/uff58.h"
#include "frf_app/options.h"
#include "frf_app/output_checks.h"

namespace qv::frf_app {

// What opens each of the program's messages on standard error.
inline const std::string kPrefix = std::string(frf::kProgramName) + ": ";

// The status of several points' (or channels') results: 0 all clean, 2 a
// warning or some failed while others were written, 1 none written.
inline int combined_status(std::size_t written, std::size_t warned, std::size_t failed) {
  if (written == 0) return kStatusNoResults;
  return warned == 0 && failed == 0 ? kStatusClean : kStatusWarning;
}

// What running one point did.
struct point_outcome {
  int status = kStatusNoResults;  // 0, 1 or 2
  std::string report;             // for standard output
  std::string messages;           // for standard error: the error, or the warnings
  std::optional<frf::analysis> result;  // set when the result files were written
};

// One point into options.output_dir: analysis, result files (hits.csv for an
// impact test) and, with options.uff_path, the UFF file with them, so that a
// point that cannot write it changes none of them; report, pictures with
// options.plot (titled `title`). With force (an impact test's force read and
// its hits found once for several responses) only the response is read.
point_outcome run_point(const command_options& options, const std::string& title,
                        const frf::impact_force* force = nullptr);

// The files a point's run reads and writes, for find_output_clash(): its
// inputs, its result files, its UFF file, its pictures.
void add_point_files(const command_options& options, std::vector<run_file>& files);

// The UFF58 description of a result: its point name and DOFs, the units, the
// line spacing, and now as the date.
frf::uff_point uff_point_for(const frf::analysis& result, const command_options& options, const std::string& name);

// The last name of a folder's path ("out" for "out/", the current folder's for ".").
std::string folder_name(const std::string& dir);

// NAME in the folder dir ("dir/NAME"; "dir/" is not doubled).
std::string in_folder(const std::string& dir, const std::string& name);

}  // namespace qv::frf_app
