// What a run tells and leaves behind, as a batch script meets it: the exit
// status (0 clean, 2 finished with a data problem, 1 could not deliver its
// results), the errors on standard error, one run per folder, and output files
// that never mix the text of two runs, however the run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

using namespace qv_test;

namespace {

// `records` records at `dt`, broadband amplitudes from `start` on.
std::string history(int records, double dt, unsigned start) { return history_text(records, dt, noise(start)); }

const std::string kSummaryEnd = "\n Press any key to exit.";

std::map<std::string, std::string> outputs_of(const temp_dir& dir) {
  std::map<std::string, std::string> texts;
  for (const auto& name : all_output_files()) texts[name] = read_file(dir / name);
  return texts;
}

}  // namespace

// The exit status and the two streams, case by case. Data problems are
// reported on standard output where the run shows its progress and end in
// status 2; what keeps the run from delivering its results goes to standard
// error and ends in status 1, without the summary.
TEST(RunOutcome, StatusAndMessages) {
  const std::string force = history(64, 0.001, 1), response = history(64, 0.001, 2);
  struct outcome_case {
    const char* name;
    std::string force, response;
    std::string replies;
    run_options options;
    int status;
    std::string output_part;  // a part of standard output
    std::string errors;       // all of standard error
  };
  const outcome_case cases[] = {
      {"clean", force, response, "2 1 force.txt response.txt", {}, 0, kSummaryEnd, ""},
      {"header_line", "time force\n" + force, response, "2 1 force.txt response.txt", {}, 2, "\n fscanf error ",
       ""},
      {"empty_response", force, "", "2 1 force.txt response.txt", {}, 2, "\n  dt error ", ""},
      {"comma_separated", "0,1\n0.001,2\n0.002,3\n", response, "2 1 force.txt response.txt", {}, 2,
       "\n  dt error ", ""},
      {"different_sample_rates", force, history(64, 0.002, 2), "2 1 force.txt response.txt", {}, 2,
       "\n\n Frequency synch error. \n\n", ""},
      {"missing_response", force, response, "2 1 force.txt nosuch.txt", {}, 1,
       " Failed to open file: nosuch.txt \n", "\n Error: cannot open file nosuch.txt: No such file or directory \n"},
      {"replies_end_before_the_response", force, response, "2 1 force.txt\n", {}, 1,
       " Failed to open file:  \n",
       "\n Error: cannot open the second input file: standard input ended before its name was given \n"},
      {"standard_input_is_a_folder", force, response, "", {.stdin_path = "/", .stdout_path = ""}, 1,
       "\n Window? 1=rectangular 2=Hanning \n", "\n Error: cannot read standard input: Is a directory \n"},
      {"standard_output_is_full", force, response, "2 1 force.txt response.txt", {.stdin_path = "", .stdout_path = "/dev/full"}, 1,
       "", "\n Error: cannot write standard output: No space left on device \n"},
      {"file_size_limit", force, response, "2 1 force.txt response.txt", {.stdin_path = "", .stdout_path = "", .file_size_limit = 2000}, 1,
       " File: fft_full_1.out opened. \n", "\n Error: cannot write file fft_1.out: File too large \n"},
  };
  for (const outcome_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir / "force.txt", c.force);
    write_file(dir / "response.txt", c.response);
    const run_result r = run_quorvid(dir.path(), c.replies, c.options);
    EXPECT_EQ(r.status, c.status) << r.output << r.errors;
    EXPECT_NE(r.output.find(c.output_part), std::string::npos) << r.output;
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(r.output.find("Error"), std::string::npos) << "errors go to standard error";
    if (c.status != 1) {
      EXPECT_TRUE(r.output.ends_with(kSummaryEnd));
    } else if (c.options.stdout_path.empty()) {
      EXPECT_FALSE(r.output.ends_with(kSummaryEnd));
    }
    if (c.options.stdin_path == "/") {
      EXPECT_TRUE(r.output.ends_with(c.output_part)) << "nothing after the questions";
      for (const auto& name : all_output_files()) EXPECT_FALSE(file_exists(dir / name)) << name;
    }
  }
}

