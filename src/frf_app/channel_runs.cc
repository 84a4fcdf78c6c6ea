// Several responses and several references of one measurement (channel_runs.h).
#include "frf_app/channel_runs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <ctime>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <span>

#include "common/number_text.h"
#include "common/replace_file.h"
#include "frf/analysis.h"
#include "frf/band_peak.h"
#include "frf/channel_files.h"
#include "frf/channels.h"
#include "frf/references.h"
#include "frf/result_files.h"
#include "frf_app/point_run.h"
#include "frf_app/report.h"

namespace qv::frf_app {

using namespace qv::frf;

namespace {

// With no explicit list, one response is formed from response_column, or value_column when that is
// 0, and response_name.
std::vector<command_options::channel_ref> responses_of(const command_options& options) {
  if (!options.response_channels.empty()) return options.response_channels;
  return {{options.response_column ? options.response_column : options.value_column, options.response_name}};
}

}  // namespace

// Gives each channel a folder: its name, else its header column's name, with every character other
// than letters, digits, '.', '-' and '_' turned into '_'.
std::vector<std::string> channel_folders(const std::vector<command_options::channel_ref>& channels,
                                         const std::vector<std::string>& header) {
  const auto column_folder = [](const command_options::channel_ref& channel) {
    std::string folder(1, 'c');  // not "c" + ...: g++ 12 warns of a false overlap there
    // An unset column (0) is named as column 2; otherwise column 5 gives "c5".
    folder += std::to_string(channel.column == 0 ? 2 : channel.column);
    return folder;
  };
  std::vector<std::string> folders;
  for (const command_options::channel_ref& channel : channels) {
    std::string name = channel.name;
    // Header names are looked up 1-based, and only when the column lies within the header.
    if (name.empty() && channel.column > 0 && static_cast<std::size_t>(channel.column) <= header.size())
      name = header[static_cast<std::size_t>(channel.column) - 1];
    for (char& c : name) {
      const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
      if (!safe) c = '_';
    }
    // An empty name, or one that would refer to the current or parent folder, falls back to the
    // column folder.
    folders.push_back(name.empty() || name == "." || name == ".." ? column_folder(channel) : name);
  }
  const auto shared = [&](std::size_t i) { return std::count(folders.begin(), folders.end(), folders[i]) > 1; };
  std::vector<bool> clash(folders.size());
  // Clashes are marked over the whole list before any rename, so every member of a duplicate set,
  // not only the later ones, switches to its column folder.
  for (std::size_t i = 0; i < folders.size(); ++i) clash[i] = shared(i);
  for (std::size_t i = 0; i < folders.size(); ++i)
    if (clash[i]) folders[i] = column_folder(channels[i]);
  // Renaming can create a new clash: names "c3" (column 2), "a" (column 3) and "a" (column 4)
  // become "c3", "c3", "c4", so every channel then takes its column folder: "c2", "c3", "c4".
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (!shared(i)) continue;
    for (std::size_t j = 0; j < folders.size(); ++j) folders[j] = column_folder(channels[j]);
    break;
  }
  return folders;
}

namespace {

// The column names of a text table's header line, for the folders of its
// channels; none for another kind of file, a pipe (which cannot be read
// twice), or one that cannot be read (the run itself then says why).
std::vector<std::string> header_of(const std::string& path, const column_choice& columns) {
  // Only a regular file is read for its header, since a pipe's data would be consumed before the
  // run reads it.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  try {
    if (detect_file_kind(path) != file_kind::text) return {};
    return read_header_names(path, columns);
  } catch (const input_error&) {
    return {};
  }
}

}  // namespace

