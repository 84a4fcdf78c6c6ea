// A file of a cross-spectral stage that cannot be opened (missing, or a folder
// in its place), one table for the three stages: the error names the file and
// the reason on standard error, the run is marked failed, nothing beyond the
// stage's announcement goes to standard output, no slot stays open, and no
// output holds text it should not: the outputs the stage made before the
// failure hold their lines, the others are empty or never made. (The files of
// a pass are tabled in the pass-file and driver tests.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cross/cross_g.h"
#include "cross/cross_s.h"
#include "cross/h_functions.h"
#include "test_support.h"

using namespace qv_test;

namespace {

struct cross_stage {
  const char* name;
  std::map<std::string, std::string> sources;  // the files the stage reads
  std::vector<std::string> outputs;
  std::function<void(qv::workspace&, qv::console&)> run;  // with the counts an earlier stage leaves
  std::string announced;
};

std::map<std::string, std::string> all_of(const std::vector<std::string>& names, const std::string& text) {
  std::map<std::string, std::string> files;
  for (const auto& name : names) files[name] = text;
  return files;
}

// Built on first use: the file lists of test support are ready only then.
const cross_stage& cross_s_stage() {
  static const cross_stage stage = {
      "cross_s",
      {{"fft_1.out", "0 0 0\n1 1 2\n"}, {"fft_2.out", "0 0 0\n1 3 4\n"}},
      kTwoSided,
      [](qv::workspace& ws, qv::console& con) { qv::cross_s(ws, con); },
      "\n\n cross_s \n"};
  return stage;
}

const cross_stage& cross_g_stage() {
  static const cross_stage stage = {
      "cross_g", all_of(kTwoSided, "0 0 0\n1 1 1\n"), kOneSided,
      [](qv::workspace& ws, qv::console& con) {
        ws.limit = 2;
        qv::cross_g(ws, con);
      },
      "\n cross_g \n\n limit2 = 1 "};
  return stage;
}

const cross_stage& h_functions_stage() {
  static const cross_stage stage = {
      "h_functions", all_of(kOneSided, "0 0 0\n1 1 0\n"), kResults,
      [](qv::workspace& ws, qv::console& con) {
        ws.limit2 = 2;
        qv::h_functions(ws, con);
      },
      "\n h_functions \n limit2 = 2 "};
  return stage;
}

}  // namespace

TEST(OpenFailures, CrossStageFileThatCannotBeOpenedEndsTheRun) {
  struct open_case {
    const cross_stage* stage;
    const char* name;
    bool make_folder;  // else the file is missing
    const char* reason;
    std::map<std::string, std::string> made;  // outputs written whole before the failure
    bool later_outputs_made;                  // the outputs after the failure are opened (and empty)
  };
  const open_case cases[] = {
      {&cross_s_stage(), "fft_1.out", false, "No such file or directory", {}, true},
      {&cross_s_stage(), "fft_2.out", false, "No such file or directory", {}, true},
      {&cross_s_stage(), "fft_2.out", true, "Is a directory", {}, true},
      {&cross_s_stage(), "complex_spectrum_saa.out", true, "Is a directory", {}, true},
      // cross_g converts one file at a time: a failure ends the conversions.
      {&cross_g_stage(), "complex_spectrum_sbb.out", false, "No such file or directory", {}, false},
      {&cross_g_stage(), "complex_spectrum_sab.out", true, "Is a directory", {}, false},
      {&cross_g_stage(), "complex_spectrum_gba.out", true, "Is a directory",
       {{"complex_spectrum_gab.out", row("0", "0", "0")}}, false},
      {&h_functions_stage(), "complex_spectrum_gbb.out", false, "No such file or directory", {}, true},
      {&h_functions_stage(), "complex_spectrum_gab.out", true, "Is a directory", {}, true},
      {&h_functions_stage(), "H2_mp.out", true, "Is a directory", {}, true},
  };
  for (const open_case& c : cases) {
    SCOPED_TRACE(std::string(c.stage->name) + ", " + c.name + (c.make_folder ? " a folder" : " missing"));
    temp_dir dir;
    for (const auto& [name, text] : c.stage->sources) write_file(dir / name, text);
    std::remove((dir / c.name).c_str());
    if (c.make_folder) {
      ASSERT_EQ(mkdir((dir / c.name).c_str(), 0755), 0);
    }
    {
      cwd_guard cwd(dir.path());
      stage_env env;
      c.stage->run(env.ws, env.con);
      EXPECT_TRUE(env.ws.failed);
      EXPECT_TRUE(all_slots_closed(env.ws));
      EXPECT_EQ(env.transcript, c.stage->announced);
      EXPECT_EQ(env.errors, std::string("\n Error: cannot open file ") + c.name + ": " + c.reason + " \n");
    }
    for (const std::string& name : c.stage->outputs) {
      if (name == c.name) continue;
      if (c.made.count(name)) {
        EXPECT_EQ(read_file(dir / name), c.made.at(name)) << name;
      } else if (c.later_outputs_made) {
        EXPECT_EQ(read_file(dir / name), "") << name;
      } else {
        EXPECT_FALSE(file_exists(dir / name)) << name;
      }
    }
  }
}
