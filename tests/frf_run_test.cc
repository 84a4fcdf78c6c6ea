// quorvid-frf as a whole command, run in-process through run_command() (the
// exit statuses and messages of the built program in frf_command_test.cc):
// every input format giving the same bytes, the streamed Welch average equal
// to the direct one, the exact answer of a known filter, each refusal with its
// message and an earlier result left untouched, and the report's figures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "frf/result_files.h"
#include "frf/spectra.h"
#include "frf_app/report.h"
#include "frf_test_support.h"
#include "test_support.h"

using namespace qv_test;
using namespace frf_test;
namespace frf = qv::frf;

namespace {

// frf.csv of the direct computation over whole records in memory: every
// segment of every pair, in order, through the spectra's own interface.
std::string direct_frf_csv(const std::vector<std::pair<std::vector<double>, std::vector<double>>>& pairs,
                           std::size_t length, double overlap, const frf::window_options& window,
                           frf::detrend_kind detrend) {
  // Windows are made once at kRate and reused for every pair; the spectral sums carry over from
  // pair to pair, so the average covers all segments of all records.
  const frf::segment_windows windows = frf::make_windows(length, kRate, window);
  frf::segment_transform transform(length);
  frf::spectral_sums sums(length);
  for (const auto& [f, x] : pairs) {
    // Each record gets its own plan, so no segment spans two pairs; segment i starts at i *
    // plan.step.
    const frf::segment_plan plan = frf::plan_segments(f.size(), {length, overlap});
    for (std::size_t i = 0; i < plan.count; ++i) {
      transform.add({f.data() + i * plan.step, length}, {x.data() + i * plan.step, length}, windows, detrend, sums);
    }
  }
  const frf::averaged_spectra spectra = frf::average(sums, windows, kRate);
  const frf::estimates h = frf::estimate(spectra);
  std::string text = std::string(frf::kFrfHeader) + "\n";
  // Every line from 0 to the last, after the header, so the text compares byte for byte with the
  // program's frf.csv.
  frf::append_frf_lines(text, spectra, h, 0, spectra.gff.size());
  return text;
}

}  // namespace

// One measurement written in every format a logger writes gives the same
// frf.csv, byte for byte.
TEST(FrfRun, EveryInputFormatGivesTheSameBytes) {
  temp_dir dir;
  const std::size_t n = 3000;
  // One record of 3000 samples, written below in many layouts; every layout must yield the same
  // frf.csv as the first.
  const std::vector<double> t = times(n), f = noise(n, 1), x = filtered(f, {0.2, 0.5, -0.1}, 0.6);
  write_file(dir / "blank_f.txt", table({t, f}));
  write_file(dir / "blank_x.txt", table({t, x}));
  write_file(dir / "csv_f.csv", table({t, f}, ",", "time_s,force_N\r\n", "\r\n"));
  write_file(dir / "csv_x.csv", table({t, x}, ",", "time_s,accel\r\n", "\r\n"));
  // Comment lines before the data of the force file, a header line in the response file.
  write_file(dir / "semi_f.txt", table({t, f}, ";", "# logger 12\n# channel 1\n"));
  write_file(dir / "semi_x.txt", table({t, x}, ";", "Time;Response\n"));
  write_file(dir / "tab_f.txt", table({t, f}, "\t"));
  write_file(dir / "tab_x.txt", table({t, x}, "\t", "t\tx\n"));
  // Force and response as columns 2 and 3 of one file, which is named twice and picked apart by
  // the column options.
  write_file(dir / "both.txt", table({t, f, x}, "\t", "time\tforce\tresponse\n"));
  // No time column: these cases need --time-column 0 and the rate from --fs.
  write_file(dir / "one_f.txt", table({f}));
  write_file(dir / "one_x.txt", table({x}));
  // Turns every decimal point into a comma; the separators used with it are semicolons, tabs or
  // none, never commas.
  const auto with_decimal_commas = [](std::string text) {
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
  };
  write_file(dir / "comma_f.txt", with_decimal_commas(table({t, f}, ";", "Zeit;Kraft\n")));
  write_file(dir / "comma_x.txt", with_decimal_commas(table({t, x}, "\t")));
  write_file(dir / "comma_one_f.txt", with_decimal_commas(table({f})));
  write_file(dir / "comma_one_x.txt", with_decimal_commas(table({x})));

  // Segment length, overlap, window and detrend shared by every case, so only the input format
  // varies.
  const std::vector<std::string> common = {"--segment", "512", "--overlap", "60", "--window", "hann",
                                           "--detrend", "linear"};
  struct format_case {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<format_case> cases = {
      {"blanks", {"blank_f.txt", "blank_x.txt"}},
      {"CSV with a header and CR LF", {"csv_f.csv", "csv_x.csv"}},
      {"semicolons, comments", {"semi_f.txt", "semi_x.txt"}},
      {"tabs", {"tab_f.txt", "tab_x.txt"}},
      {"one file of 3 columns", {"--force-column", "2", "--response-column", "3", "both.txt", "both.txt"}},
      {"one column, no times", {"--time-column", "0", "--fs", "1024", "one_f.txt", "one_x.txt"}},
      {"decimal commas, semicolons and tabs", {"--decimal-comma", "comma_f.txt", "comma_x.txt"}},
      {"decimal commas, one column, no times",
       {"--decimal-comma", "--time-column", "0", "--fs", "1024", "comma_one_f.txt", "comma_one_x.txt"}},
  };
  std::string first;
  for (const format_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes to its own folder, numbered by its index in cases.
    const std::string out = dir / ("out_" + std::to_string(&c - cases.data()));
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), common.begin(), common.end());
    // Arguments containing a dot are file names and are put under the temporary folder; the
    // options and numbers here contain none.
    for (const std::string& a : c.args) args.push_back(a.find(".") != std::string::npos ? dir / a : a);
    const command_result r = run_frf(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = read_file(out + "/frf.csv");
    // The first case, the blank-separated files, is the reference; only its header line is checked
    // against kFrfHeader, and every later case must equal it whole.
    if (first.empty()) {
      first = csv;
      EXPECT_EQ(csv.substr(0, csv.find('\n')), frf::kFrfHeader);
    } else {
      // EXPECT_TRUE on the comparison keeps a failure from printing both whole files.
      EXPECT_TRUE(csv == first) << "frf.csv differs from the blank-separated files'";
    }
  }
}

