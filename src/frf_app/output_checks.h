// Before a run reads or computes anything: no output may be an input or
// another output of the run, compared by file identity (the same file under
// two names, through a link, or by names a disk that ignores case takes as
// one), and the output folder is locked against a second run.
//
//   std::vector<run_file> files = {{"f.txt", "an input"}, {"out/frf.csv", "a result file"}, ...};
//   if (const std::string clash = find_output_clash(files); !clash.empty()) { usage error }
//
//   run_folder_lock lock("out");   // throws frf::output_error naming the folder
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qv::common {
class folder_lock;
}

namespace qv::frf_app {

struct run_file {
  std::string path;
  std::string what;  // for the message: "an input file", "the UFF file", ...
  bool output = false;
};

// The first output that is an input or another output, as a message naming
// both; "" when there is none. Touches no file.
std::string find_output_clash(const std::vector<run_file>& files);

// Whether two folders (existing or not) would be one: the same folder, or
// names one folder holds that differ only in letter case.
bool same_folder(const std::string& a, const std::string& b);

// The lock on an output folder (which must exist) for the length of a run:
// a folder another run holds, or one that cannot be locked, is refused with
// output_error naming it; on a file system without locks the run goes on
// and warning() says so.
class run_folder_lock {
 public:
  explicit run_folder_lock(const std::string& folder);
  ~run_folder_lock();
  run_folder_lock(const run_folder_lock&) = delete;
  run_folder_lock& operator=(const run_folder_lock&) = delete;
  const std::string& warning() const { return warning_; }

 private:
  std::unique_ptr<common::folder_lock> lock_;
  std::string warning_;
};

}  // namespace qv::frf_app
