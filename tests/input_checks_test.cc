// Inputs as a user meets them with the whole program: data that cannot be
// right (times that go back, inputs of different lengths) is reported on
// standard error and ends in status 2 with the results written, and an input
// that is a pipe (a shell's process substitution) gives the run of the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "shell_command.h"
#include "test_support.h"

using namespace qv_test;

namespace {

// `records` lines "time force response" at 1 ms: a logger's three columns.
std::string three_columns(int records) {
  std::string text;
  char line[80];
  for (int k = 0; k < records; ++k) {
    std::snprintf(line, sizeof line, "%.3f\t%d\t%d\n", k * 0.001, 100 + k % 7, -100 - k % 5);
    text += line;
  }
  return text;
}

// The times of `history_text(records, 0.001, ...)` with record `at` (from 0)
// set to `time`.
std::string with_time(int records, int at, const char* time, unsigned start) {
  std::string text;
  const auto amplitude = noise(start);
  char line[80];
  for (int k = 0; k < records; ++k) {
    if (k == at) std::snprintf(line, sizeof line, "%s %.9g\n", time, amplitude(k));
    else std::snprintf(line, sizeof line, "%.9g %.9g\n", k * 0.001, amplitude(k));
    text += line;
  }
  return text;
}

// `records` records every `dt` seconds with the times written to milliseconds:
// below 1 ms a time repeats.
std::string millisecond_times(int records, double dt, unsigned start) {
  std::string text;
  const auto amplitude = noise(start);
  char line[80];
  for (int k = 0; k < records; ++k) {
    std::snprintf(line, sizeof line, "%.3f %.9g\n", k * dt, amplitude(k));
    text += line;
  }
  return text;
}

// " File: NAME opened." with every input name made the same, so that runs on
// differently named inputs compare.
std::string without_input_names(std::string text, const std::string& force, const std::string& response) {
  for (const std::string& name : {force, response}) {
    const std::string line = " File: " + name + " opened.";
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at)) {
      text.replace(at, line.size(), " File: INPUT opened.");
    }
  }
  return text;
}

}  // namespace

TEST(InputChecks, DataThatCannotBeRightIsReportedWithStatus2) {
  const std::string hint =
      ": each record must be a time and an amplitude, and a file with more than two columns cannot be read \n";
  const std::string response = history_text(1000, 0.001, noise(2));
  struct check_case {
    const char* name;
    std::string force, response;
    int status;
    std::string errors;
    size_t result_lines;  // of H1.out
  };
  const check_case cases[] = {
      // 3,000 numbers read as 1,500 records: (0, 100), (-100, 0.001), ...
      {"three_columns", three_columns(1000), three_columns(1000), 2,
       "\n Error: the times of force.txt go back at record 2 (-100 after 0)" + hint +
           "\n Error: the times of response.txt go back at record 2 (-100 after 0)" + hint,
       512},
      {"time_back_in_the_response", history_text(1000, 0.001, noise(1)), with_time(1000, 300, "0.2", 2), 2,
       "\n Error: the times of response.txt go back at record 301 (0.2 after 0.299)" + hint, 256},
      {"nan_time_in_the_force", with_time(1000, 10, "nan", 1), response, 2,
       "\n Error: the times of force.txt go back at record 11 (a time read as nan)" + hint, 256},
      // Past the 512 records used, a time that goes back is not looked at.
      {"time_back_after_the_used_records", with_time(1000, 700, "0.2", 1), response, 0, "", 256},
      // Times written with too few digits for the rate repeat: they pass.
      {"repeated_times", millisecond_times(1000, 0.0004, 1), millisecond_times(1000, 0.0004, 2), 0, "", 256},
      // The same time step, half the records: the cross stages end early.
      {"different_lengths", history_text(1024, 0.001, noise(1)), history_text(512, 0.001 * 1023 / 511, noise(2)),
       2,
       "\n Error: fft_2.out ended after 512 lines while fft_1.out has 1024: the inputs differ in length, and the "
       "spectra end with the shorter \n",
       256},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir / "force.txt", c.force);
    write_file(dir / "response.txt", c.response);
    const run_result r = run_quorvid(dir.path(), "2 1 force.txt response.txt\n");
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_TRUE(r.output.ends_with(kClosingSummary));
    EXPECT_EQ(r.output.find("Error"), std::string::npos);
    for (const auto& name : all_output_files()) EXPECT_TRUE(file_exists(dir / name)) << name;
    for (const auto& name : kResults) EXPECT_EQ(count_lines(dir / name), c.result_lines) << name;
  }
}

// Both inputs through bash's process substitution, one of them unpacked on
// the fly: every output and the console (but for the inputs' names) as with
// the files themselves.
TEST(InputChecks, InputsThatArePipesGiveTheRunOfTheFiles) {
  temp_dir files, pipes;
  for (const temp_dir* dir : {&files, &pipes}) {
    write_history(*dir / "force.txt", 1500, 0.001, noise(4));
    write_history(*dir / "response.txt", 1500, 0.001, noise(5));
  }
  const run_result from_files = run_quorvid(files.path(), "1 2 force.txt response.txt\n");
  ASSERT_EQ(from_files.status, 0) << from_files.errors;

  const shell_result from_pipes = run_shell(
      "cd " + quoted(pipes.path()) + " && gzip force.txt && exec bash -c " +
      quoted("run() { echo \"1 2 $1 $2\" > replies && echo \"$1 $2\" > names && " + quoted(QUORVID_BINARY) +
             " < replies; }; run <(gzip -dc force.txt.gz) <(cat response.txt)"));
  EXPECT_EQ(from_pipes.status, 0) << from_pipes.err;
  EXPECT_EQ(from_pipes.err, "");
  std::string force_name, response_name;
  {
    const std::string names = read_file(pipes / "names");
    const size_t blank = names.find(' ');
    ASSERT_NE(blank, std::string::npos) << names;
    force_name = names.substr(0, blank);
    response_name = names.substr(blank + 1, names.size() - blank - 2);
  }
  EXPECT_EQ(force_name.rfind("/dev/fd/", 0), 0u) << force_name;
  EXPECT_EQ(without_input_names(from_pipes.out, force_name, response_name),
            without_input_names(from_files.output, "force.txt", "response.txt"));
  for (const auto& name : all_output_files()) {
    EXPECT_EQ(read_file(pipes / name), read_file(files / name)) << name;
  }
}