// A second run started in a folder where a run is still going ends at once
// with an error and touches no file there; the first run then finishes as if
// alone. The first run waits for its replies, which come through a pipe.
TEST(RunOutcome, OneRunAtATimeInAFolder) {
  temp_dir dir, pipes;
  ASSERT_EQ(mkfifo((pipes / "replies").c_str(), 0600), 0);
  write_file(dir / "force.txt", history(64, 0.001, 1));
  write_file(dir / "response.txt", history(64, 0.001, 2));
  write_file(dir / "H1.out", "an earlier run's result\n");
  started_run first = start_quorvid(dir.path(), "", {.stdin_path = pipes / "replies", .stdout_path = ""});
  const int replies = open((pipes / "replies").c_str(), O_WRONLY);  // waits for the first run's open
  ASSERT_GE(replies, 0);
  for (int tries = 0; tries < 6000 && read_file(*first.io / "console").find("Mean removal?") == std::string::npos;
       ++tries) {
    usleep(10000);
  }
  ASSERT_NE(read_file(*first.io / "console").find("Mean removal?"), std::string::npos) << "the first run asks";

  const run_result second = run_quorvid(dir.path(), "2 1 response.txt response.txt");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.output, "");
  EXPECT_NE(second.errors.find("Error: another quorvid run is writing its results in this folder (" + dir.path() +
                               ")"),
            std::string::npos)
      << second.errors;
  EXPECT_EQ(read_file(dir / "H1.out"), "an earlier run's result\n");
  EXPECT_FALSE(file_exists(dir / "fft_2.out"));

  const std::string answers = "2 1 force.txt response.txt\n";
  ASSERT_EQ(write(replies, answers.data(), answers.size()), ssize_t(answers.size()));
  close(replies);
  const run_result r = finish_quorvid(first);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(count_lines(dir / "H1.out"), 32u);

  // The lock ends with the run: the folder is free again.
  EXPECT_EQ(run_quorvid(dir.path(), "2 1 response.txt response.txt").status, 0);
}

// A complete run on one pair, then in the same folder a run on another pair
// that is killed outright at a few moments, or stopped by a file-size limit:
// every output is then either the earlier run's complete file (not yet opened)
// or a beginning of the new run's own text, never a mix of the two. (A kill
// between the removal of an old file and the creation of the new one leaves
// the name absent for a moment, which mixes nothing either.)
TEST(RunOutcome, KilledOrLimitedRunNeverMixesTwoRuns) {
  const int records = 16384;
  const std::string force_a = history(records, 0.001, 1), response_a = history(records, 0.001, 2);
  const std::string force_b = history(records, 0.001, 3), response_b = history(records, 0.001, 4);
  const std::string replies = "1 2 force.txt response.txt";

  temp_dir a_dir, b_dir;
  write_file(a_dir / "force.txt", force_a);
  write_file(a_dir / "response.txt", response_a);
  ASSERT_EQ(run_quorvid(a_dir.path(), replies).status, 0);
  const auto earlier = outputs_of(a_dir);
  write_file(b_dir / "force.txt", force_b);
  write_file(b_dir / "response.txt", response_b);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_quorvid(b_dir.path(), replies).status, 0);
  const auto b_duration = std::chrono::steady_clock::now() - start;
  const auto complete = outputs_of(b_dir);
  for (const auto& name : all_output_files()) ASSERT_NE(earlier.at(name), complete.at(name)) << name;

  auto check_no_mix = [&](const temp_dir& dir) {
    for (const auto& name : all_output_files()) {
      if (!file_exists(dir / name)) continue;
      const std::string text = read_file(dir / name);
      const bool earlier_whole = text == earlier.at(name);
      const bool own_beginning = complete.at(name).compare(0, text.size(), text) == 0;
      EXPECT_TRUE(earlier_whole || own_beginning) << name << " holds " << text.size() << " bytes of mixed text";
    }
  };
  auto earlier_run_in = [&](const temp_dir& dir) {
    for (const auto& [name, text] : earlier) write_file(dir / name, text);
    write_file(dir / "force.txt", force_b);
    write_file(dir / "response.txt", response_b);
  };

  for (double moment : {0.05, 0.2, 0.4, 0.6, 0.8, 0.95}) {
    SCOPED_TRACE("killed at " + std::to_string(moment) + " of a run");
    temp_dir dir;
    earlier_run_in(dir);
    started_run run = start_quorvid(dir.path(), replies);
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(b_duration * moment));
    kill(run.pid, SIGKILL);
    finish_quorvid(run);
    check_no_mix(dir);
  }

  for (long long limit : {4096LL, 300000LL}) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit));
    temp_dir dir;
    earlier_run_in(dir);
    const run_result r = run_quorvid(dir.path(), replies, {.stdin_path = "", .stdout_path = "", .file_size_limit = limit});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find(": File too large \n"), std::string::npos) << r.errors;
    check_no_mix(dir);
  }
}