// A known filter, applied circularly so that one transform of the whole record
// sees it exactly: H(k) = sum b[j] exp(-2 pi i j k / N) on every line, for a
// prime N, averaged over three pairs without segments (every sample used).
TEST(FrfRun, KnownFilterExactOnEveryLineOfAPrimeLength) {
  temp_dir dir;
  const std::size_t n = 1009;
  const std::vector<double> b = {0.0, 0.75, -0.25};  // a pure delay first: phase -2 pi f tau
  std::vector<std::string> args = {"-o", dir / "out"};
  // Three pairs of independent noise of one length; without --segment each record is one transform
  // of all 1009 points.
  for (int p = 0; p < 3; ++p) {
    const std::vector<double> f = noise(n, 10 + p);
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Circular filtering: (i + n - j) % n wraps to the record's end without unsigned underflow,
      // so the DFT of x is exactly H(k) times the DFT of f.
      for (std::size_t j = 0; j < b.size(); ++j) x[i] += b[j] * f[(i + n - j) % n];
    }
    add_pair(dir.path(), p, f, x, args);
  }
  const command_result r = run_frf(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = read_lines(dir / "out/frf.csv");
  ASSERT_EQ(lines.size(), 2 + n / 2);  // the first line, then lines 0 .. N/2
  for (std::size_t k = 0; k <= n / 2; ++k) {
    SCOPED_TRACE("line " + std::to_string(k));
    const std::vector<std::string> v = csv_fields(lines[1 + k]);
    // Field 0 is the frequency, fields 1 .. 6 the real and imaginary parts of the three estimates,
    // field 7 the coherence.
    ASSERT_EQ(v.size(), 12u);
    const double freq = std::stod(v[0]);
    // Line k lies at k * kRate / n Hz.
    EXPECT_DOUBLE_EQ(freq, static_cast<double>(k) * kRate / static_cast<double>(n));
    std::complex<double> expected;
    for (std::size_t j = 0; j < b.size(); ++j) {
      expected += b[j] * std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(j * k) / static_cast<double>(n));
    }
    for (int e = 0; e < 3; ++e) {  // H1, H2, Hv: noise-free, all the same
      const std::complex<double> h(std::stod(v[1 + 2 * e]), std::stod(v[2 + 2 * e]));
      EXPECT_LT(std::abs(h - expected), 1e-12) << "estimate " << e;
    }
    // Noise-free, so the coherence is 1 on every line.
    EXPECT_NEAR(std::stod(v[7]), 1.0, 1e-12);
  }
  EXPECT_NE(r.out.find("Averages: 3 (3 records of 1009 samples"), std::string::npos) << r.out;
  // Three records are averaged, so the one-segment note must not appear.
  EXPECT_EQ(r.out.find("Note: one segment"), std::string::npos) << r.out;
}

