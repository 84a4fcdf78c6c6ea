// Results a user can trust: a result folder holds one run's whole set (or is
// refused as an interrupted run), frf.info is data and never keys, no output
// replaces an input or another output, the output folder is locked, memory
// follows the data, no run aborts, and a test's points are checked before any
// is computed.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fault_disk.h"
#include "frf/analysis.h"
#include "frf/result_files.h"
#include "frf/result_reader.h"
#include "frf/run_record.h"
#include "frf_test_support.h"
#include "shell_command.h"
#include "test_support.h"

namespace {

using namespace frf_test;
using qv_test::read_file;
using qv_test::shell_result;
using qv_test::temp_dir;
using qv_test::write_file;

// A hammer-like pair of 256 samples: a pulse and its ringing response.
void write_hit(const std::string& dir, const std::string& f, const std::string& x, double scale = 1) {
  std::vector<double> force(256, 0.0);
  add_pulse(force, 20, 5, 100 * scale);
  const std::vector<double> response = oscillator(force, 60, 0.02);
  write_file(dir + "/" + f, table({times(force.size()), force}));
  write_file(dir + "/" + x, table({times(response.size()), response}));
}

std::map<std::string, std::string> folder_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    files[entry.path().filename().string()] = read_file(entry.path().string());
  }
  return files;
}

const std::string kProgram = QUORVID_FRF_BINARY;

// The commit of a new set, stopped before each of its disk effects in turn
// (a failure there leaves the folder as a kill there would, but for temps):
// the folder is always the earlier run's whole set, this run's whole set, or
// refused by every reader as "an interrupted run". Never a mix read as whole.
TEST(FrfTrust, EveryStopOfACommitLeavesOneRunOrARefusal) {
  temp_dir dir;
  write_hit(dir.path(), "f.txt", "x.txt");
  write_hit(dir.path(), "f2.txt", "x2.txt", 2);
  // The earlier run an impact test (hits.csv), the new one Welch segments (none).
  qv::frf::analysis_request earlier_request, later_request;
  earlier_request.files = {dir / "f.txt", dir / "x.txt"};
  later_request.files = {dir / "f2.txt", dir / "x2.txt"};
  later_request.segment = 64;
  const qv::frf::analysis earlier = qv::frf::analyse(earlier_request), later = qv::frf::analyse(later_request);
  const auto write = [&](const std::string& out, qv::common::disk& d, bool late) {
    const qv::frf::analysis& a = late ? later : earlier;
    qv::frf::write_results(out, {.spectra = &a.spectra, .h = &a.h, .hits = late ? nullptr : &a.hit_densities,
                                 .info = qv::frf::info_for(a, late ? later_request : earlier_request),
                                 .uff_path = out + "/frf.uff", .uff_text = late ? "later\n" : "earlier\n"},
                           d);
  };
  const std::string clean_dir = dir / "clean";
  std::filesystem::create_directory(clean_dir);
  write(clean_dir, qv::common::system_disk(), false);
  const auto earlier_set = folder_files(clean_dir);
  qv_test::fault_disk counting;
  write(clean_dir, counting, true);
  const auto later_set = folder_files(clean_dir);
  ASSERT_EQ(later_set.count("hits.csv"), 0u);
  EXPECT_NO_THROW(qv::frf::verify_result_set(clean_dir));

  int interrupted = 0, whole = 0;
  for (int nth = 1; nth <= counting.total_calls(); ++nth) {
    SCOPED_TRACE("disk effect " + std::to_string(nth) + " of " + std::to_string(counting.total_calls()));
    const std::string out = dir / ("stop" + std::to_string(nth));
    std::filesystem::create_directory(out);
    write(out, qv::common::system_disk(), false);
    qv_test::fault_disk d;
    d.fail_call(nth, EIO);
    EXPECT_THROW(write(out, d, true), qv::frf::output_error);
    auto now = folder_files(out);
    for (auto it = now.begin(); it != now.end();) it = it->first.starts_with(".") ? now.erase(it) : std::next(it);
    try {
      qv::frf::verify_result_set(out);
      ++whole;
      EXPECT_TRUE(now == earlier_set || now == later_set) << "a set read as whole that is neither run's";
    } catch (const qv::frf::result_error& e) {
      ++interrupted;
      EXPECT_NE(std::string(e.what()).find("an interrupted run: run it again"), std::string::npos) << e.what();
    }
  }
  EXPECT_GT(interrupted, 0);
  EXPECT_GT(whole, 0);
}