// Runs one point analysis per response, each into its own folder, and gathers all their UFF
// records into one text that is written only at the end.
int run_responses(const command_options& options, std::ostream& out, std::ostream& err) {
  std::size_t written = 0, warned = 0, failed = 0, zeroed = 0;
  std::string uff;
  long uff_id = 1;
  std::string uff_error;
  const std::vector<command_options::channel_ref> responses = responses_of(options);
  const std::vector<std::string> folders =
      channel_folders(responses, header_of(options.files[1], options.response_columns()));
  // An impact test's force is read, its hits cut and checked once for every response.
  std::optional<impact_force> force;
  // The force is read before the loop so every response uses the same hits; a failure there ends
  // the run, because no response could be analysed.
  if (options.impact()) {
    try {
      force = read_impact_force(analysis_request_for(options));
    } catch (const input_error& e) {
      err << kPrefix << e.what() << "\n";
      return kStatusNoResults;
    } catch (const std::bad_alloc&) {
      err << kPrefix << "not enough memory for this run\n";
      return kStatusNoResults;
    }
  }
  for (std::size_t i = 0; i < responses.size(); ++i) {
    const std::string& name = folders[i];
    // Each response gets a copy of the options narrowed to its one channel, its DOF by position in
    // response_dofs, and a subfolder of output_dir.
    command_options channel = options;
    channel.response_column = responses[i].column;
    channel.response_name = responses[i].name;
    channel.response_channels = {responses[i]};
    if (!options.response_dofs.empty()) channel.response_dof = options.response_dofs[i];
    channel.output_dir = in_folder(options.output_dir, name);
    channel.uff_path.clear();  // one UFF file for every channel, written below
    point_outcome outcome = run_point(channel, name, force ? &*force : nullptr);
    out << "Response " << name << "\n" << outcome.report;
    err << outcome.messages;
    if (outcome.result) {
      ++written;
      warned += outcome.status == kStatusWarning ? 1 : 0;
      if (!options.uff_path.empty()) {
        try {
          // Records are appended in response order and uff_id advances across all of them; zeroed
          // counts the NaN values written as 0.
          zeroed += append_uff_point(uff, uff_point_for(*outcome.result, channel, name), outcome.result->h,
                                     options.uff_all, uff_id);
        } catch (const std::invalid_argument& e) {
          // A failing record keeps only the latest message and stops the file from being written,
          // but the remaining responses still run.
          uff_error = options.uff_path + ": " + e.what();
        }
      }
    } else {
      ++failed;
      out << "Response " << name << " failed (see the message)\n";
    }
    out << "\n" << std::flush;
  }
  // The UFF text is committed only after all of it is appended, and only when some response
  // succeeded and no record failed.
  if (!options.uff_path.empty() && written > 0 && uff_error.empty()) {
    try {
      common::replacement file(options.uff_path);
      file.append(uff);
      file.commit();
      // uff_id started at 1, so uff_id - 1 is the number of datasets appended.
      out << "UFF58: " << options.uff_path << " (" << uff_id - 1 << " datasets, " << written << " responses)\n";
      if (zeroed > 0)
        out << "Note: " << zeroed << " values that are nan in frf.csv are written 0 in the UFF file (it has no NaN)\n";
    } catch (const common::file_error& e) {
      uff_error = e.what();
    }
  }
  out << std::flush;
  // A UFF error overrides the per-response status, since the requested file was not produced.
  if (!uff_error.empty()) {
    err << kPrefix << uff_error << "\n";
    return kStatusNoResults;
  }
  return combined_status(written, warned, failed);
}

namespace {

// Takes the force or response column settings and sensitivity, then sets the value column from the
// channel reference.
channel_choice choice_of(const command_options& options, const command_options::channel_ref& ref, bool force) {
  column_choice columns = force ? options.force_columns() : options.response_columns();
  columns.value_column = ref.column;
  return {columns, ref.name, options.time_name, force ? options.force_sensitivity : options.response_sensitivity};
}

// Gives the frequencies of a band's first and last lines, such as "12.5 to 40 Hz".
std::string band_text(const reference_densities& d, const line_band& band) {
  return common::shortest(d.frequency_hz[band.first]) + " to " + common::shortest(d.frequency_hz[band.last]) + " Hz";
}

}  // namespace

