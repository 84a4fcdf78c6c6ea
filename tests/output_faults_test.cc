// Every disk effect of a run's outputs made to fail in turn, through the fault
// disk in place of the system's: outputs that replace files of an earlier run
// (create beside, rename over) and outputs reached through links (opened,
// fcntl, emptied in place). A failed create or rename falls back to emptying
// the file in place and the run completes as usual; any other failure is
// reported once by the file's name and reason and ends the run, the outputs
// of the stages before it hold this run's text, those after it the earlier
// run's, and no temporary file remains.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "fault_disk.h"
#include "test_support.h"

using namespace qv_test;

namespace {

// Eight samples, 1 ms apart, for the force and the response.
void write_histories(const std::string& dir) {
  write_file(dir + "/force.txt", "0.000 1\n0.001 0\n0.002 -1\n0.003 0\n0.004 1\n0.005 0\n0.006 -1\n0.007 0\n");
  write_file(dir + "/response.txt", "0.000 0\n0.001 2\n0.002 0\n0.003 -2\n0.004 0\n0.005 2\n0.006 0\n0.007 -3\n");
}

// The stage that writes an output: the outputs of one stage are open together.
int stage_of(const std::string& name) {
  const std::vector<std::vector<std::string>> stages = {
      {kPassFiles.begin(), kPassFiles.begin() + 3}, {kPassFiles.begin() + 3, kPassFiles.end()}, kTwoSided,
      kOneSided, kResults};
  for (size_t k = 0; k < stages.size(); ++k) {
    if (std::find(stages[k].begin(), stages[k].end(), name) != stages[k].end()) return int(k);
  }
  return -1;
}

std::string earlier_text(const std::string& name) { return "an earlier run's " + name + "\n"; }

// A folder with the inputs and an earlier run's outputs: regular files, or
// links to files in a folder beside it.
struct run_folder {
  temp_dir dir;
  std::string work = dir / "work", targets = dir / "targets";
  explicit run_folder(bool linked) {
    std::filesystem::create_directory(work);
    std::filesystem::create_directory(targets);
    write_histories(work);
    for (const std::string& name : all_output_files()) {
      if (linked) {
        write_file(targets + "/" + name, earlier_text(name));
        std::filesystem::create_symlink(targets + "/" + name, work + "/" + name);
      } else {
        write_file(work + "/" + name, earlier_text(name));
      }
    }
  }
  // Names in the run's folder that are not inputs, outputs or links' targets.
  std::vector<std::string> strays() const {
    std::vector<std::string> found;
    for (const std::string& folder : {work, targets}) {
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "force.txt" && name != "response.txt" && stage_of(name) < 0) found.push_back(name);
      }
    }
    return found;
  }
};

struct outcome {
  int status;
  std::string errors;
  std::map<std::string, std::string> outputs;
};

outcome run_with(run_folder& folder, qv::common::disk& disk) {
  cwd_guard cwd(folder.work);
  stage_env env("2 1 force.txt response.txt\n");
  env.ws.disk = &disk;
  outcome o;
  o.status = qv::run_program(env.ws, env.con);
  o.errors = env.errors;
  for (const std::string& name : all_output_files()) o.outputs[name] = read_file(folder.work + "/" + name);
  for (int n = 1; n <= qv::kSlots; ++n) EXPECT_FALSE(env.ws.slot(n).is_open()) << n;
  return o;
}

}  // namespace

TEST(OutputFaults, EachFailingDiskEffectIsReportedOrRecoveredAndNeverMixesRuns) {
  std::vector<disk_op> failed_ops;
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "outputs through links" : "outputs replacing regular files");
    fault_disk counting;
    run_folder clean_folder(linked);
    const outcome clean = run_with(clean_folder, counting);
    ASSERT_EQ(clean.status, 0) << clean.errors;
    ASSERT_EQ(clean.errors, "");
    const int effects = counting.total_calls();
    ASSERT_GT(effects, 19 * 3);

    for (int n = 1; n <= effects; ++n) {
      SCOPED_TRACE("disk effect " + std::to_string(n));
      run_folder folder(linked);
      fault_disk d;
      d.fail_call(n, EIO);
      const outcome o = run_with(folder, d);
      ASSERT_NE(d.failed(), disk_op::count);
      const disk_op op = d.failed();
      SCOPED_TRACE(op_name(op));
      failed_ops.push_back(op);
      EXPECT_TRUE(folder.strays().empty()) << folder.strays().front();
      if (op == disk_op::create_new || op == disk_op::rename) {
        // The file is emptied in place instead, and the run goes on.
        EXPECT_EQ(o.status, 0) << o.errors;
        EXPECT_EQ(o.errors, "");
        EXPECT_EQ(o.outputs, clean.outputs);
        continue;
      }
      EXPECT_EQ(o.status, 1);
      const bool opening = op == disk_op::open || op == disk_op::set_flags || op == disk_op::truncate;
      const std::string start = std::string("\n Error: cannot ") + (opening ? "open" : "write") + " file ";
      const std::string end = ": Input/output error \n";
      ASSERT_TRUE(o.errors.starts_with(start) && o.errors.ends_with(end)) << o.errors;
      const std::string name = o.errors.substr(start.size(), o.errors.size() - start.size() - end.size());
      const int failed_stage = stage_of(name);
      ASSERT_GE(failed_stage, 0) << name;
      if (opening) {
        EXPECT_EQ(o.outputs.at(name), earlier_text(name));  // not emptied
      }
      for (const auto& [output, text] : o.outputs) {
        if (stage_of(output) < failed_stage) {
          EXPECT_EQ(text, clean.outputs.at(output)) << output;
        } else if (stage_of(output) > failed_stage) {
          EXPECT_EQ(text, earlier_text(output)) << output;
        }
      }
    }
  }
  for (const disk_op op : {disk_op::create_new, disk_op::rename, disk_op::open, disk_op::set_flags,
                           disk_op::truncate, disk_op::write, disk_op::close}) {
    EXPECT_NE(std::find(failed_ops.begin(), failed_ops.end(), op), failed_ops.end()) << op_name(op);
  }
}
