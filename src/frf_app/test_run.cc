// The points of a roving-hammer test, run several at a time on worker threads,
// reported in point order as they finish (test_run.h).
#include "frf_app/test_run.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "frf/result_files.h"
#include "frf_app/point_run.h"

namespace qv::frf_app {

using namespace qv::frf;

namespace {

const std::string kPrefix = std::string(kProgramName) + ": ";

// --uff FILE, else DIR/frf.uff.
std::string uff_path_for(const command_options& options) {
  if (!options.uff_path.empty()) return options.uff_path;
  return in_folder(options.output_dir, "frf.uff");
}

std::string line_error(const std::string& path, std::size_t line, const std::string& reason) {
  return path + ": line " + std::to_string(line) + ": " + reason;
}

// Cores this process may run on.
unsigned available_cores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::vector<point_line> read_points(const std::string& path, bool trigger) {
  std::ifstream in(path);
  if (!in) throw input_error(path + ": cannot be opened");
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::vector<point_line> points;
  std::set<std::string> names;
  std::string text;
  for (std::size_t line = 1; std::getline(in, text); ++line) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::istringstream fields(text);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    if (f.empty() || f[0][0] == '#') continue;
    point_line point{.name = f[0], .response = {}, .files = {}, .line = line};
    if (point.name == "." || point.name == ".." || point.name.find('/') != std::string::npos) {
      throw input_error(line_error(path, line, "the point name \"" + point.name + "\" is not a folder name"));
    }
    if (!names.insert(point.name).second) {
      throw input_error(line_error(path, line, "the point " + point.name + " is listed twice"));
    }
    if (f.size() < 2) throw input_error(line_error(path, line, "the point " + point.name + " has no DOF and no files"));
    try {
      point.response = parse_dof(f[1]);
    } catch (const std::invalid_argument& e) {
      throw input_error(line_error(path, line, e.what()));
    }
    for (std::size_t i = 2; i < f.size(); ++i) point.files.push_back(f[i][0] == '/' ? f[i] : folder + f[i]);
    if (trigger && point.files.size() != 2) {
      throw input_error(line_error(path, line, "with --trigger a point has one FORCE RESPONSE pair of recordings, not " +
                                                   std::to_string(point.files.size()) + " files"));
    }
    if (point.files.empty() || point.files.size() % 2 != 0) {
      throw input_error(line_error(path, line, "the point " + point.name + " has " +
                                                   std::to_string(point.files.size()) +
                                                   " files: give them in FORCE RESPONSE pairs"));
    }
    points.push_back(std::move(point));
  }
  if (in.bad()) throw input_error(path + ": cannot be read");
  if (points.empty()) throw input_error(path + ": no points in the file");
  return points;
}

int run_test(const command_options& options, std::ostream& out, std::ostream& err) {
  std::vector<point_line> points;
  try {
    points = read_points(options.points_path, options.trigger.has_value());
  } catch (const input_error& e) {
    err << kPrefix << e.what() << "\n";
    return kStatusNoResults;
  }

  // Workers take the next point; the main thread reports them in order.
  std::vector<std::optional<point_outcome>> outcomes(points.size());
  std::mutex mutex;
  std::condition_variable done;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < points.size();) {
      command_options point = options;
      point.files = points[i].files;
      point.response_dof = points[i].response;
      point.output_dir = in_folder(options.output_dir, points[i].name);
      point.uff_path.clear();  // one UFF file for the whole test, written below
      point_outcome outcome = run_point(point, points[i].name);
      std::lock_guard lock(mutex);
      outcomes[i] = std::move(outcome);
      done.notify_one();
    }
  };
  const unsigned jobs = std::min<std::size_t>(options.jobs ? options.jobs : available_cores(), points.size());
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) workers.emplace_back(work);

  std::size_t written = 0, warned = 0;
  std::string failed;
  std::string uff;
  std::size_t zeroed = 0;
  long uff_id = 1;
  std::string uff_error;
  for (std::size_t i = 0; i < points.size(); ++i) {
    point_outcome outcome;
    {
      std::unique_lock lock(mutex);
      done.wait(lock, [&] { return outcomes[i].has_value(); });
      outcome = std::move(*outcomes[i]);
      outcomes[i].reset();
    }
    out << "Point " << points[i].name << " (" << format_dof(points[i].response) << ")\n" << outcome.report;
    err << outcome.messages;
    if (outcome.result) {
      ++written;
      warned += outcome.status == kStatusWarning ? 1 : 0;
      command_options point = options;
      point.response_dof = points[i].response;
      try {
        zeroed += append_uff_point(uff, uff_point_for(*outcome.result, point, points[i].name), outcome.result->h,
                                   options.uff_all, uff_id);
      } catch (const std::invalid_argument& e) {
        uff_error = uff_path_for(options) + ": " + e.what();
      }
    } else {
      out << "Point " << points[i].name << " failed (see the message)\n";
      failed += (failed.empty() ? "" : ", ") + points[i].name;
    }
    out << "\n" << std::flush;
  }
  for (std::thread& w : workers) w.join();

  const std::string uff_path = uff_path_for(options);
  bool uff_written = false;
  if (written > 0 && uff_error.empty()) {
    try {
      write_text_file(uff_path, uff);
      uff_written = true;
    } catch (const output_error& e) {
      uff_error = e.what();
    }
  }
  out << "Points: " << written << " of " << points.size() << " written";
  if (!failed.empty()) out << "; failed: " << failed;
  out << "\n";
  if (uff_written) {
    out << "UFF58: " << uff_path << " (" << uff_id - 1 << " datasets, " << written << " points)\n";
    if (zeroed > 0) {
      out << "Note: " << zeroed << " values that are nan in frf.csv are written 0 in the UFF file (it has no NaN)\n";
    }
  }
  out << std::flush;
  if (!uff_error.empty()) {
    err << kPrefix << uff_error << "\n";
    return kStatusNoResults;
  }
  if (written == 0) return kStatusNoResults;
  return failed.empty() && warned == 0 ? kStatusClean : kStatusWarning;
}

}  // namespace qv::frf_app
