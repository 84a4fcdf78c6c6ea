// quorvid-frf on real channels, as a command: sensitivities and units, FRF
// forms, several responses (bytes equal to single runs), several references
// (a 2 x 2 system recovered, correlated forces warned), and the same data as a
// text table, WAV, MATLAB v5 / v7.3 and UFF58 time data giving the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "frf/result_reader.h"
#include "frf_app/channel_runs.h"
#include "frf_channel_writers.h"
#include "frf_test_support.h"
#include "test_support.h"

namespace {

using frf_test::run_frf;
using qv_test::read_file;
using qv_test::temp_dir;
using qv_test::write_file;

constexpr double kRate = frf_test::kRate;

// A final newline adds no empty element, so index 0 is the file's first line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Returns what follows "key=" on the first line starting with it. The "(missing)" result differs
// from an empty value, so a check for "" fails when the key is absent.
std::string info_value(const std::string& info, const std::string& key) {
  for (const std::string& line : lines_of(info))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "(missing)";
}

// line counts frequency lines from 0 Hz; the +1 skips the CSV's first line, and fields 1 and 2 are
// read as the real and imaginary parts.
std::complex<double> h1_at(const std::string& csv, std::size_t line) {
  const std::vector<std::string> f = frf_test::csv_fields(lines_of(csv)[line + 1]);
  return {std::stod(f[1]), std::stod(f[2])};
}

// A random test's channels: force noise, response a damped oscillator's displacement.
struct random_test {
  std::vector<double> t, f, x;
  explicit random_test(std::size_t n = 4096)
      : t(frf_test::times(n)), f(frf_test::noise(n, 1)), x(frf_test::oscillator(f, 80, 0.05)) {}
};

// Segments of 256 samples make the line spacing kRate / 256, which the tests use to turn a line
// number into hertz.
const std::vector<std::string> kWelch = {"--segment", "256", "--window", "hann"};

// a is taken by value, so shared lists such as kWelch stay unchanged.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Channels, SensitivitiesScaleTheValuesExactlyAndTheUnitsAreKept) {
  temp_dir dir;
  const random_test r;
  std::vector<double> f_eu, x_eu;  // numpy's f / 0.00225 and x / 0.0102
  // Dividing by the sensitivity in volts per unit turns volts into units: 2.25 mV/N is 0.00225
  // V/N, so 0.45 V becomes 200 N.
  for (double v : r.f) f_eu.push_back(v / 0.00225);
  for (double v : r.x) x_eu.push_back(v / 0.0102);
  write_file(dir / "volts.txt", frf_test::table({r.t, r.f, r.x}));
  write_file(dir / "eu.txt", frf_test::table({r.t, f_eu, x_eu}));
  // Both positional files are the one recording; the column options pick the force and the
  // response from it.
  const auto cal = run_frf(with(kWelch, {"-o", dir / "cal", "--force-column", "2", "--response-column", "3",
                                         "--force-sensitivity", "2.25mV/N", "--response-sensitivity", "10.2mV/g",
                                         dir / "volts.txt", dir / "volts.txt"}));
  ASSERT_EQ(cal.status, 0) << cal.err;
  const auto eu = run_frf(with(kWelch, {"-o", dir / "eu", "--force-column", "2", "--response-column", "3",
                                        "--force-unit", "N", "--response-unit", "g", dir / "eu.txt", dir / "eu.txt"}));
  ASSERT_EQ(eu.status, 0) << eu.err;
  // Byte equality with the run on pre-scaled values shows the sensitivities act as these same
  // divisions.
  EXPECT_EQ(read_file(dir / "cal/frf.csv"), read_file(dir / "eu/frf.csv"));
  const std::string info = read_file(dir / "cal/frf.info");
  EXPECT_EQ(info_value(info, "force_unit"), "N");
  EXPECT_EQ(info_value(info, "response_unit"), "g");
  EXPECT_EQ(info_value(info, "frf_unit"), "g/N");
  // Sensitivities are recorded in V per unit: 2.25mV/N as 0.00225.
  EXPECT_EQ(info_value(info, "force_sensitivity"), "0.00225");
  EXPECT_EQ(info_value(info, "response_sensitivity"), "0.0102");
  EXPECT_EQ(info_value(read_file(dir / "eu/frf.info"), "frf_unit"), "g/N");
}

