// The whole command: each failure becomes a message naming the file and the
// reason, and an exit status that never claims more than was done.
#include "frf/command.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "frf/options.h"
#include "frf/report.h"
#include "frf/result_files.h"
#include "frf/run.h"

namespace qv::frf {

namespace {

// Creates the output folder and its parents when missing.
void make_output_dir(const std::string& dir) {
  // The error_code overload turns a failure into output_error rather than a filesystem exception.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw output_error(dir + ": cannot make the output folder: " + ec.message());
  // This catches a path that exists but is not a folder.
  if (!std::filesystem::is_directory(dir, ec)) throw output_error(dir + ": not a folder");
}

}  // namespace

int run_command(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const command_line cl = parse_command_line(args);
  // The parse ends the run without options. Its text goes to out only with the clean status,
  // otherwise to err.
  if (!cl.options) {
    (cl.status == kStatusClean ? out : err) << cl.text << std::flush;
    return cl.status;
  }
  const run_options& options = *cl.options;
  const std::string prefix = std::string(kProgramName) + ": ";
  try {
    // The folder is made before the analysis, so an unusable output place fails before the work is
    // done.
    make_output_dir(options.output_dir);
    const frf_result result = analyse(options);
    result_set files{.spectra = &result.spectra, .h = &result.h, .info = info_for(result, options)};
    write_results(options.output_dir, files);
    out << report_text(result, options);
    // A slash is added only when the folder name lacks one, so the listed paths never show two.
    const std::string dir = options.output_dir.back() == '/' ? options.output_dir : options.output_dir + "/";
    out << "Results: " << dir << "frf.csv, " << dir << "frf.info\n" << std::flush;
    for (const std::string& w : result.warnings) err << prefix << "warning: " << w << "\n";
    err << std::flush;
    // The report's stream state is checked after the flush. A failed report returns no-results
    // status even though the files were written.
    if (!out) {
      err << prefix << "cannot write the report to standard output\n";
      return kStatusNoResults;
    }
    return result.warnings.empty() ? kStatusClean : kStatusWarning;
  } catch (const input_error& e) {
    err << prefix << e.what() << "\n";
  } catch (const output_error& e) {
    err << prefix << e.what() << "\n";
  } catch (const std::bad_alloc&) {
    err << prefix << "not enough memory for this run\n";
  }
  return kStatusNoResults;
}

}  // namespace qv::frf
