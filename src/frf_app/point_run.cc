// One point's run: each failure becomes a message naming the file and the
// reason, and a status that never claims more than was done (point_run.h).
#include "frf_app/point_run.h"

#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>
#include <tuple>
#include <utility>

#include "common/replace_file.h"
#include "frf/result_files.h"
#include "frf_app/report.h"
#include "plot/draw.h"

namespace qv::frf_app {

using namespace qv::frf;

namespace {

// Creates the output folder and its parents when missing.
void make_output_dir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw output_error(dir + ": cannot make the output folder: " + ec.message());
  if (!std::filesystem::is_directory(dir, ec)) throw output_error(dir + ": not a folder");
}

// The UFF text of a single point (--uff FILE) and its line of the report,
// with a note when a value had to be written 0.
std::pair<std::string, std::string> uff_of_point(const analysis& result, const command_options& options) {
  std::string text;
  long id = 1;
  std::size_t zeroed = 0;
  try {
    zeroed = append_uff_point(text, uff_point_for(result, options, folder_name(options.output_dir)), result.h,
                              options.uff_all, id);
  } catch (const std::invalid_argument& e) {
    throw output_error(options.uff_path + ": " + e.what());
  }
  std::string report =
      "UFF58: " + options.uff_path + (id == 2 ? " (1 dataset)\n" : " (" + std::to_string(id - 1) + " datasets)\n");
  if (zeroed > 0) {
    report += "Note: " + std::to_string(zeroed) +
              " values that are nan in frf.csv are written 0 in the UFF file (it has no NaN)\n";
  }
  return {std::move(text), std::move(report)};
}

}  // namespace

void add_point_files(const command_options& options, std::vector<run_file>& files) {
  for (const std::string& input : options.files) files.push_back({input, "an input file"});
  files.push_back({options.output_dir, "the output folder", true});
  // hits.csv too: a run without hits removes an earlier one.
  for (const char* name : {"frf.csv", "hits.csv", "frf.info"}) {
    files.push_back({in_folder(options.output_dir, name), std::string("the result file ") + name, true});
  }
  if (!options.uff_path.empty()) files.push_back({options.uff_path, "the UFF file", true});
  for (const char* picture : kPictureNames) {
    files.push_back({in_folder(options.output_dir, picture), std::string("the picture ") + picture, true});
  }
}

std::string folder_name(const std::string& dir) {
  std::error_code ec;  // no current folder (removed): the name as given
  std::filesystem::path path = std::filesystem::absolute(dir, ec);
  path = (ec ? std::filesystem::path(dir) : path).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  return path.filename().string();
}

std::string in_folder(const std::string& dir, const std::string& name) {
  return (dir.back() == '/' ? dir : dir + "/") + name;
}

uff_point uff_point_for(const analysis& result, const command_options& options, const std::string& name) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return {.name = name, .response = options.response_dof, .reference = options.reference_dof,
          .response_unit = options.frf_response_unit, .force_unit = options.force_unit,
          .df_hz = result.sample_rate_hz / static_cast<double>(result.plan.length),
          .date_time = uff_date_time(local),
          .description = std::string(kProgramName) + " " + kVersion + ": " + std::to_string(result.spectra.averages) +
                         " averages" + (options.form ? ", " + std::string(form_name(*options.form)) : "")};
}

point_outcome run_point(const command_options& options, const std::string& title, const frf::impact_force* force) {
  point_outcome outcome;
  try {
    make_output_dir(options.output_dir);
    const run_folder_lock lock(options.output_dir);
    if (!lock.warning().empty()) outcome.messages += kPrefix + "warning: " + lock.warning() + "\n";
    // Temps of a run that was killed (kill -9, a power cut) go now.
    common::remove_stale_temps(options.output_dir);
    const analysis_request request = analysis_request_for(options);
    analysis result = analyse(request, force);
    result_set files{.spectra = &result.spectra, .h = &result.h,
                     .hits = options.impact() ? &result.hit_densities : nullptr,
                     .hit_times = options.impact() ? &result.hit_times : nullptr, .info = info_for(result, request)};
    // The DOFs (--response-dof, --reference-dof, 1:+Z unless given), so that
    // the folder alone tells quorvid-modes where it was measured.
    files.info.emplace_back(kInfoResponseDof, format_dof(options.response_dof));
    files.info.emplace_back(kInfoReferenceDof, format_dof(options.reference_dof));
    std::string uff_report;
    if (!options.uff_path.empty()) {
      files.uff_path = options.uff_path;
      std::tie(files.uff_text, uff_report) = uff_of_point(result, options);
    }
    write_results(options.output_dir, files);
    outcome.report = report_text(result, request);
    outcome.report += "Results: " + in_folder(options.output_dir, "frf.csv") + ", " +
                      (options.impact() ? in_folder(options.output_dir, "hits.csv") + ", " : "") +
                      in_folder(options.output_dir, "frf.info") + "\n" + uff_report;
    for (const std::string& w : result.warnings) outcome.messages += kPrefix + "warning: " + w + "\n";
    outcome.status = result.warnings.empty() && lock.warning().empty() ? kStatusClean : kStatusWarning;
    if (options.plot) {
      qv::plot::settings pictures;
      pictures.title = title;
      pictures.force_unit = options.force_unit;
      pictures.response_unit = options.frf_response_unit;
      const qv::plot::outcome plot = qv::plot::draw_folder(options.output_dir, pictures);
      if (plot.status == qv::plot::kDrawn) {
        outcome.report += "Pictures:\n";
        for (const std::string& path : plot.pictures) outcome.report += path + "\n";
        outcome.messages += plot.messages;
      } else {
        outcome.messages += kPrefix + "warning: the pictures of " + options.output_dir +
                            " were not drawn (quorvid-plot status " + std::to_string(plot.status) + "):\n" +
                            plot.messages;
        outcome.status = kStatusWarning;
      }
    }
    outcome.result = std::move(result);
  } catch (const input_error& e) {
    outcome.messages += kPrefix + e.what() + "\n";
  } catch (const output_error& e) {
    outcome.messages += kPrefix + e.what() + "\n";
  } catch (const option_error& e) {
    outcome.messages += kPrefix + e.what() + "\n";
    outcome.status = kStatusUsage;
  } catch (const std::bad_alloc&) {
    outcome.messages += kPrefix + "not enough memory for this run\n";
  } catch (const std::filesystem::filesystem_error& e) {
    // A relative path when the current folder has been removed, for one.
    const std::string path = e.path1().empty() ? std::string("the current folder") : e.path1().string();
    outcome.messages += kPrefix + path + ": " + e.code().message() +
                        (e.path1().empty() ? " (has it been removed?)\n" : "\n");
  } catch (const std::system_error& e) {
    // What the library throws when a reader thread cannot be started.
    outcome.messages += kPrefix + "cannot start a thread: " + e.code().message() + "\n";
  }
  return outcome;
}

}  // namespace qv::frf_app