// A folder whose files are of two runs, or whose set is cut short, is refused
// by the reader quorvid-plot uses, naming what is wrong.
TEST(FrfTrust, MixedOrCutSetsAreRefused) {
  temp_dir dir;
  write_hit(dir.path(), "f.txt", "x.txt");
  write_hit(dir.path(), "f2.txt", "x2.txt", 2);
  for (const char* out : {"a", "b"}) {
    const bool first = std::string(out) == "a";
    const command_result r = run_frf({"-o", dir / out, dir / (first ? "f.txt" : "f2.txt"),
                                      dir / (first ? "x.txt" : "x2.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_NO_THROW(qv::frf::read_result_folder(dir / "a"));
  const struct {
    const char* what;
    std::function<void(const std::string&)> change;
    const char* message;
  } cases[] = {
      {"frf.csv of another run", [&](const std::string& d) { write_file(d + "/frf.csv", read_file(dir / "b/frf.csv")); },
       "frf.csv is not the file this run's frf.info names"},
      {"hits.csv of another run", [&](const std::string& d) { write_file(d + "/hits.csv", read_file(dir / "b/hits.csv")); },
       "hits.csv is not the file"},
      {"no frf.info", [](const std::string& d) { std::filesystem::remove(d + "/frf.info"); },
       "frf.csv without frf.info: an interrupted run: run it again"},
      {"frf.info cut short", [](const std::string& d) {
         const std::string info = read_file(d + "/frf.info");
         write_file(d + "/frf.info", info.substr(0, info.size() - 3));
       },
       "the last line has no line end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir / (std::string("case_") + c.what);
    std::filesystem::copy(dir / "a", folder);
    c.change(folder);
    try {
      qv::frf::read_result_folder(folder);
      ADD_FAILURE() << "read as whole";
    } catch (const qv::frf::result_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// A file name holding line breaks and control bytes is a value of frf.info,
// read back as the same text; it adds no key. A reader refuses an frf.info
// that is not one of quorvid-frf's.
TEST(FrfTrust, InfoValuesAreDataNeverKeys) {
  temp_dir dir;
  const std::string evil = "f\nexp_decay_per_s=400\nusable_band=none\nprogram=other\r\t\x01\\x.txt";
  write_hit(dir.path(), evil, "x.txt");
  const command_result r = run_frf({"-o", dir / "out", dir / evil, dir / "x.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const qv::frf::info_file info = qv::frf::verify_result_set(dir / "out");
  ASSERT_NE(info.find("force_file_1"), nullptr);
  EXPECT_EQ(*info.find("force_file_1"), dir / evil);
  EXPECT_EQ(info.find("exp_decay_per_s"), nullptr);
  EXPECT_EQ(info.find("usable_band"), nullptr);
  EXPECT_EQ(*info.find("program"), "quorvid-frf");
  const qv::frf::result_folder read = qv::frf::read_result_folder(dir / "out");
  EXPECT_FALSE(read.info->no_band);
  EXPECT_FALSE(read.info->exp_decay_per_s.has_value());

  const struct {
    const char* what;
    std::string text;
    const char* message;
  } refused[] = {
      {"a key twice", "program=quorvid-frf\npeak_frequency_hz=40\npeak_frequency_hz=50\n", "line 3: the key peak_frequency_hz is given twice"},
      {"another program", "program=other\n", "not written by quorvid-frf (program=other)"},
      {"no program", "window=rect\n", "not written by quorvid-frf (program=none)"},
      {"a bad escape", "program=quorvid-frf\nforce_file_1=a\\qb\n", "line 2: the value of force_file_1 is not escaped"},
      {"a raw control byte", "program=quorvid-frf\nforce_file_1=a\x01" "b\n", "line 2: the value of force_file_1"},
      {"a key that is no key", "program=quorvid-frf\nBad Key=1\n", "line 2: not a key=value line"},
      {"no line end at the end", "program=quorvid-frf", "line 1: the last line has no line end"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    try {
      (void)qv::frf::parse_info(c.text, "frf.info");
      ADD_FAILURE() << "accepted";
    } catch (const qv::frf::result_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  for (const std::string& value : {std::string(""), std::string("plain"), std::string("\\\n\r\t\x7f\x1f\xc3\xa9")}) {
    std::string back;
    ASSERT_TRUE(qv::frf::unescape_info_value(qv::frf::escape_info_value(value), back));
    EXPECT_EQ(back, value);
    EXPECT_EQ(qv::frf::escape_info_value(value).find_first_of("\n\r"), std::string::npos);
  }
}

// An output that is an input or another output of the run, by any name: a
// usage error before anything is read; every file as it was, no folder made.
TEST(FrfTrust, NoOutputReplacesAnInputOrAnotherOutput) {
  temp_dir dir;
  write_hit(dir.path(), "f.txt", "x.txt");
  ASSERT_EQ(symlink((dir / "f.txt").c_str(), (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(link((dir / "x.txt").c_str(), (dir / "hard.txt").c_str()), 0);
  std::filesystem::create_directory(dir / "out");
  ASSERT_EQ(symlink((dir / "out").c_str(), (dir / "out_link").c_str()), 0);
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"--uff is the force file", {"--uff", dir / "f.txt"}},
      {"--uff is a link to the force file", {"--uff", dir / "link.txt"}},
      {"--uff is a hard link to the response file", {"--uff", dir / "hard.txt"}},
      {"--uff is the run's frf.info", {"--uff", dir / "out/frf.info"}},
      {"--uff is frf.csv through a link to the folder", {"--uff", dir / "out_link/frf.csv"}},
      {"--uff is hits.csv by another case", {"--uff", dir / "out/HITS.csv"}},
      {"--uff is the output folder", {"--uff", dir / "out"}},
      {"-o is the folder of an input named frf.csv", {"--uff", dir / "u.uff"}},
  };
  write_file(dir / "frf.csv", "an input named frf.csv\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = folder_files(dir.path());
    std::vector<std::string> args = {"-o", dir / "out"};
    if (std::string(c.what).starts_with("-o")) args = {"-o", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const bool force_is_frf = std::string(c.what).starts_with("-o");
    args.insert(args.end(), {force_is_frf ? dir / "frf.csv" : dir / "f.txt", dir / "x.txt"});
    const command_result r = run_frf(args);
    EXPECT_EQ(r.status, 64) << r.err;
    EXPECT_NE(r.err.find("one file may not be written twice nor replace an input; nothing was read or written"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(folder_files(dir.path()), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  }
}

// A second run into a folder another run holds stops at once, naming it; the
// earlier results stay as they were.
TEST(FrfTrust, ALockedOutputFolderIsRefused) {
  temp_dir dir;
  write_hit(dir.path(), "f.txt", "x.txt");
  ASSERT_EQ(run_frf({"-o", dir / "out", dir / "f.txt", dir / "x.txt"}).status, 0);
  const auto earlier = folder_files(dir / "out");
  const int held = open((dir / "out").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  write_hit(dir.path(), "f2.txt", "x2.txt", 2);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", dir / "out", dir / "f2.txt", dir / "x2.txt"}}) {
    const command_result r = run_frf(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvid-frf: " + dir / "out" +
                         ": another run is writing its results in this folder; wait until it has ended, or give "
                         "another output folder\n");
  }
  write_file(dir / "points.txt", "P1 1:+Z f2.txt x2.txt\n");
  const command_result test = run_frf({"--points", dir / "points.txt", "-o", dir / "out"});
  EXPECT_EQ(test.status, 1);
  EXPECT_NE(test.err.find("another run is writing its results in this folder"), std::string::npos) << test.err;
  close(held);
  EXPECT_EQ(folder_files(dir / "out"), earlier);
}

// Temps a killed run left (its process gone) are removed by the next run
// into the folder; a living process's are not.
TEST(FrfTrust, StaleTempsOfDeadRunsAreRemoved) {
  temp_dir dir;
  write_hit(dir.path(), "f.txt", "x.txt");
  std::filesystem::create_directory(dir / "out");
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string stale = dir / ("out/.frf.csv.new-" + std::to_string(dead) + "-3");
  const std::string living = dir / ("out/.frf.csv.new-" + std::to_string(getpid()) + "-999999");
  write_file(stale, "a killed run's half file");
  write_file(living, "a running run's file");
  ASSERT_EQ(run_frf({"-o", dir / "out", dir / "f.txt", dir / "x.txt"}).status, 0);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(living));
}

// Options larger than the data are refused having taken only the data's
// memory: under a 512 MB address space (the segment alone would take 8 GB),
// the refusal names the option, not a lack of memory. A points file without
// line ends is refused at the line limit.
TEST(FrfTrust, MemoryFollowsTheData) {
  temp_dir dir;
  write_hit(dir.path(), "f.txt", "x.txt");
  // The sanitizers' runtimes reserve terabytes of address space at start, so
  // under them the refusals are checked without the limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const std::string limit;
#else
  const std::string limit = "ulimit -v 524288; ";
#endif
  const shell_result segment = qv_test::run_shell(limit + kProgram + " -o " + dir / "out" + " --segment 1000000000 " +
                                                  dir / "f.txt " + dir / "x.txt");
  EXPECT_EQ(segment.status, 1);
  EXPECT_EQ(segment.err, "quorvid-frf: " + dir / "f.txt" + ": 256 samples, fewer than one segment of 1000000000 (--segment)\n");
  const shell_result length = qv_test::run_shell(limit + kProgram + " -o " + dir / "out" +
                                                 " --trigger 50 --length 1000 " + dir / "f.txt " + dir / "x.txt");
  EXPECT_EQ(length.status, 1);
  EXPECT_NE(length.err.find("--length 1000 s is longer than the recording (256 samples, 0.25 s)"), std::string::npos)
      << length.err;
  const shell_result zero = qv_test::run_shell(limit + kProgram + " --points /dev/zero -o " + dir / "out");
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.err, "quorvid-frf: /dev/zero: line 1: longer than 1048576 bytes (not a text file of points?)\n");
}

// A run whose current folder has been removed ends with a message, not an
// abort.
TEST(FrfTrust, ARemovedCurrentFolderIsNamedNotAborted) {
  temp_dir dir;
  write_hit(dir.path(), "f.txt", "x.txt");
  const shell_result r = qv_test::run_shell("mkdir " + dir / "gone" + " && cd " + dir / "gone" + " && rmdir " +
                                            dir / "gone" + " && " + kProgram + " " + dir / "f.txt " + dir / "x.txt");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.err.starts_with("quorvid-frf: ")) << r.err;
  EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
}

// No thread can start: every thread's stack (as large as the stack limit, 1 GB)
// is larger than the address space left (512 MB). Each place that starts
// threads (the reader of a pair's second file, the streamed blocks of a long
// record, the points' workers) names it, status 1, and writes no result.
TEST(FrfTrust, AThreadThatCannotStartIsNamedNotAborted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' runtimes reserve more address space at start than the limit leaves";
#endif
  temp_dir dir;
  write_hit(dir.path(), "f.txt", "x.txt");
  // Over 256 KiB each, so the samples are streamed block by block on a thread.
  std::vector<double> force(20000), response(20000);
  for (std::size_t i = 0; i < force.size(); ++i) {
    force[i] = std::sin(0.37 * double(i)) * 0.731;
    response[i] = std::sin(0.37 * double(i) + 0.4) * 1.913;
  }
  write_file(dir / "long_f.txt", table({times(force.size()), force}));
  write_file(dir / "long_x.txt", table({times(response.size()), response}));
  ASSERT_GT(std::filesystem::file_size(dir / "long_f.txt"), 256u * 1024);
  write_file(dir / "points.txt", "P1 1:+Z f.txt x.txt\nP2 2:+Z f.txt x.txt\n");
  const struct {
    const char* what;
    std::string arguments, message;
  } cases[] = {
      {"a pair's reader", "f.txt x.txt", "quorvid-frf: cannot start a thread: "},
      {"a long record's streamed blocks", "--segment 256 long_f.txt long_x.txt", "quorvid-frf: cannot start a thread: "},
      {"the points' workers", "--points points.txt", "quorvid-frf: cannot start a thread for the points: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir / "out");
    // Raising the stack limit needs a hard limit that allows it (root's does).
    const shell_result r = qv_test::run_shell("cd " + dir.path() + " && { ulimit -s 1048576 || exit 99; } && ulimit -v 524288 && " +
                                              kProgram + " -o out " + c.arguments);
    if (r.status == 99) GTEST_SKIP() << "the stack limit cannot be raised to 1 GB here";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out/frf.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/P1/frf.csv"));
  }
}

// A test's points are checked before any is computed: two points that would
// write one folder are a usage error, an output folder or UFF file that
// cannot be written stops the test at once (1); a UFF file that cannot be put
// in place after every point was written is named, status 2.
TEST(FrfTrust, PointsAreCheckedBeforeAnyIsComputed) {
  temp_dir dir;
  write_hit(dir.path(), "f.txt", "x.txt");
  std::filesystem::create_directories(dir / "linked/P1");
  ASSERT_EQ(symlink("P1", (dir / "linked/P2").c_str()), 0);
  const struct {
    const char* what;
    std::string points, out;
    int status;
    std::string message;
  } cases[] = {
      {"names that differ in case", "P1 1:+Z f.txt x.txt\np1 2:+Z f.txt x.txt\n", dir / "case", 64,
       dir / "case/p1 (the output folder of the point p1 (line 2)) is " + dir / "case/P1"},
      {"a folder that is a link to another's", "P1 1:+Z f.txt x.txt\nP2 2:+Z f.txt x.txt\n", dir / "linked", 64,
       "(the output folder of the point P1 (line 1))"},
      {"a UFF file that cannot be made", "P1 1:+Z f.txt x.txt\n", dir / "nouff", 1,
       "/proc/frf.uff: cannot create a file in the folder /proc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "points.txt", c.points);
    std::vector<std::string> args = {"--points", dir / "points.txt", "-o", c.out};
    if (c.status == 1) args.insert(args.end(), {"--uff", "/proc/frf.uff"});
    const command_result r = run_frf(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");  // no point computed
    EXPECT_FALSE(std::filesystem::exists(c.out + "/P1/frf.csv"));
  }

  // Every point written, then the UFF file cannot replace what is at its name.
  write_file(dir / "points.txt", "\xEF\xBB\xBFP1 1:+Z f.txt x.txt\nP2 2:+Z f.txt x.txt\n");
  std::filesystem::create_directories(dir / "late/frf.uff/inside");
  const command_result late = run_frf({"--points", dir / "points.txt", "-o", dir / "late"});
  EXPECT_EQ(late.status, 2) << late.err;
  EXPECT_NE(late.err.find(dir / "late/frf.uff: cannot write"), std::string::npos) << late.err;
  EXPECT_NE(late.out.find("Points: 2 of 2 written"), std::string::npos) << late.out;
  // The byte-order mark is no part of the first point's name.
  EXPECT_TRUE(std::filesystem::exists(dir / "late/P1/frf.csv"));
}

// A points run whose report goes to a reader that has gone (| head) writes
// every point and the UFF file, then ends with status 1 for the lost report.
TEST(FrfTrust, ALostReportLosesNoResult) {
  temp_dir dir;
  write_hit(dir.path(), "f.txt", "x.txt");
  std::string points;
  for (int i = 1; i <= 30; ++i) points.append("P").append(std::to_string(i)).append(" 1:+Z f.txt x.txt\n");
  write_file(dir / "points.txt", points);
  const shell_result r = qv_test::run_shell("( " + kProgram + " --jobs 1 --points " + dir / "points.txt" + " -o " +
                                            dir / "out" + "; echo $? > " + dir / "status" + " ) | head -1");
  EXPECT_EQ(r.out, "Point P1 (1:+Z)\n");
  EXPECT_EQ(read_file(dir / "status"), "1\n");
  EXPECT_NE(r.err.find("cannot write the report to standard output"), std::string::npos) << r.err;
  for (int i = 1; i <= 30; ++i) EXPECT_TRUE(std::filesystem::exists(dir / ("out/P" + std::to_string(i) + "/frf.info")));
  EXPECT_NE(read_file(dir / "out/frf.uff").find("P30"), std::string::npos);
}

// An empty output name is a usage error, not the current folder or nothing.
TEST(FrfTrust, EmptyOutputNamesAreUsageErrors) {
  temp_dir dir;
  write_hit(dir.path(), "f.txt", "x.txt");
  for (const auto& [args, message] :
       {std::pair{std::vector<std::string>{"-o", ""}, "-o: an empty name is no folder"},
        std::pair{std::vector<std::string>{"-o", dir / "out", "--uff", ""}, "--uff: an empty name is no file"}}) {
    std::vector<std::string> all = args;
    all.insert(all.end(), {dir / "f.txt", dir / "x.txt"});
    const command_result r = run_frf(all);
    EXPECT_EQ(r.status, 64);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
