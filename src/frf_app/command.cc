// The whole command (command.h).
#include "frf_app/command.h"

#include "frf_app/channel_runs.h"
#include "frf_app/options.h"
#include "frf_app/point_run.h"
#include "frf_app/test_run.h"

namespace qv::frf_app {

// The first matching branch runs: --points before any channel list, and a force list before a
// response list, so a run given both lists is a run of several references; only a single pair
// reaches the point run below.
int run_command(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const command_line cl = parse_command_line(args);
  // No options means help, version or a usage error: text carrying the clean status goes to
  // standard output, any other to err.
  if (!cl.options) {
    (cl.status == kStatusClean ? out : err) << cl.text << std::flush;
    return cl.status;
  }
  const command_options& options = *cl.options;
  if (!options.points_path.empty()) return run_test(options, out, err);
  if (options.force_channels.size() > 1) return run_references(options, out, err);
  if (options.response_channels.size() > 1) return run_responses(options, out, err);

  std::vector<run_file> files;
  add_point_files(options, files);
  // Output clashes are refused before anything is computed, so no result is written over another.
  if (const std::string clash = find_output_clash(files); !clash.empty()) {
    err << kProgramName << ": " << clash << "\n" << std::flush;
    return kStatusUsage;
  }

  point_outcome outcome = run_point(options, folder_name(options.output_dir));
  out << outcome.report << std::flush;
  err << outcome.messages << std::flush;
  // A failed write of the report overrides the run's own status with the no-results status, even
  // when the results themselves were written.
  if (!out) {
    err << kProgramName << ": cannot write the report to standard output\n";
    return kStatusNoResults;
  }
  return outcome.status;
}

}  // namespace qv::frf_app