// Streamed in blocks, the Welch average is the direct one over the whole
// records: segments that straddle the reading blocks, pairs of different
// lengths, a force window whose rate comes from a first read of the times.
TEST(FrfRun, StreamedSegmentsEqualTheDirectAverage) {
  temp_dir dir;
  // Both lengths leave samples after their last segment, and the second pair is far shorter than
  // the first.
  const std::vector<std::size_t> lengths = {200003, 70001};
  std::vector<std::pair<std::vector<double>, std::vector<double>>> pairs;
  std::vector<std::string> args = {"-o", dir / "out", "--segment", "1000", "--overlap", "37", "--window",
                                   "hann", "--exp-window", "0.5", "--force-window", "0.3", "--detrend", "mean"};
  for (std::size_t p = 0; p < lengths.size(); ++p) {
    std::vector<double> f = noise(lengths[p], 20 + p);
    const std::vector<double> x = filtered(f, {0.1, 0.4}, 0.8);
    const std::string fp = dir / numbered("f", p), xp = dir / numbered("x", p);
    write_file(fp, table({times(lengths[p]), f}));
    write_file(xp, table({times(lengths[p]), x}, ",", "time,response\n"));
    args.push_back(fp);
    args.push_back(xp);
    pairs.emplace_back(std::move(f), x);
  }
  const command_result r = run_frf(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // exp_final and force_window_s take the values given to --exp-window and --force-window.
  const std::string expected = direct_frf_csv(
      pairs, 1000, 37, {.kind = frf::window_kind::hann, .exp_final = 0.5, .force_window_s = 0.3},
      frf::detrend_kind::mean);
  EXPECT_TRUE(read_file(dir / "out/frf.csv") == expected) << "the streamed average differs from the direct one";
  // 200003 samples, step 630: 316 segments end at 199450; 70001: 110 end at 69670.
  EXPECT_NE(r.out.find("316 segments, 553 samples unused after the last\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("110 segments, 331 samples unused after the last\n"), std::string::npos) << r.out;
  // 316 + 110 = 426 segments averaged over both pairs.
  EXPECT_NE(r.out.find("Averages: 426 segments of 1000 samples"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("first read"), std::string::npos) << "the report says where the force window's rate came from";
  // frf.info records the same count of averages.
  EXPECT_NE(read_file(dir / "out/frf.info").find("\naverages=426\n"), std::string::npos);
}

// Every refusal: its status and a message that names the file(s) and the
// reason, and the earlier results in the folder left as they were.
TEST(FrfRun, RefusalsNameTheFileAndLeaveEarlierResults) {
  temp_dir dir;
  const std::size_t n = 600;
  const std::vector<double> f = noise(n, 3), x = filtered(f, {0.5}, 0.3);
  write_file(dir / "f.txt", table({times(n), f}));
  write_file(dir / "x.txt", table({times(n), x}));
  // One sample shorter than f.txt and x.txt, in both columns.
  write_file(dir / "short.txt", table({times(n - 1), std::vector<double>(x.begin(), x.end() - 1)}));
  std::vector<double> t1000(n);
  // Times at 1000 Hz, against the rate of times() in the other files.
  for (std::size_t i = 0; i < n; ++i) t1000[i] = static_cast<double>(i) / 1000;
  write_file(dir / "x1000.txt", table({t1000, x}));
  std::vector<double> late = times(n);
  for (double& t : late) t += 100;  // the same rate, recorded 100 s later
  write_file(dir / "late.txt", table({late, x}));
  std::vector<double> gap = times(n + 1);
  // Of n + 1 evenly spaced times, dropping index 300 leaves n times with one step twice as long.
  gap.erase(gap.begin() + 300);  // a missing sample
  write_file(dir / "gap.txt", table({gap, f}));
  std::string text_in_data = table({times(n), f});
  // Insert just after the first newline past the middle, so the text begins a line of its own.
  const std::size_t insert_at = text_in_data.find('\n', text_in_data.size() / 2) + 1;
  text_in_data.insert(insert_at, "0.5 abc\n");
  // The inserted line's 1-based number: the newlines before it plus one.
  const std::string text_line =
      "line " + std::to_string(std::count(text_in_data.begin(), text_in_data.begin() + insert_at, '\n') + 1);
  write_file(dir / "text.txt", text_in_data);
  write_file(dir / "empty.txt", "");
  std::vector<double> huge = f;
  for (double& v : huge) v *= 1e200;  // finite values whose squares are not
  write_file(dir / "huge.txt", table({times(n), huge}));

  const std::string out = dir / "out";
  // Made beforehand so every case can seed it with earlier results.
  std::filesystem::create_directory(out);
  const std::string earlier_csv = "frequency_hz,earlier\n", earlier_info = "program=earlier\n";

  // status is the expected exit status; each of message_parts must occur somewhere in the error
  // text, in any order.
  struct refusal {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> message_parts;
  };
  const std::string F = dir / "f.txt", X = dir / "x.txt";
  const std::vector<refusal> cases = {
      {"missing file", {F, dir / "nothing.txt"}, 1, {dir / "nothing.txt"}},
      {"empty file", {dir / "empty.txt", X}, 1, {dir / "empty.txt"}},
      {"text in the data", {dir / "text.txt", X}, 1, {dir / "text.txt", text_line}},
      {"uneven time", {dir / "gap.txt", X}, 1, {dir / "gap.txt", "line", "--time-column 0"}},
      {"rates differ", {F, dir / "x1000.txt"}, 1, {F, dir / "x1000.txt", "1024", "1000"}},
      {"rates differ with segments", {"--segment", "100", F, dir / "x1000.txt"}, 1, {"1024", "1000"}},
      {"lengths differ in a pair", {F, dir / "short.txt"}, 1, {F, dir / "short.txt", "600", "599"}},
      {"lengths differ in a pair, segments", {"--segment", "64", F, dir / "short.txt"}, 1, {"600", "599"}},
      {"records differ without segments", {F, X, dir / "short.txt", dir / "short.txt"}, 1,
       {dir / "short.txt", F, "599", "600", "--segment"}},
      {"force density beyond a double", {dir / "huge.txt", X}, 1, {dir / "huge.txt", "too large"}},
      {"response density beyond a double, segments", {"--segment", "64", F, dir / "huge.txt"}, 1,
       {dir / "huge.txt", "too large"}},
      {"record shorter than a segment", {"--segment", "1000", F, X}, 1, {F, "600", "1000"}},
      {"--fs with a time column", {"--fs", "1000", F, X}, 64, {"--fs", "--time-column 0"}},
      {"no rate without times", {"--time-column", "0", F, X}, 64, {"--fs"}},
      {"a file without its pair", {F, X, F}, 64, {"pairs"}},
      {"no files", {}, 64, {"FORCE RESPONSE"}},
      {"unknown window", {"--window", "hamming", F, X}, 64, {"--window", "hamming"}},
      {"unknown detrend", {"--detrend", "cubic", F, X}, 64, {"--detrend", "cubic"}},
      {"overlap without segments", {"--overlap", "50", F, X}, 64, {"--overlap", "--segment"}},
      {"overlap of 100 %", {"--segment", "64", "--overlap", "100", F, X}, 64, {"--overlap"}},
      {"overlap leaving no step", {"--segment", "10", "--overlap", "96", F, X}, 64, {"--overlap", "no step"}},
      {"segment of one sample", {"--segment", "1", F, X}, 64, {"--segment"}},
      {"segment not a number", {"--segment", "1e3", F, X}, 64, {"--segment", "1e3"}},
      {"segment without its number", {"--segment", F, X}, 64, {"--segment: '" + F + "' is not a whole number"}},
      {"one file", {F}, 64, {"1 input file:", "no response file"}},
      {"exponential window of 0", {"--exp-window", "0", F, X}, 64, {"--exp-window"}},
      {"exponential window above 1", {"--exp-window", "1.5", F, X}, 64, {"--exp-window"}},
      {"force window not positive", {"--force-window", "-0.1", F, X}, 64, {"--force-window"}},
      {"value column on the times", {"--value-column", "1", F, X}, 64, {"--value-column", "time"}},
      {"unknown option", {"--average", "5", F, X}, 64, {"--average"}},
      {"trigger with segments", {"--trigger", "5", "--segment", "64", F, X}, 64, {"--trigger", "--segment"}},
      {"trigger on two pairs", {"--trigger", "5", F, X, F, X}, 64, {"--trigger", "one FORCE RESPONSE pair"}},
      {"pretrigger without trigger", {"--pretrigger", "0.01", F, X}, 64, {"--pretrigger needs --trigger"}},
      {"hit checks with segments", {"--auto-reject", "--segment", "64", F, X}, 64, {"hit checks", "--segment"}},
      {"reject list with text", {"--reject", "1,x", F, X}, 64, {"--reject", "'x'"}},
      {"reject hit 0", {"--reject", "0", F, X}, 64, {"--reject", "less than 1"}},
      {"double-hit level of 100 %", {"--double-hit-level", "100", F, X}, 64, {"--double-hit-level"}},
      {"uff-all without a file", {"--uff-all", F, X}, 64, {"--uff-all needs --uff"}},
      {"a DOF without direction", {"--response-dof", "12", F, X}, 64, {"--response-dof", "12"}},
      {"points and files", {"--points", F, F, X}, 64, {"--points"}},
      {"jobs without points", {"--jobs", "2", F, X}, 64, {"--jobs", "--points"}},
      {"reject a hit that is not there", {"--reject", "3", F, X}, 1, {"--reject 3", "1 hit"}},
      {"no hit reaches the trigger", {"--trigger", "5", F, X}, 1, {F, "no hit found", "largest force"}},
      {"every hit rejected", {"--reject", "1", F, X}, 1, {"every hit is dropped"}},
      {"every hit dropped, each with its reason", {"--reject", "1,2", F, X, F, X}, 1,
       {"every hit is dropped: nothing to average (2 hits); hit 1: dropped by --reject; hit 2: "}},
      {"a response recorded 100 s after its force", {F, dir / "late.txt"}, 1,
       {F + " starts at 0 s, " + dir / "late.txt" + " at 100 s", "within one sample interval"}},
      {"a response recorded 100 s after its force, segments", {"--segment", "64", F, dir / "late.txt"}, 1,
       {F + " starts at 0 s, " + dir / "late.txt" + " at 100 s"}},
      {"two columns without a time column and no value column", {"--time-column", "0", "--fs", "1024", F, X}, 1,
       {F, "line 1: 2 columns", "--value-column", "a decimal comma is not a decimal point"}},
      {"a force window shorter than one sample of the files' times", {"--force-window", "0.0005", F, X}, 64,
       {"--force-window 5e-04 s is shorter than one sample"}},
      {"the same with segments", {"--segment", "64", "--force-window", "0.0005", F, X}, 64,
       {"--force-window 5e-04 s is shorter than one sample"}},
      {"the same with the rate given",
       {"--time-column", "0", "--fs", "1024", "--value-column", "2", "--force-window", "0.0005", F, X}, 64,
       {"--force-window 5e-04 s is shorter than one sample"}},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    // The earlier results are rewritten before each case, so one case's output cannot mask
    // another's.
    write_file(out + "/frf.csv", earlier_csv);
    write_file(out + "/frf.info", earlier_info);
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const command_result r = run_frf(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // A refusal prints nothing on standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("quorvid-frf: ")) << r.err;
    for (const std::string& part : c.message_parts) EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    EXPECT_EQ(read_file(out + "/frf.csv"), earlier_csv);
    EXPECT_EQ(read_file(out + "/frf.info"), earlier_info);
    // Nor may any other file be left in the folder.
    EXPECT_EQ(other_files(out, {"frf.csv", "frf.info"}), std::vector<std::string>{});
  }
}

// An output folder that cannot be written: status 1, the folder named, no
// result anywhere; one that is missing is made.
TEST(FrfRun, OutputFolders) {
  temp_dir dir;
  const std::size_t n = 256;
  write_file(dir / "f.txt", table({times(n), noise(n, 4)}));
  write_file(dir / "x.txt", table({times(n), noise(n, 5)}));
  // A plain file, so no folder can be made under it.
  write_file(dir / "plain", "a file\n");

  // Made with its parents when missing.
  const command_result made = run_frf({"-o", dir / "a/b/c", dir / "f.txt", dir / "x.txt"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(file_exists(dir / "a/b/c/frf.csv"));
  EXPECT_NE(made.out.find("Results: " + dir / "a/b/c/frf.csv"), std::string::npos) << made.out;

  // plain is a file, so plain/sub cannot be created: status 1 and the path named.
  const command_result under_file = run_frf({"-o", dir / "plain/sub", dir / "f.txt", dir / "x.txt"});
  EXPECT_EQ(under_file.status, 1);
  EXPECT_NE(under_file.err.find(dir / "plain/sub"), std::string::npos) << under_file.err;

  // A folder where no file can be made: read-only for a user; root writes
  // anywhere it may, so then a folder of the kernel's.
  std::string locked = dir / "locked";
  std::filesystem::create_directory(locked);
  if (geteuid() == 0) {
    locked = "/proc";
  } else {
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  const command_result unwritable = run_frf({"-o", locked, dir / "f.txt", dir / "x.txt"});
  EXPECT_EQ(unwritable.status, 1);
  // The message names both the file it tried to create and the folder.
  EXPECT_NE(unwritable.err.find(locked + "/frf.csv: cannot create a file in the folder " + locked),
            std::string::npos)
      << unwritable.err;
  EXPECT_EQ(unwritable.out, "");
  // Restores the owner's permissions on the folder made here; /proc was never changed.
  if (locked != "/proc") std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// The same input and options give the same bytes on every run.
TEST(FrfRun, SameBytesEveryRun) {
  temp_dir dir;
  const std::size_t n = 40000;
  const std::vector<double> f = noise(n, 6), x = filtered(f, {0.3, -0.2, 0.1}, 0.9);
  write_file(dir / "f.txt", table({times(n), f}));
  write_file(dir / "x.txt", table({times(n), x}));
  // Two runs into separate folders with identical options, flattop window and linear detrend
  // included.
  for (const char* out : {"one", "two"}) {
    const command_result r = run_frf({"-o", dir / out, "--segment", "2048", "--window", "flattop", "--detrend",
                                      "linear", dir / "f.txt", dir / "x.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // EXPECT_TRUE so that a mismatch does not print both large files.
  EXPECT_TRUE(read_file(dir / "one/frf.csv") == read_file(dir / "two/frf.csv"));
  EXPECT_EQ(read_file(dir / "one/frf.info"), read_file(dir / "two/frf.info"));
}

// With one segment in all the report says plainly that the coherence is 1 by
// construction (a note: status 0); with two or more it does not.
TEST(FrfRun, OneSegmentNote) {
  temp_dir dir;
  const std::size_t n = 512;
  write_file(dir / "f.txt", table({times(n), noise(n, 7)}));
  // The response is built from noise of the same seed 7 as the force, filtered.
  write_file(dir / "x.txt", table({times(n), filtered(noise(n, 7), {1.0}, 0.5)}));
  const std::string F = dir / "f.txt", X = dir / "x.txt";
  // Without --segment the whole record is one segment, 300 samples without overlap fit once into
  // 512, 256 fit twice, and two pairs give two averages.
  const struct {
    std::vector<std::string> args;
    bool note;
  } cases[] = {
      {{F, X}, true},
      {{"--segment", "512", F, X}, true},
      {{"--segment", "300", "--overlap", "0", F, X}, true},  // one whole segment, 212 samples unused
      {{F, X, F, X}, false},
      {{"--segment", "256", "--overlap", "0", F, X}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-o", dir / "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const command_result r = run_frf(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Note: one segment in all: the coherence is 1 by construction and H1 equals H2") !=
                  std::string::npos,
              c.note)
        << r.out;
    // The note goes to standard output only; standard error stays empty and the status 0.
    EXPECT_EQ(r.err, "");
  }
}

// A constant channel: its spectra zero above 0 Hz, the estimates that divide
// by them nan there (never -nan or inf), a warning naming the file, status 2.
TEST(FrfRun, ConstantChannelWarnsWithNan) {
  temp_dir dir;
  const std::size_t n = 500;
  write_file(dir / "f.txt", table({times(n), noise(n, 8)}));
  // Every sample -3.5, so only the 0 Hz line of its spectrum can be nonzero.
  write_file(dir / "c.txt", table({times(n), std::vector<double>(n, -3.5)}));
  // Columns 2 .. 7 hold H1, H2 and Hv, column 8 the coherence: a constant force makes all of them
  // NaN, a constant response all but H1's columns 2 and 3.
  const struct {
    const char* name;
    std::string force, response, warning;
    std::vector<int> nan_columns;  // counted from 1
  } cases[] = {
      {"constant force", "c.txt", "f.txt", "c.txt: the force is constant (every sample -3.5)", {2, 3, 4, 5, 6, 7, 8}},
      {"constant response", "f.txt", "c.txt", "c.txt: the response is constant (every sample -3.5)", {4, 5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    // With and without mean removal, which changes only the 0 Hz line that is skipped below.
    for (const char* detrend : {"none", "mean"}) {
      SCOPED_TRACE(std::string(c.name) + ", detrend " + detrend);
      const command_result r =
          run_frf({"-o", dir / "out", "--detrend", detrend, dir / c.force, dir / c.response});
      // Status 2: results written, with a warning.
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("warning: " + dir / c.warning), std::string::npos) << r.err;
      const std::vector<std::string> lines = read_lines(dir / "out/frf.csv");
      ASSERT_EQ(lines.size(), 2 + n / 2);
      for (std::size_t k = 1; k <= n / 2; ++k) {  // 0 Hz holds the constant's mean without detrending
        const std::vector<std::string> v = csv_fields(lines[1 + k]);
        for (int column : c.nan_columns) EXPECT_EQ(v[column - 1], "nan") << "line " << k << " column " << column;
      }
      const std::string csv = read_file(dir / "out/frf.csv");
      // Neither negative NaN nor an infinity anywhere in the file.
      EXPECT_EQ(csv.find("-nan"), std::string::npos);
      EXPECT_EQ(csv.find("inf"), std::string::npos);
    }
  }
}

// The report's figures on the bundled impact model's kind of system: a
// resonance whose peak is found where the force put energy in, and the
// exponential window's decay and the damping it adds there.
TEST(FrfRun, ReportPeakAndExponentialWindow) {
  temp_dir dir;
  const std::size_t n = 4096;
  // A 5-sample half-sine hit on a 100 Hz, 2 % damped oscillator.
  const double pi = std::numbers::pi;
  // --exp-window 0.1 makes the exponential window fall to 0.1 at the record's last sample.
  std::vector<std::string> args = {"-o", dir / "out", "--exp-window", "0.1"};
  for (int hit = 0; hit < 2; ++hit) {
    std::vector<double> f(n);
    add_pulse(f, 10, 5, 300 + 50 * hit);
    const std::vector<double> x = oscillator(f, 100, 0.02);
    add_pair(dir.path(), hit, f, x, args);
  }
  const command_result r = run_frf(args);
  ASSERT_EQ(r.status, 0) << r.err;
  // exp(-alpha t) reaches 0.1 at t = (n - 1) / kRate; at 1024 Hz that is ln 10 * 1024 / 4095,
  // about 0.576 1/s.
  const double alpha = -std::log(0.1) * kRate / static_cast<double>(n - 1);
  // The figure is formatted exactly as the console prints numbers, so the text must match to the
  // last digit.
  EXPECT_NE(r.out.find("Exponential window: decay " + fmt::format("{}", qv::frf_app::console_number{alpha}) + " 1/s"), std::string::npos)
      << r.out;
  // The peak on the line nearest the damped resonance (100 Hz; lines every 0.25 Hz).
  const std::string peak_at = "Peak of |H1|: ";
  const std::size_t at = r.out.find(peak_at);
  ASSERT_NE(at, std::string::npos) << r.out;
  // Skips past " at " after the label; stod reads the frequency that follows.
  const std::size_t hz = r.out.find(" at ", at) + 4;
  const double peak_hz = std::stod(r.out.substr(hz));
  EXPECT_NEAR(peak_hz, 100, 0.5) << r.out;
  // The damping ratio the window adds is alpha / (2 pi f) at the peak found, about 0.576 / 628, or
  // 9.2e-4 near 100 Hz.
  EXPECT_NE(r.out.find("adds a damping ratio of " + fmt::format("{}", qv::frf_app::console_number{alpha / (2 * pi * peak_hz)})),
            std::string::npos)
      << r.out;
  const std::string info = read_file(dir / "out/frf.info");
  // frf.info records the decay under exp_decay_per_s.
  EXPECT_NE(info.find("\nexp_decay_per_s="), std::string::npos) << info;
  // 4096 samples at 1024 Hz last 4 s.
  EXPECT_NE(r.out.find("force     " + dir / "f1" + ": 4096 samples at 1024 Hz (4 s), peak "),
            std::string::npos)
      << r.out;
}