// Reads every force channel once, then for each response estimates the FRFs against all forces
// together and writes one result folder per response and force pair.
int run_references(const command_options& options, std::ostream& out, std::ostream& err) {
  const std::string& force_path = options.files[0];
  const std::string& response_path = options.files[1];
  const std::vector<command_options::channel_ref> responses = responses_of(options);
  std::size_t written = 0, warned = 0, failed = 0;
  try {
    std::vector<whole_channel> forces;
    for (const command_options::channel_ref& ref : options.force_channels) {
      forces.push_back(read_whole_channel(force_path, choice_of(options, ref, true)));
      // Every force is checked against the first, so all share one rate and length and one segment
      // plan serves them all.
      check_same_rate(forces.back().summary, forces[0].summary);
      check_same_length(forces.back().summary, forces[0].summary);
    }
    const double fs = forces[0].summary.base.sample_rate_hz;
    const std::size_t samples = forces[0].samples.size();
    const segment_plan plan =
        plan_segments(samples, {options.segment.value_or(0), options.overlap_percent});
    // A record shorter than one segment gives no averages; this input error ends the whole run.
    if (plan.count == 0)
      throw input_error(force_path + ": " + std::to_string(samples) + " samples, fewer than one segment of " +
                        std::to_string(plan.length) + " (--segment)");
    const segment_windows windows = make_windows(plan.length, fs, options.windows);
    std::vector<std::span<const double>> force_spans;
    for (const whole_channel& f : forces) force_spans.emplace_back(f.samples);
    const std::size_t m = forces.size();

    const std::vector<std::string> response_folders =
        channel_folders(responses, header_of(response_path, options.response_columns()));
    const std::vector<std::string> force_folders =
        channel_folders(options.force_channels, header_of(force_path, options.force_columns()));
    for (std::size_t r_index = 0; r_index < responses.size(); ++r_index) {
      const command_options::channel_ref& response_ref = responses[r_index];
      const std::string& response_name = response_folders[r_index];
      try {
        const whole_channel x = read_whole_channel(response_path, choice_of(options, response_ref, false));
        check_same_rate(x.summary, forces[0].summary);
        // The response must match the first force; input errors here are caught per response, so
        // the other responses still run.
        check_same_length(forces[0].summary, x.summary);
        reference_densities d =
            average_references(force_spans, x.samples, plan, windows, options.detrend, fs);
        // The response is converted to the requested form before estimation; per_line is m because
        // gfx holds one cross density per force on each line.
        convert_to_form(d.frequency_hz, options.response_derivative, d.gxx, d.gfx, m);
        const reference_estimates e = estimate_references(d);
        std::vector<std::string> warnings;
        for (const line_band& band : e.ill_conditioned) {
          warnings.push_back("response " + response_name + ": the forces are correlated from " + band_text(d, band) +
                             " (Gff singular or its condition number above 1e6): H and the coherence are nan there");
        }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (std::size_t i = 0; i < m; ++i) {
          const std::string& force_name = force_folders[i];
          // Each pair's folder under output_dir is "RESPONSE-FORCE", such as "acc1-hammer".
          const std::string dir = in_folder(options.output_dir, response_name + "-" + force_name);
          analysis r;
          r.pairs.push_back({.force = forces[i].summary, .response = x.summary, .segments = plan.count,
                             .unused = plan.unused});
          r.sample_rate_hz = fs;
          r.plan = plan;
          r.windows = windows;
          r.spectra.sample_rate_hz = fs;
          r.spectra.length = plan.length;
          r.spectra.averages = d.averages;
          r.spectra.frequency_hz = d.frequency_hz;
          const std::size_t lines = d.lines();
          r.spectra.gff.resize(lines);
          r.spectra.gxx = d.gxx;
          r.spectra.gfx.resize(lines);
          r.h.h1.resize(lines);
          // Only H1 comes from the multi-reference estimate; H2 and Hv are filled with NaN.
          r.h.h2.assign(lines, {nan, nan});
          r.h.hv.assign(lines, {nan, nan});
          // Every force pair of this response is given the same coherence from e.
          r.h.coherence = e.coherence;
          for (std::size_t k = 0; k < lines; ++k) {
            // gff holds an m by m matrix per line, so force i's auto density at line k is at (k*m
            // + i)*m + i; gfx and h hold m values per line, at k*m + i.
            r.spectra.gff[k] = d.gff[(k * m + i) * m + i].real();
            r.spectra.gfx[k] = d.gfx[k * m + i];
            r.h.h1[k] = e.h[k * m + i];
          }
          r.peak = find_h1_peak(r.spectra, r.h, lines, windows.exp_decay_per_s);
          // Every pair of a response carries the same ill-conditioning warnings, which are printed
          // to err once, after all its pairs.
          r.warnings = warnings;
          analysis_request request = analysis_request_for(options);
          request.files = {force_path, response_path};
          info_lines info = info_for(r, request);
          info.emplace_back("references", std::to_string(m));
          info.emplace_back("force_channel", force_name);
          info.emplace_back("response_channel", response_name);
          std::error_code ec;
          std::filesystem::create_directories(dir, ec);
          // output_error is not caught per response, so a folder that cannot be made ends the
          // whole run.
          if (ec) throw output_error(dir + ": cannot make the output folder: " + ec.message());
          write_results(dir, {.spectra = &r.spectra, .h = &r.h, .hits = nullptr, .info = info});
          out << "Response " << response_name << ", force " << force_name << " (" << m << " references)\n"
              << report_text(r, request) << "Results: " << in_folder(dir, "frf.csv") << ", "
              << in_folder(dir, "frf.info") << "\n\n";
        }
        for (const std::string& w : warnings) err << kPrefix << "warning: " << w << "\n";
        ++written;
        // A response counts as warned once, however many bands are ill-conditioned.
        warned += warnings.empty() ? 0 : 1;
      } catch (const input_error& e) {
        err << kPrefix << e.what() << "\n";
        ++failed;
      }
    }
  } catch (const input_error& e) {
    err << kPrefix << e.what() << "\n";
    return kStatusNoResults;
  } catch (const output_error& e) {
    err << kPrefix << e.what() << "\n";
    return kStatusNoResults;
  } catch (const std::bad_alloc&) {
    err << kPrefix << "not enough memory for this run\n";
    return kStatusNoResults;
  }
  out << std::flush;
  return combined_status(written, warned, failed);
}

}  // namespace qv::frf_app