// The displacement response in all three forms: H1 times (j 2 pi f)^k of the
// receptance run, nan at 0 Hz only where the conversion divides.
TEST(Channels, FormsConvertAKnownResponse) {
  temp_dir dir;
  const random_test r;
  write_file(dir / "rec.txt", frf_test::table({r.t, r.f, r.x}));
  const std::vector<std::string> base = with(kWelch, {"--force-column", "2", "--response-column", "3"});
  // This plain run is the receptance every form below is compared with.
  ASSERT_EQ(run_frf(with(base, {"-o", dir / "plain", "--response-unit", "mm", dir / "rec.txt", dir / "rec.txt"})).status, 0);
  const std::string plain = read_file(dir / "plain/frf.csv");
  struct row {
    const char* form;
    const char* quantity_option;  // "" or a --response-quantity
    int k;
    const char* unit;
  };
  // k is the power of j 2 pi f each form multiplies by. The last row names the quantity instead of
  // a unit, so its frf_unit goes unchecked.
  for (const row& c : {row{"receptance", "", 0, "mm/N"}, row{"mobility", "", 1, "(mm/s)/N"},
                       row{"accelerance", "", 2, "(mm/s^2)/N"}, row{"accelerance", "displacement", 2, ""}}) {
    SCOPED_TRACE(std::string(c.form) + " " + c.quantity_option);
    std::vector<std::string> args = with(base, {"-o", dir / "form", "--form", c.form});
    if (*c.quantity_option) {
      args.insert(args.end(), {"--response-quantity", c.quantity_option});
    } else {
      // Without a quantity the unit mm is what marks the response as displacement; mobility with
      // neither is a usage error.
      args.insert(args.end(), {"--response-unit", "mm", "--force-unit", "N"});
    }
    const auto run = run_frf(with(args, {dir / "rec.txt", dir / "rec.txt"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string csv = read_file(dir / "form/frf.csv");
    const std::string info = read_file(dir / "form/frf.info");
    EXPECT_EQ(info_value(info, "form"), c.form);
    if (*c.unit) {
      EXPECT_EQ(info_value(info, "frf_unit"), c.unit);
    }
    for (std::size_t line = 1; line <= 128; line += 9) {
      const double w = 2 * std::numbers::pi * double(line) * kRate / 256;
      const std::complex<double> want = h1_at(plain, line) * std::pow(std::complex<double>(0, w), c.k);
      // A relative bound of 1e-12, so the conversion must match the multiplication nearly to
      // rounding.
      EXPECT_LE(std::abs(h1_at(csv, line) - want), 1e-12 * std::abs(want)) << line;
    }
  }
  // Receptance from an acceleration: divided by (j 2 pi f)^2, nan at 0 Hz.
  ASSERT_EQ(run_frf(with(base, {"-o", dir / "acc", "--response-unit", "m/s^2", "--form", "receptance",
                                dir / "rec.txt", dir / "rec.txt"})).status, 0);
  const std::string acc = read_file(dir / "acc/frf.csv");
  // The first data line is 0 Hz; its real and imaginary parts are nan because the conversion
  // divides by (j 0)^2.
  EXPECT_EQ(lines_of(acc)[1].substr(0, 10), "0,nan,nan,");
  // Dividing m/s^2 by (j 2 pi f)^2 leaves a displacement in m.
  EXPECT_EQ(info_value(read_file(dir / "acc/frf.info"), "response_unit"), "m");
  // What the pictures label their axes with, as quorvid-plot reads the folder.
  const qv::frf::result_folder folder = qv::frf::read_result_folder(dir / "acc");
  ASSERT_TRUE(folder.info.has_value());
  EXPECT_EQ(folder.info->response_unit, "m");
  // No --force-unit was given, so the force unit read back is empty.
  EXPECT_EQ(folder.info->force_unit, "");
}

TEST(Channels, UsageErrorsOfTheNewOptions) {
  temp_dir dir;
  // A two-line table: each case must be refused as a usage error before the contents matter.
  write_file(dir / "f.txt", "0 1\n1 2\n");
  struct row {
    std::vector<std::string> args;
    const char* message;
  };
  const row rows[] = {
      {{"--force-sensitivity", "0"}, "--force-sensitivity: the sensitivity '0' must be a finite number above 0"},
      {{"--response-sensitivity", "-1mV/g"}, "above 0"},
      {{"--response-sensitivity", "nan"}, "'nan' must be a finite number above 0"},
      {{"--force-sensitivity", "2.25mX/N"}, "is not in V, mV or uV per unit"},
      {{"--force-sensitivity", "2.25mV/N", "--force-unit", "lbf"}, "gives the unit 'N', --force-unit 'lbf'"},
      {{"--form", "mobility"}, "--form mobility needs the response's quantity"},
      {{"--form", "inertance", "--response-unit", "g"}, "--form: 'inertance' is not accelerance"},
      {{"--response-quantity", "velocity", "--response-unit", "mm"}, "the response unit 'mm' is displacement"},
      {{"--response-column", "2,3", "--response-dof", "1:+Z,2:+Z,3:+Z"}, "3 DOFs for 2 response channels"},
      {{"--response-column", "2,3", "--response-dof", "1:+Z,2:+Z", "--reference-dof", "7"}, "--reference-dof"},
      {{"--force-column", "2,3", "--trigger", "1"}, "leave out --trigger"},
      {{"--force-column", "2,3", "--response-column", "4", "--uff", dir / "h.uff"},
       "--uff is not written with several references"},
  };
  for (const row& r : rows) {
    const auto run = run_frf(with(r.args, {dir / "f.txt", dir / "f.txt"}));
    // 64 is the usage-error status, as the command's help text lists it.
    EXPECT_EQ(run.status, 64) << r.message;
    // Each expected message need only appear as a substring of standard error.
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
  }
}

// One recording of time, force and two responses (columns 1 to 4).
void write_two_response_recording(const std::string& path) {
  const random_test r;
  // Column 4 comes from another oscillator, so the two responses give different FRFs.
  const std::vector<double> y = frf_test::oscillator(r.f, 150, 0.03);
  write_file(path, frf_test::table({r.t, r.f, r.x, y}));
}

TEST(Channels, SeveralResponsesGiveTheBytesOfSingleRuns) {
  temp_dir dir;
  write_two_response_recording(dir / "rec.txt");
  // The DOFs pair with the response columns in order: 3:+X with column 3, 4:-Y with column 4.
  const auto both = run_frf(with(kWelch, {"-o", dir / "all", "--force-column", "2", "--response-column", "3,4",
                                          "--response-dof", "3:+X,4:-Y", "--uff", dir / "all.uff", dir / "rec.txt",
                                          dir / "rec.txt"}));
  ASSERT_EQ(both.status, 0) << both.err;
  for (const char* column : {"3", "4"}) {
    const auto one = run_frf(with(kWelch, {"-o", dir / "one", "--force-column", "2", "--response-column", column,
                                           dir / "rec.txt", dir / "rec.txt"}));
    ASSERT_EQ(one.status, 0) << one.err;
    // With no header line the folders are cN, named by response column.
    EXPECT_EQ(read_file(dir / ("all/c" + std::string(column) + "/frf.csv")), read_file(dir / "one/frf.csv")) << column;
  }
  const std::string uff = read_file(dir / "all.uff");
  // UFF labels read H1 response/reference; the reference here is the default 1:+Z.
  EXPECT_NE(uff.find("H1 3:+X/1:+Z"), std::string::npos);
  EXPECT_NE(uff.find("H1 4:-Y/1:+Z"), std::string::npos);
  // Each channel's frf.info names its DOF, and the default reference.
  EXPECT_NE(read_file(dir / "all/c4/frf.info").find("\nresponse_dof=4:-Y\nreference_dof=1:+Z\n"), std::string::npos);
  // A single run without --response-dof gives its response 1:+Z as well.
  EXPECT_NE(read_file(dir / "one/frf.info").find("\nresponse_dof=1:+Z\nreference_dof=1:+Z\n"), std::string::npos);
}

// A reference DOF given beside a list of response DOFs is every channel's reference.
TEST(Channels, ReferenceDofHoldsForEveryResponseOfAList) {
  temp_dir dir;
  write_two_response_recording(dir / "rec.txt");
  const auto run = run_frf(with(kWelch, {"-o", dir / "all", "--force-column", "2", "--response-column", "3,4",
                                         "--response-dof", "3:+X,4:-Y", "--reference-dof", "9:-Z", "--uff",
                                         dir / "all.uff", dir / "rec.txt", dir / "rec.txt"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string uff = read_file(dir / "all.uff");
  EXPECT_NE(uff.find("H1 3:+X/9:-Z"), std::string::npos);
  EXPECT_NE(uff.find("H1 4:-Y/9:-Z"), std::string::npos);
  EXPECT_NE(read_file(dir / "all/c3/frf.info").find("\nresponse_dof=3:+X\nreference_dof=9:-Z\n"), std::string::npos);
}

// An impact recording with three responses, hits cut at a trigger: the
// force's hits are cut and checked once, so a force that reaches no trigger
// is one message (not one per response); each response is checked on its
// own, so the one clipped in hit 2 has that hit dropped by --auto-reject and
// the others keep it; and every folder's files are the bytes of the run of
// that response alone.
TEST(Channels, SeveralResponsesOfAnImpactShareTheForcesHits) {
  temp_dir dir;
  const std::size_t n = 8192;
  std::vector<double> f(n, 0.0);
  // Four hits, each eight samples of a half sine: k = 0 to 7 gives 100 sin(pi/9) to 100 sin(8
  // pi/9), peaking near 98.5 at k = 3 and 4, between the triggers 20 and 500 used below.
  for (const std::size_t at : {1000, 3000, 5000, 7000}) {
    for (std::size_t k = 0; k < 8; ++k) f[at + k] = 100 * std::sin(std::numbers::pi * double(k + 1) / 9);
  }
  const std::vector<double> x = frf_test::oscillator(f, 80, 0.05), y = frf_test::oscillator(f, 150, 0.03);
  std::vector<double> clipped = y;
  double top = 0;
  // top is the clean response's peak over samples 3000 to 4999, the span after the second hit;
  // clipping at 70 percent of top spoils that hit in column 5 only.
  for (std::size_t k = 3000; k < 5000; ++k) top = std::max(top, clipped[k]);
  for (std::size_t k = 3000; k < 5000; ++k) clipped[k] = std::clamp(clipped[k], -0.7 * top, 0.7 * top);
  // Columns 1 to 5: time, force, x, y and the clipped copy of y.
  write_file(dir / "rec.txt", frf_test::table({frf_test::times(n), f, x, y, clipped}));
  const std::vector<std::string> impact = {"--trigger", "20", "--length", "1", "--auto-reject",
                                           "--force-column", "2"};

  const auto all = run_frf(with(impact, {"-o", dir / "all", "--response-column", "3,4,5", dir / "rec.txt",
                                         dir / "rec.txt"}));
  EXPECT_EQ(all.status, 0) << all.err;
  for (const char* column : {"3", "4", "5"}) {
    SCOPED_TRACE(column);
    const auto one = run_frf(with(impact, {"-o", dir / "one", "--response-column", column, dir / "rec.txt",
                                           dir / "rec.txt"}));
    EXPECT_EQ(one.status, 0) << one.err;
    // Hits are cut once from the force, so each response's hit files must equal those of its lone
    // run byte for byte.
    for (const char* file : {"frf.csv", "hits.csv", "hits_time.csv"}) {
      EXPECT_EQ(read_file(dir / ("all/c" + std::string(column) + "/" + file)),
                read_file(dir / ("one/" + std::string(file))))
          << file;
    }
    const std::string info = read_file(dir / ("all/c" + std::string(column) + "/frf.info"));
    // Only the clipped column 5 drops hit 2; the others hold dropped_hits with an empty value,
    // which differs from the "(missing)" an absent key gives.
    EXPECT_EQ(info_value(info, "dropped_hits"), std::string(column) == "5" ? "2" : "") << info;
  }

  // 500 lies above the force's peak of about 98.5, and no --auto-reject is given.
  const auto none = run_frf(with({"--trigger", "500", "--force-column", "2"},
                                 {"-o", dir / "none", "--response-column", "3,4,5", dir / "rec.txt", dir / "rec.txt"}));
  EXPECT_EQ(none.status, 1);
  const std::string no_hit = dir / "rec.txt" + ": no hit found";
  ASSERT_NE(none.err.find(no_hit), std::string::npos) << none.err;
  // A second search past the first match must fail, so the message appears once for the three
  // responses.
  EXPECT_EQ(none.err.find(no_hit, none.err.find(no_hit) + 1), std::string::npos) << "one message: " << none.err;
}

// The folders of a response list: the header's names made safe, else cN;
// names that make no folder or would share one give way to cN.
TEST(Channels, FoldersFromHeaderNames) {
  using ref = qv::frf_app::command_options::channel_ref;
  // Each case gives the response channels, the header's names and the folders wanted. "a b" and
  // "a/b" both make a_b, so both give way to c2 and c3; a three-name header has none for column 4;
  // column 3's name c4 would take the folder of column 4, whose empty name makes it c4.
  const struct {
    const char* what;
    std::vector<ref> channels;
    std::vector<std::string> header, want;
  } cases[] = {
      {"header names made safe", {{3}, {4}}, {"t", "F [N]", "acc x", "acc/y"}, {"acc_x", "acc_y"}},
      {"no header", {{3}, {4}}, {}, {"c3", "c4"}},
      {"a header shorter than the columns", {{3}, {4}}, {"t", "f", "x"}, {"x", "c4"}},
      {"two names of one folder", {{2}, {3}, {4}}, {"t", "a b", "a/b", "z"}, {"c2", "c3", "z"}},
      {"names that make no folder", {{2}, {3}, {4}}, {"t", ".", "..", ""}, {"c2", "c3", "c4"}},
      {"a name that is another column's cN", {{3}, {4}}, {"t", "f", "c4", ""}, {"c3", "c4"}},
      {"MATLAB vectors by name", {{0, "acc x"}, {0, "acc.y"}}, {}, {"acc_x", "acc.y"}},
  };
  // channel_folders is checked directly, without running the command; MATLAB channels come by
  // vector name with column 0, and the dot in acc.y is kept.
  for (const auto& c : cases) EXPECT_EQ(qv::frf_app::channel_folders(c.channels, c.header), c.want) << c.what;

  temp_dir dir;
  const random_test r;
  // A header with ", " separators; columns 3 and 4 hold the same x, so the two folders must hold
  // equal bytes.
  write_file(dir / "rec.txt", frf_test::table({r.t, r.f, r.x, r.x}, ", ", "time, force, acc x, acc/y\n"));
  const auto run = run_frf(with(kWelch, {"-o", dir / "out", "--force-column", "2", "--response-column", "3,4",
                                         dir / "rec.txt", dir / "rec.txt"}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir / "out/acc_x/frf.csv"), read_file(dir / "out/acc_y/frf.csv"));
}

TEST(Channels, TwoReferencesRecoverA2x2SystemAndWarnOfCorrelatedForces) {
  temp_dir dir;
  const std::size_t n = 1 << 15;
  const std::vector<double> t = frf_test::times(n), f1 = frf_test::noise(n, 1), f2 = frf_test::noise(n, 2);
  // x1 = a f1 + b f2, x2 = c f1 + d f2 with short FIR filters: known FRFs.
  const std::vector<std::vector<double>> taps = {{1.0, 0.5}, {0.3, -0.2}, {-0.4, 0.6}, {0.8, 0.1}};
  auto fir = [](const std::vector<double>& v, const std::vector<double>& b) { return frf_test::filtered(v, b, 0); };
  // x1 and x2 start as f1's parts; the f2 parts b2 and d2 are added sample by sample below.
  std::vector<double> x1 = fir(f1, taps[0]), x2 = fir(f1, taps[2]);
  const std::vector<double> b2 = fir(f2, taps[1]), d2 = fir(f2, taps[3]);
  for (std::size_t i = 0; i < n; ++i) {
    x1[i] += b2[i];
    x2[i] += d2[i];
  }
  write_file(dir / "rec.txt", frf_test::table({t, f1, f2, x1, x2}));
  const auto run = run_frf(with(kWelch, {"-o", dir / "mimo", "--force-column", "2,3", "--response-column", "4,5",
                                         dir / "rec.txt", dir / "rec.txt"}));
  ASSERT_EQ(run.status, 0) << run.err;
  const char* folders[] = {"c4-c2", "c4-c3", "c5-c2", "c5-c3"};
  for (std::size_t e = 0; e < 4; ++e) {
    SCOPED_TRACE(folders[e]);
    const std::string csv = read_file(dir / ("mimo/" + std::string(folders[e])) + "/frf.csv");
    for (std::size_t line = 1; line < 128; line += 7) {
      const double f = double(line) * kRate / 256;
      std::complex<double> want;
      // The FIR's frequency response, the sum of b_j e^(-j 2 pi f j / kRate): taps {1.0, 0.5} give
      // 1.5 at 0 Hz and 0.5 at kRate / 2.
      for (std::size_t j = 0; j < taps[e].size(); ++j)
        want += taps[e][j] * std::polar(1.0, -2 * std::numbers::pi * f * double(j) / kRate);
      EXPECT_LT(std::abs(h1_at(csv, line) - want), 0.02) << f << " Hz";
      const std::vector<std::string> fields = frf_test::csv_fields(lines_of(csv)[line + 1]);
      // Field 3 must be nan on each checked line of these two-reference results.
      EXPECT_EQ(fields[3], "nan");
      // Field 7 is the multiple coherence; the two forces explain each response fully, so it stays
      // near 1.
      EXPECT_GT(std::stod(fields[7]), 0.999) << "multiple coherence at " << f << " Hz";
    }
    EXPECT_EQ(info_value(read_file(dir / ("mimo/" + std::string(folders[e])) + "/frf.info"), "references"), "2");
  }
  // The second shaker driven by the first one's signal.
  std::vector<double> copy = f1;
  // Halving f1 makes the second force a scaled copy of the first, correlated at every frequency.
  for (double& v : copy) v *= 0.5;
  write_file(dir / "corr.txt", frf_test::table({t, f1, copy, x1}));
  const auto corr = run_frf(with(kWelch, {"-o", dir / "corr", "--force-column", "2,3", "--response-column", "4",
                                          dir / "corr.txt", dir / "corr.txt"}));
  // Status 2 is a run that finished with a warning.
  EXPECT_EQ(corr.status, 2);
  EXPECT_NE(corr.err.find("the forces are correlated from 0 to 512 Hz"), std::string::npos) << corr.err;
  // Index 5 is the fourth line after 0 Hz, 4 * kRate / 256 = 16 Hz; with correlated forces its H1
  // fields are nan.
  EXPECT_EQ(lines_of(read_file(dir / "corr/c4-c2/frf.csv"))[5].substr(0, 13), "16,nan,nan,na");
}

// The same samples as a text table and in every other kind of file: the same frf.csv bytes.
TEST(Channels, TheSameDataInEveryFileKindGivesTheSameBytes) {
  temp_dir dir;
  const std::size_t n = 4096;
  // Limits 2^15 and 2^23 span the whole 16-bit and 24-bit code ranges.
  const std::vector<int> f16 = frf_test::codes(n, 1 << 15, 1), x16 = frf_test::codes(n, 1 << 15, 2);
  const std::vector<int> f24 = frf_test::codes(n, 1 << 23, 3), x24 = frf_test::codes(n, 1 << 23, 4);
  auto fractions = [](const std::vector<int>& v, int bits) {
    std::vector<double> out;
    // A code over 2^(bits-1) is its fraction of full scale, which the text table carries: 16384 in
    // 16 bits is 0.5.
    for (int c : v) out.push_back(c / std::ldexp(1.0, bits - 1));
    return out;
  };
  // The files below hold no time column, so the rate comes from --fs and columns 1 and 2 are the
  // first two channels.
  const std::vector<std::string> common = with(kWelch, {"--time-column", "0", "--fs", "1024", "--force-column", "1",
                                                        "--response-column", "2"});
  auto same_as_text = [&](const std::string& file, const std::vector<double>& f, const std::vector<double>& x) {
    // The text table holds just the two channels, so it shares column numbers with the WAV, MATLAB
    // and UFF files.
    write_file(dir / "text.txt", frf_test::table({f, x}));
    const auto text = run_frf(with(common, {"-o", dir / "text", dir / "text.txt", dir / "text.txt"}));
    ASSERT_EQ(text.status, 0) << text.err;
    const auto other = run_frf(with(common, {"-o", dir / "other", file, file}));
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(read_file(dir / "other/frf.csv"), read_file(dir / "text/frf.csv")) << file;
  };
  frf_test::write_wav(dir / "16.wav", SF_FORMAT_PCM_16, 1024, {f16, x16});
  same_as_text(dir / "16.wav", fractions(f16, 16), fractions(x16, 16));
  frf_test::write_wav(dir / "24.wav", SF_FORMAT_PCM_24, 1024, {f24, x24});
  same_as_text(dir / "24.wav", fractions(f24, 24), fractions(x24, 24));
  std::vector<std::vector<float>> floats(2);
  std::vector<double> ff, fx;
  // Each float is widened back to double for the text table, so the table holds exactly what the
  // float WAV stores.
  for (double v : frf_test::noise(n, 5)) floats[0].push_back(float(v)), ff.push_back(double(float(v)));
  for (double v : frf_test::noise(n, 6)) floats[1].push_back(float(v * 0.1)), fx.push_back(double(float(v * 0.1)));
  frf_test::write_wav(dir / "float.wav", SF_FORMAT_FLOAT, 1024, {}, floats);
  same_as_text(dir / "float.wav", ff, fx);

  const random_test r;
  // One variable named data, a 4096 x 2 matrix whose columns are the force and the response.
  frf_test::write_mat(dir / "v5.mat", MAT_FT_MAT5, {{"data", {r.f, r.x}}});
  same_as_text(dir / "v5.mat", r.f, r.x);
  frf_test::write_mat(dir / "v73.mat", MAT_FT_MAT73, {{"data", {r.f, r.x}}});
  same_as_text(dir / "v73.mat", r.f, r.x);

  std::vector<std::string> fs_text, xs_text;
  std::vector<double> fv, xv;
  char buf[32];
  for (std::size_t i = 0; i < n; ++i) {
    // The force uses the single-precision field and the response the double one; each table value
    // is the stod of the same string, so the table holds what the UFF file carries.
    std::snprintf(buf, sizeof buf, "%.5E", r.f[i]);
    fs_text.push_back(buf);
    fv.push_back(std::stod(buf));
    std::snprintf(buf, sizeof buf, "%.12E", r.x[i]);
    xs_text.push_back(buf);
    xv.push_back(std::stod(buf));
  }
  // Two datasets, force at node 1 and response at node 2, both direction 3; their order gives
  // channels 1 and 2.
  write_file(dir / "time.uff", frf_test::uff58_time(fs_text, true, 1 / kRate, 1, 3) +
                                   frf_test::uff58_time(xs_text, false, 1 / kRate, 2, 3));
  same_as_text(dir / "time.uff", fv, xv);
}

TEST(Channels, BadChannelsAreNamedAndEarlierResultsStayWhole) {
  temp_dir dir;
  const random_test r;
  write_file(dir / "rec.txt", frf_test::table({r.t, r.f, r.x}));
  const std::vector<std::string> args = with(kWelch, {"-o", dir / "out", "--force-column", "2", "--response-column", "3"});
  ASSERT_EQ(run_frf(with(args, {dir / "rec.txt", dir / "rec.txt"})).status, 0);
  const std::string before = read_file(dir / "out/frf.csv");
  // A one-channel WAV: the force column 2 asked for lies past its only channel, and the message
  // names it.
  frf_test::write_wav(dir / "mono.wav", SF_FORMAT_PCM_16, 1024, {frf_test::codes(4096, 100, 1)});
  const auto run = run_frf(with(args, {dir / "mono.wav", dir / "mono.wav"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(dir / "mono.wav" + ": channel 2 asked, the file holds 1"), std::string::npos) << run.err;
  // The failed run leaves the earlier frf.csv byte for byte.
  EXPECT_EQ(read_file(dir / "out/frf.csv"), before);

  // A WAV file carries its rate: --fs giving another is refused, naming both.
  frf_test::write_wav(dir / "two.wav", SF_FORMAT_PCM_16, 1024,
                      {frf_test::codes(4096, 100, 1), frf_test::codes(4096, 50, 2)});
  const std::vector<std::string> wav = with(kWelch, {"-o", dir / "out", "--time-column", "0", "--force-column", "1",
                                                     "--response-column", "2"});
  const auto other = run_frf(with(wav, {"--fs", "2048", dir / "two.wav", dir / "two.wav"}));
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find(dir / "two.wav" +
                           ": channel 1: --fs gives 2048 Hz, but the file's own sample rate is 1024 Hz"),
            std::string::npos)
      << other.err;
  EXPECT_EQ(read_file(dir / "out/frf.csv"), before);
  // An --fs equal to the file's own rate is accepted.
  EXPECT_EQ(run_frf(with(wav, {"--fs", "1024", dir / "two.wav", dir / "two.wav"})).status, 0) << "the file's own rate";
}

}  // namespace
