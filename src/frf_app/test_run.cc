// The points of a roving-hammer test, run several at a time on worker threads,
// reported in point order as they finish (test_run.h).
#include "frf_app/test_run.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "common/replace_file.h"
#include "frf/result_files.h"
#include "frf_app/output_checks.h"
#include "frf_app/point_run.h"

namespace qv::frf_app {

using namespace qv::frf;

namespace {

// --uff FILE, else DIR/frf.uff.
std::string uff_path_for(const command_options& options) {
  // An explicit --uff path wins; otherwise the test's single UFF file goes into the output folder.
  if (!options.uff_path.empty()) return options.uff_path;
  return in_folder(options.output_dir, "frf.uff");
}

// All errors about the points file share this form, "path: line N: reason", with lines counted
// from 1.
std::string line_error(const std::string& path, std::size_t line, const std::string& reason) {
  return path + ": line " + std::to_string(line) + ": " + reason;
}

// Cores this process may run on.
unsigned available_cores() {
  cpu_set_t set;
  // The affinity mask can allow fewer cores than the machine has (taskset, a container limit); at
  // least 1 is returned either way.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

// The next line of in into text, taking at most one byte beyond the table
// reader's longest line: a file without line ends (/dev/zero) is not read whole.
bool read_line(std::istream& in, std::string& text) {
  text.clear();
  std::istreambuf_iterator<char> it(in), end;
  if (it == end) {
    // Reading through istreambuf_iterator leaves the stream's state unset, so the end of the file
    // is marked here by hand.
    in.setstate(std::ios::eofbit);
    return false;
  }
  for (; it != end && *it != '\n'; ++it) {
    // Stops once the text holds kBufferBytes + 1 bytes and returns true anyway, so the caller sees
    // the oversize line and refuses it.
    if (text.size() > table_reader::kBufferBytes) return true;
    text += *it;
  }
  // Steps past the '\n'; a last line without one is still returned whole.
  if (it != end) ++it;
  return true;
}

}  // namespace

std::vector<point_line> read_points(const std::string& path, bool trigger) {
  std::ifstream in(path);
  if (!in) throw input_error(path + ": cannot be opened");
  const std::size_t slash = path.rfind('/');
  // The folder of the points file, with its slash, is put before each relative file name:
  // "tests/points.txt" naming "f.txt" gives "tests/f.txt". A bare name leaves the file names
  // relative to the current folder.
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::vector<point_line> points;
  std::set<std::string> names;
  std::string text;
  for (std::size_t line = 1; read_line(in, text); ++line) {
    if (text.size() > table_reader::kBufferBytes) {
      throw input_error(line_error(path, line, "longer than " + std::to_string(table_reader::kBufferBytes) +
                                                   " bytes (not a text file of points?)"));
    }
    // A byte-order mark, as some editors put at a file's start, is no part of the first name.
    if (line == 1 && text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    // Lines ending in CR LF lose the CR, so the last field carries no '\r'.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::istringstream fields(text);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    // Blank lines, and lines whose first field begins with '#', are skipped; a field read with >>
    // is never empty, so f[0][0] exists.
    if (f.empty() || f[0][0] == '#') continue;
    point_line point{.name = f[0], .response = {}, .files = {}, .line = line};
    // The name becomes a folder below the output folder, so names that would climb out of it or
    // nest are refused.
    if (point.name == "." || point.name == ".." || point.name.find('/') != std::string::npos) {
      throw input_error(line_error(path, line, "the point name \"" + point.name + "\" is not a folder name"));
    }
    // Names that differ only in letter case pass here; find_output_clash in run_test catches them,
    // because it compares places in lower case.
    if (!names.insert(point.name).second) {
      throw input_error(line_error(path, line, "the point " + point.name + " is listed twice"));
    }
    if (f.size() < 2) throw input_error(line_error(path, line, "the point " + point.name + " has no DOF and no files"));
    try {
      point.response = parse_dof(f[1]);
    } catch (const std::invalid_argument& e) {
      throw input_error(line_error(path, line, e.what()));
    }
    // Absolute file names are kept as given.
    for (std::size_t i = 2; i < f.size(); ++i) point.files.push_back(f[i][0] == '/' ? f[i] : folder + f[i]);
    // Checked before the pair rule so that --trigger gets its own message: 4 files fail here, not
    // below.
    if (trigger && point.files.size() != 2) {
      throw input_error(line_error(path, line, "with --trigger a point has one FORCE RESPONSE pair of recordings, not " +
                                                   std::to_string(point.files.size()) + " files"));
    }
    // No files, or an odd count such as 3, cannot be split into FORCE RESPONSE pairs.
    if (point.files.empty() || point.files.size() % 2 != 0) {
      throw input_error(line_error(path, line, "the point " + point.name + " has " +
                                                   std::to_string(point.files.size()) +
                                                   " files: give them in FORCE RESPONSE pairs"));
    }
    points.push_back(std::move(point));
  }
  // bad() separates a read error from the normal end of the file.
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

  // Before any point is computed: no two points write one folder, no output
  // is an input; then the test's folder is locked and the UFF file begun, so
  // that a test that could not write them stops before its first point.
  const std::string uff_path = uff_path_for(options);
  std::vector<run_file> files = {{options.points_path, "the points file"}, {uff_path, "the UFF file", true}};
  for (const point_line& p : points) {
    command_options point = options;
    point.files = p.files;
    point.output_dir = in_folder(options.output_dir, p.name);
    // Clearing it keeps add_point_files from listing a UFF file per point; the test's one UFF file
    // is already in the list.
    point.uff_path.clear();
    std::vector<run_file> of_point;
    add_point_files(point, of_point);
    for (run_file& f : of_point) {
      // Each point's outputs carry its name and line in the points file, so a clash message leads
      // to that line.
      if (f.output) f.what += " of the point " + p.name + " (line " + std::to_string(p.line) + ")";
      files.push_back(std::move(f));
    }
  }
  if (const std::string clash = find_output_clash(files); !clash.empty()) {
    err << kPrefix << clash << "\n";
    return kStatusUsage;
  }
  // Held until run_test returns, so the folder stays locked while the workers write into it.
  std::unique_ptr<run_folder_lock> lock;
  std::unique_ptr<common::replacement> uff_file;
  try {
    std::error_code ec;
    std::filesystem::create_directories(options.output_dir, ec);
    if (ec) throw output_error(options.output_dir + ": cannot make the output folder: " + ec.message());
    lock = std::make_unique<run_folder_lock>(options.output_dir);
    if (!lock->warning().empty()) err << kPrefix << "warning: " << lock->warning() << "\n";
    common::remove_stale_temps(options.output_dir);
    // Opened before any point is computed, so a UFF path that cannot be written stops the test
    // early; its text is appended and committed only after every point.
    uff_file = std::make_unique<common::replacement>(uff_path);
  } catch (const output_error& e) {
    err << kPrefix << e.what() << "\n";
    return kStatusNoResults;
  } catch (const common::file_error& e) {
    err << kPrefix << e.what() << "\n";
    return kStatusNoResults;
  }

  // Workers take the next point; the main thread reports them in order.
  std::vector<std::optional<point_outcome>> outcomes(points.size());
  std::mutex mutex;
  std::condition_variable done;
  // Each index is handed out to exactly one worker, whatever the number of threads.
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
      // Only the main thread waits on this condition, so waking one waiter is enough.
      done.notify_one();
    }
  };
  // The thread count is the requested jobs, or the available cores, but never more than the number
  // of points: 8 cores and 3 points give 3 threads.
  const unsigned jobs = std::min<std::size_t>(options.jobs ? options.jobs : available_cores(), points.size());
  std::vector<std::thread> workers;
  std::string no_thread;
  for (unsigned j = 0; j < jobs; ++j) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error& e) {
      // Threads that did start keep taking indices until none are left, so every point is still
      // run.
      no_thread = e.code().message();  // the points go on the workers that did start
      break;
    }
  }
  // With no worker running, waiting below would never end.
  if (workers.empty()) {
    err << kPrefix << "cannot start a thread for the points: " << no_thread << "\n";
    return kStatusNoResults;
  }

  std::size_t written = 0, warned = 0;
  std::string failed;
  std::string uff;
  std::size_t zeroed = 0;
  long uff_id = 1;
  std::string uff_error;
  // Points are reported strictly in file order; a later point that finished first waits in its
  // slot until its turn.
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
      // The UFF description gets this point's response DOF; uff_id carries on across points, so
      // dataset numbers do not repeat.
      command_options point = options;
      point.response_dof = points[i].response;
      try {
        zeroed += append_uff_point(uff, uff_point_for(*outcome.result, point, points[i].name), outcome.result->h,
                                   options.uff_all, uff_id);
      } catch (const std::invalid_argument& e) {
        // A point whose UFF data is refused still counts as written; only the message of the last
        // refusal is kept, and it stops the UFF file from being written.
        uff_error = uff_path_for(options) + ": " + e.what();
      }
    } else {
      out << "Point " << points[i].name << " failed (see the message)\n";
      failed += (failed.empty() ? "" : ", ") + points[i].name;
    }
    out << "\n" << std::flush;
  }
  // Every outcome has been taken by now, so each worker has left its loop or is about to.
  for (std::thread& w : workers) w.join();

  bool uff_written = false;
  // The UFF file is written only when at least one point succeeded and every append was accepted.
  if (written > 0 && uff_error.empty()) {
    try {
      uff_file->append(uff);
      uff_file->commit();
      uff_written = true;
    } catch (const common::file_error& e) {
      uff_error = e.what();
    }
  }
  out << "Points: " << written << " of " << points.size() << " written";
  if (!failed.empty()) out << "; failed: " << failed;
  out << "\n";
  if (uff_written) {
    // Dataset ids start at 1, so uff_id - 1 is the number written.
    out << "UFF58: " << uff_path << " (" << uff_id - 1 << " datasets, " << written << " points)\n";
    if (zeroed > 0) {
      out << "Note: " << zeroed << " values that are nan in frf.csv are written 0 in the UFF file (it has no NaN)\n";
    }
  }
  out << std::flush;
  if (!uff_error.empty()) err << kPrefix << uff_error << "\n";
  // The stream fails, for one, when the reader of a pipe has closed it.
  if (!out) {
    // Every point and the UFF file are written; only the report was lost (| head).
    err << kPrefix << "cannot write the report to standard output\n";
    return kStatusNoResults;
  }
  // Points written, then the UFF file failed: a data problem named above.
  const bool test_warned = !uff_error.empty() || !lock->warning().empty();
  // UFF and lock problems count as one more warning, and any failed points as one failure: 5
  // written with one failed gives 2, and none written gives 1.
  return combined_status(written, warned + (test_warned ? 1 : 0), failed.empty() ? 0 : 1);
}

}  // namespace qv::frf_app
