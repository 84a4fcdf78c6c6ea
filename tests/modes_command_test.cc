// quorvid-modes as a command: a 5-DOF chain's FRFs as quorvid-frf's UFF58
// file, as a foreign writer's file (single precision, mobility in mm/s per N)
// and as a roving-hammer test run through quorvid-frf --points (its folder,
// and its points' folders, each one run's), each giving the chain's modes and
// the result files' layouts; the warnings and their
// status; refusals that leave earlier results whole; usage errors.
#include "modes_app/command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "frf/uff58.h"
#include "frf_test_support.h"
#include "modes_model.h"
#include "test_support.h"

namespace {

// One damping ratio per mode of the five-DOF chain; the same list feeds every file built here and
// the closed-form truth the results are checked against.
const std::vector<double> kChainDamping = {0.02, 0.015, 0.01, 0.008, 0.005};

// The exit status and the captured standard output and error of one in-process run.
struct modes_run {
  int status = -1;
  std::string out, err;
};

// Puts the program name first so `args` reads like a command line without argv[0], then calls the
// command's entry point with string streams instead of starting a process.
modes_run run_modes(std::vector<std::string> args) {
  args.insert(args.begin(), "quorvid-modes");
  std::ostringstream out, err;
  const int status = qv::modes_app::run_modes(args, out, err);
  return {status, out.str(), err.str()};
}

// Every file and every expectation uses this one system, so the modes found can be compared with
// its closed-form modes.
modes_test::system the_chain() { return modes_test::chain(5, 1.0, 1e6, kChainDamping); }

// The chain's accelerances at 0 to 500 Hz by 0.25 Hz, hammer at DOF i + 1,
// accelerometer at DOF 5, as quorvid-frf writes them (points `skip` left out).
std::string chain_uff(int skip = -1) {
  const modes_test::system chain = the_chain();
  // 2001 lines from 0 Hz by 0.25 Hz end at 0 + 2000 × 0.25 = 500 Hz, which covers every band the
  // tests ask for.
  const std::vector<double> f = modes_test::lines(0, 0.25, 2001);
  std::string text;
  for (int i = 0; i < 5; ++i) {
    // With skip = 4, point P5 is left out; its response DOF 5 is the reference DOF, so the file
    // then has no driving point.
    if (i == skip) continue;
    // Output index 4 is DOF 5 (zero-based), the accelerometer; input i is the hammer DOF i + 1.
    const auto h = modes_test::frf(chain, static_cast<std::size_t>(i), 4, f, modes_test::form::accelerance);
    // Direction 3 comes out as +Z in the results (shapes.csv "1,+Z,", modes.info
    // "driving_point=5:+Z").
    const qv::frf::uff_point point{.name = frf_test::numbered("P", static_cast<std::size_t>(i + 1)), .response = {i + 1, 3}, .reference = {5, 3},
                                   .response_unit = "m/s^2", .force_unit = "N", .df_hz = 0.25};
    (void)qv::frf::append_uff58_frf(text, point, qv::frf::frf_estimator::h1, h, i + 1);
  }
  // The UFF58 datasets are appended one after another, P1 to P5, less any skipped point.
  return text;
}

// Skips the header row. strtod gives 0 for a field with no number, so text columns such as the
// direction "+Z" read as 0 and are not compared.
std::vector<std::vector<double>> csv_numbers(const std::string& path) {
  std::vector<std::vector<double>> rows;
  const std::vector<std::string> lines = qv_test::read_lines(path);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::vector<double> row;
    for (const std::string& field : frf_test::csv_fields(lines[k])) row.push_back(std::strtod(field.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

// modes.csv and shapes.csv against the chain: frequencies and damping within
// the relative tolerances, the mass-normalised shapes within `shape_tolerance`
// of the driving point's amplitude.
void expect_chain_modes(const std::string& dir, double frequency_tolerance, double damping_tolerance,
                        double shape_tolerance) {
  const modes_test::system chain = the_chain();
  const auto modes = csv_numbers(dir + "/modes.csv");
  // Asserted first, so the indexing below cannot run past a short file.
  ASSERT_EQ(modes.size(), 5u);
  const auto shapes = csv_numbers(dir + "/shapes.csv");
  ASSERT_EQ(shapes.size(), 5u);
  for (std::size_t r = 0; r < 5; ++r) {
    SCOPED_TRACE("mode " + std::to_string(r + 1));
    // Modes must be numbered 1 to 5 in row order, which also fixes their order against
    // chain.modes.
    EXPECT_EQ(modes[r][0], static_cast<double>(r + 1));
    EXPECT_NEAR(modes[r][1], chain.modes[r].frequency_hz(), frequency_tolerance * chain.modes[r].frequency_hz());
    EXPECT_NEAR(modes[r][2], chain.modes[r].zeta, damping_tolerance * chain.modes[r].zeta);
    // Only the signs of the two standard-deviation columns are checked here.
    EXPECT_GE(modes[r][3], 0);
    EXPECT_GE(modes[r][4], 0);
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(shapes[i][0], static_cast<double>(i + 1));
      // Mode r's real part is column 2 + 2r (mode 1 in column 2, mode 5 in column 10); the
      // tolerance scales with DOF 5's amplitude, so every DOF is held to the same absolute error.
      EXPECT_NEAR(shapes[i][2 + 2 * r], chain.modes[r].shape[i], shape_tolerance * chain.modes[r].shape[4]);
    }
  }
}

TEST(ModesCommand, QuorvidFrfUffGivesTheChainAndTheFilesLayouts) {
  qv_test::temp_dir dir;
  qv_test::write_file(dir / "chain.uff", chain_uff());
  // The band 20 to 400 Hz is the one the other tests use and the one modes.info must record.
  const modes_run r = run_modes({dir / "chain.uff", "--fmin", "20", "--fmax", "400", "-o", dir / "modes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Clean double-precision input, so the tight tolerances apply: 0.01 % in frequency, 1 % in
  // damping and in shape.
  expect_chain_modes(dir / "modes", 1e-4, 0.01, 0.01);

  const auto modes = qv_test::read_lines(dir / "modes/modes.csv");
  EXPECT_EQ(modes[0], "mode,frequency_hz,damping_ratio,frequency_sd_hz,damping_ratio_sd");
  const auto shapes = qv_test::read_lines(dir / "modes/shapes.csv");
  EXPECT_EQ(shapes[0], "node,direction,mode_1_re,mode_1_im,mode_2_re,mode_2_im,mode_3_re,mode_3_im,mode_4_re,"
                       "mode_4_im,mode_5_re,mode_5_im");
  // Node 1 comes first, with direction +Z read from direction code 3.
  EXPECT_EQ(shapes[1].substr(0, 5), "1,+Z,");
  const auto stab = qv_test::read_lines(dir / "modes/stabilisation.csv");
  EXPECT_EQ(stab[0], "order,frequency_hz,damping_ratio,status");
  std::size_t selected = 0;
  // Each stabilisation row must carry one of the six known statuses, and exactly five rows, one
  // per mode, are "selected".
  for (std::size_t k = 1; k < stab.size(); ++k) {
    const std::string status = frf_test::csv_fields(stab[k]).at(3);
    EXPECT_TRUE(status == "new" || status == "frequency" || status == "damping" || status == "shape" ||
                status == "stable" || status == "selected") << stab[k];
    selected += status == "selected";
  }
  EXPECT_EQ(selected, 5u);
  const std::string info = qv_test::read_file(dir / "modes/modes.info");
  // Keys that end in a newline pin their whole value; keys that end in "=" only have to be
  // present.
  for (const char* key : {"run_id=", "fmin_hz=20\n", "fmax_hz=400\n", "form=accelerance\n", "driving_point=5:+Z\n",
                          "rule_min_mac=0.98\n", "rule_frequency_tolerance=0.01\n", "fit_error_3:+Z=", "modes=5\n"})
    EXPECT_NE(info.find(key), std::string::npos) << key;
  // Dataset 55 per mode: the eigenvalue record, then per node a 3-DOF vector.
  const auto uff = qv_test::read_lines(dir / "modes/shapes.uff");
  // Each mode's block is 2 + 5 + 3 + 5 × 2 + 1 = 21 lines, so five modes give 105.
  ASSERT_EQ(uff.size(), 5u * (2 + 5 + 3 + 5 * 2 + 1));
  EXPECT_EQ(uff[1], "    55");
  // These two lines pin the fixed layout of right-aligned, ten-character integer fields in the
  // first mode's block.
  EXPECT_EQ(uff[7], "         1         3         2         8         5         3");
  EXPECT_EQ(uff[8], "         2         6         1         1");
  // The summary on standard output names the modes, the rules, the MAC, the fit error and the
  // driving point.
  for (const char* part : {"Modes:", "Rules:", "MAC", "Fit error", "Driving point: 5:+Z"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

// Another program's layout: single-precision complex data (6E13.5), mobility
// (record 9 type 11) in mm/s per N, a header dataset before, CR LF line ends.
TEST(ModesCommand, ForeignUffInMobilityAndMillimetres) {
  const modes_test::system chain = the_chain();
  // 1700 lines from 10 Hz end at 10 + 1699 × 0.25 = 434.75 Hz, past the 400 Hz band.
  const std::vector<double> f = modes_test::lines(10, 0.25, 1700);
  // Dataset 151 comes before any dataset 58, so the reader must step over datasets it does not
  // use.
  std::string text = "    -1\r\n   151\r\nchain\r\n    -1\r\n";
  for (int i = 0; i < 5; ++i) {
    const auto h = modes_test::frf(chain, static_cast<std::size_t>(i), 4, f, modes_test::form::mobility);
    char line[96];
    text += "    -1\r\n    58\r\nH point\r\n\r\n\r\n\r\n\r\n";
    // Record 6 gives response node i + 1 and reference node 5, both in direction 3, as in
    // chain_uff.
    std::snprintf(line, sizeof line, "%5d%10d%5d%10d %-10s%10d%4d %-10s%10d%4d\r\n", 4, i + 1, 0, 0, "PT", i + 1, 3,
                  "PT", 5, 3);
    text += line;
    // The count of 1700 in this record must match the number of complex values written below.
    std::snprintf(line, sizeof line, "%10d%10d%10d%13.5E%13.5E%13.5E\r\n", 5, 1700, 1, 10.0, 0.25, 0.0);
    text += line;
    text += "        18    0    0    0 Frequency            Hz\r\n"
            "        11    1    0    0 Velocity             mm/s\r\n"
            "        13    0    1    0 Force                N\r\n"
            "         0    0    0    0\r\n";
    std::size_t on_line = 0;
    for (const auto& v : h) {
      // The closed-form mobility is in m/s per N; scaling it by 1000 gives the mm/s the unit line
      // declares, so the reader has to scale it back.
      for (double part : {v.real() * 1000, v.imag() * 1000}) {
        std::snprintf(line, sizeof line, "%13.5E", part);
        text += line;
        // Six values per line; the comma expression ends the line and resets the count in one
        // statement.
        if (++on_line == 6) text += "\r\n", on_line = 0;
      }
    }
    // 1700 complex values are 3400 numbers, and 3400 = 566 × 6 + 4, so the last line holds four
    // numbers and is closed here.
    if (on_line > 0) text += "\r\n";
    text += "    -1\r\n";
  }
  qv_test::temp_dir dir;
  qv_test::write_file(dir / "foreign.unv", text);
  const modes_run r = run_modes({dir / "foreign.unv", "--fmin", "20", "--fmax", "400", "-o", dir / "modes"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Six significant digits in the file.
  expect_chain_modes(dir / "modes", 1e-4, 0.01, 0.01);
  // The FRF form comes from the file's records, not from an option.
  EXPECT_NE(qv_test::read_file(dir / "modes/modes.info").find("form=mobility\n"), std::string::npos);
}

// A roving-hammer test: one hit per point (a half-sine force pulse), the
// chain's displacement at DOF 5 sampled at 1024 Hz, through quorvid-frf
// --points; its folder is quorvid-modes' input.
TEST(ModesCommand, QuorvidFrfPointsFolder) {
  const modes_test::system chain = the_chain();
  qv_test::temp_dir dir;
  const std::size_t n = 4096;
  const double dt = 1 / frf_test::kRate;
  std::vector<double> force(n, 0.0);
  // The force is zero outside the pulse, which the convolution below relies on to skip most
  // samples.
  frf_test::add_pulse(force, 10, 6, 100);
  std::string points;
  for (std::size_t i = 0; i < 5; ++i) {
    // The sampled impulse response of the receptance (impulse-invariant:
    // its poles are the chain's exactly), convolved with the force.
    std::vector<double> impulse(n, 0.0);
    // k starts at 1 because sin(0) = 0 makes the first sample zero in any case.
    for (std::size_t k = 1; k < n; ++k)
      for (const modes_test::mode& m : chain.modes) {
        const double wd = m.omega * std::sqrt(1 - m.zeta * m.zeta), t = static_cast<double>(k) * dt;
        // Each mode adds dt · φ_i φ_5 · e^(−ζωt) sin(ω_d t) / ω_d; the factor dt turns the sum
        // over force samples into the convolution integral.
        impulse[k] += dt * m.shape[i] * m.shape[4] * std::exp(-m.zeta * m.omega * t) * std::sin(wd * t) / wd;
      }
    std::vector<double> x(n, 0.0);
    // Only the nonzero force samples are convolved, and the response is cut at n samples.
    for (std::size_t k = 0; k < n; ++k)
      if (force[k] != 0)
        for (std::size_t j = 0; j + k < n; ++j) x[j + k] += force[k] * impulse[j];
    const std::string p = frf_test::numbered("p", i + 1);
    std::filesystem::create_directories(dir / p);
    qv_test::write_file(dir / (p + "/f.txt"), frf_test::table({frf_test::times(n), force}));
    qv_test::write_file(dir / (p + "/x.txt"), frf_test::table({frf_test::times(n), x}));
    points += frf_test::numbered("P", i + 1);
    // Each points line holds the name, the response DOF, then the force and displacement files,
    // with paths relative to `dir`.
    for (const std::string& part : {std::string(" "), std::to_string(i + 1), std::string(":+Z "), p,
                                    std::string("/f.txt "), p, std::string("/x.txt\n")})
      points += part;
  }
  qv_test::write_file(dir / "points.txt", points);
  // A response unit of m and a force unit of N make the FRFs receptances, which modes.info must
  // then report.
  const frf_test::command_result frf = frf_test::run_frf({"--points", dir / "points.txt", "-o", dir / "test",
                                                          "--reference-dof", "5:+Z", "--response-unit", "m",
                                                          "--force-unit", "N", "--exp-window", "0.5"});
  ASSERT_EQ(frf.status, 0) << frf.err;
  const modes_run r = run_modes({dir / "test", "--fmin", "20", "--fmax", "400", "-o", dir / "modes"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Looser tolerances than for the UFF files, because these FRFs are estimated from sampled,
  // windowed time data.
  expect_chain_modes(dir / "modes", 1e-3, 0.05, 0.05);
  const std::string info = qv_test::read_file(dir / "modes/modes.info");
  EXPECT_NE(info.find("form=receptance\n"), std::string::npos);
  // The window's decay must be taken from frf.info, so it is never written as zero.
  EXPECT_EQ(info.find("exp_decay_per_s=0\n"), std::string::npos) << "the window's decay is read from frf.info";
  EXPECT_NE(r.out.find("Exponential window"), std::string::npos);

  // Each point's folder is one run's (frf.csv, frf.info), and its frf.info
  // names the point's DOFs: the five folders alone give the same modes.
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string point = dir / ("test/" + frf_test::numbered("P", i + 1));
    const std::string point_info = qv_test::read_file(point + "/frf.info");
    EXPECT_NE(point_info.find("\nresponse_dof=" + std::to_string(i + 1) + ":+Z\n"), std::string::npos) << point_info;
    EXPECT_NE(point_info.find("\nreference_dof=5:+Z\n"), std::string::npos) << point_info;
    folders.push_back(point);
  }
  // The five point folders come first, then the options, as in any argument list.
  folders.insert(folders.end(), {"--fmin", "20", "--fmax", "400", "-o", dir / "single"});
  const modes_run single = run_modes(folders);
  ASSERT_EQ(single.status, 0) << single.err;
  expect_chain_modes(dir / "single", 1e-3, 0.05, 0.05);
  EXPECT_NE(qv_test::read_file(dir / "single/modes.info").find("driving_point=5:+Z\n"), std::string::npos);

  // A folder's files are read by quorvid-frf's own reader: a frf.csv that is
  // not the one its frf.info records is refused.
  const std::string point = dir / ("test/" + frf_test::numbered("P", 5));
  std::string csv = qv_test::read_file(point + "/frf.csv");  // its last line zeroed
  // Searching back from size − 2 skips the file's final newline, so `last` is the start of the
  // last row.
  const std::size_t last = csv.rfind('\n', csv.size() - 2) + 1;
  // The first field, the frequency, is kept, and every value after it is zeroed.
  csv = csv.substr(0, csv.find(',', last)) + ",0,0,0,0,0,0,0,0,0,0,0\n";
  qv_test::write_file(point + "/frf.csv", csv);
  // The refusal comes while the folder is read, before any band is needed, so no band options are
  // given.
  const modes_run cut = run_modes({point, "-o", dir / "cut"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("frf.csv is not the file this run's frf.info names"), std::string::npos) << cut.err;
}

// Warnings are status 2 with the results written; no result is status 1 and
// leaves the earlier results whole; usage errors are 64.
// fit.csv holds the band's lines with the sum of |H| over the points and the
// measured and resynthesised FRFs of the driving point (5:+Z) and of the
// worst-fitted point modes.info names; --plot draws the folder's pictures
// with gnuplot as quorvid-plot does, and a run without --plot leaves no
// picture of the earlier results.
TEST(ModesCommand, FitFileAndPictures) {
  qv_test::temp_dir dir;
  qv_test::write_file(dir / "chain.uff", chain_uff());
  // The shell's `command -v` tells whether gnuplot can be run; without it, --plot can only warn,
  // which is status 2.
  const bool gnuplot = std::system("command -v gnuplot >/dev/null 2>&1") == 0;
  const modes_run r = run_modes({dir / "chain.uff", "--fmin", "20", "--fmax", "400", "-o", dir / "modes", "--plot"});
  ASSERT_EQ(r.status, gnuplot ? 0 : 2) << r.err;

  const std::string info = qv_test::read_file(dir / "modes/modes.info");
  const std::size_t at = info.find("worst_fit_point=");
  ASSERT_NE(at, std::string::npos);
  // "worst_fit_point=" is 16 characters long, so the value runs from at + 16 up to the newline.
  const std::string worst = info.substr(at + 16, info.find('\n', at) - at - 16);
  const auto fit_lines = qv_test::read_lines(dir / "modes/fit.csv");
  EXPECT_EQ(fit_lines[0], "frequency_hz,sum_magnitude,driving_measured_re,driving_measured_im,driving_synthesised_re,"
                          "driving_synthesised_im,worst_measured_re,worst_measured_im,worst_synthesised_re,"
                          "worst_synthesised_im");
  const auto fit = csv_numbers(dir / "modes/fit.csv");
  // (400 − 20) / 0.25 + 1 = 1521 lines, both ends of the band included.
  ASSERT_EQ(fit.size(), 1521u) << "the lines from 20 to 400 Hz";
  const modes_test::system chain = the_chain();
  const std::size_t worst_index = static_cast<std::size_t>(std::stoi(worst)) - 1;
  // The first, a middle (k = 700, 195 Hz) and the last line of the band.
  for (const std::size_t k : {std::size_t(0), std::size_t(700), std::size_t(1520)}) {
    const double f = fit[k][0];
    SCOPED_TRACE(f);
    // Exact equality holds because 0.25 and these sums are exact in binary.
    EXPECT_EQ(f, 20 + 0.25 * static_cast<double>(k));
    double sum = 0;
    for (std::size_t i = 0; i < 5; ++i)
      sum += std::abs(modes_test::frf(chain, i, 4, {f}, modes_test::form::accelerance)[0]);
    EXPECT_NEAR(fit[k][1], sum, 1e-9 * sum);
    const auto driving = modes_test::frf(chain, 4, 4, {f}, modes_test::form::accelerance)[0];
    const auto worst_h = modes_test::frf(chain, worst_index, 4, {f}, modes_test::form::accelerance)[0];
    // The measured columns must repeat the input almost exactly (1e-9), while the resynthesised
    // ones only have to come within 0.1 %.
    EXPECT_NEAR(std::abs(std::complex<double>(fit[k][2], fit[k][3]) - driving), 0, 1e-9 * std::abs(driving));
    EXPECT_NEAR(std::abs(std::complex<double>(fit[k][4], fit[k][5]) - driving), 0, 1e-3 * std::abs(driving));
    EXPECT_NEAR(std::abs(std::complex<double>(fit[k][6], fit[k][7]) - worst_h), 0, 1e-9 * std::abs(worst_h));
    EXPECT_NEAR(std::abs(std::complex<double>(fit[k][8], fit[k][9]) - worst_h), 0, 1e-3 * std::abs(worst_h));
  }

  // The skip comes after the fit.csv checks, so they run even without gnuplot.
  if (!gnuplot) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)";
  for (const char* picture : {"stabilisation.svg", "fit.svg"}) {
    const std::string svg = qv_test::read_file(dir / ("modes/" + std::string(picture)));
    EXPECT_NE(svg.find("</svg>"), std::string::npos) << picture;
    EXPECT_NE(r.out.find(dir / ("modes/" + std::string(picture))), std::string::npos) << r.out;
  }
  EXPECT_NE(qv_test::read_file(dir / "modes/fit.svg").find("Driving point 5:+Z (accelerance)"), std::string::npos);
  EXPECT_NE(qv_test::read_file(dir / "modes/stabilisation.svg").find("Model order"), std::string::npos);
  // A rerun into the same folder without --plot has to remove the earlier pictures.
  ASSERT_EQ(run_modes({dir / "chain.uff", "--fmin", "20", "--fmax", "400", "-o", dir / "modes"}).status, 0);
  EXPECT_FALSE(qv_test::file_exists(dir / "modes/stabilisation.svg"));
  EXPECT_FALSE(qv_test::file_exists(dir / "modes/fit.svg"));
}

TEST(ModesCommand, WarningsRefusalsAndUsage) {
  qv_test::temp_dir dir;
  qv_test::write_file(dir / "chain.uff", chain_uff());
  qv_test::write_file(dir / "no_driving.uff", chain_uff(4));
  ASSERT_EQ(run_modes({dir / "chain.uff", "--fmin", "20", "--fmax", "400", "-o", dir / "modes"}).status, 0);
  // A snapshot of the good results that every refused run below must leave as it is.
  const std::string before = qv_test::read_file(dir / "modes/modes.csv") + qv_test::read_file(dir / "modes/modes.info");

  struct refusal {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Every case writes to the same `modes` folder as the good run; status 1 is a failed run and 64
  // a usage error.
  const std::vector<refusal> cases = {
      {{dir / "missing.uff"}, 1, dir / "missing.uff: no such file or folder"},
      {{dir / "points_file_is_not_uff"}, 1, "points_file_is_not_uff"},
      {{dir / "chain.uff", "--fmin", "330", "--fmax", "400"}, 1, "no stable mode in 330 to 400 Hz"},
      {{dir / "chain.uff", "--fmin", "400", "--fmax", "20"}, 64, "--fmin 400 is not below --fmax 20"},
      {{dir / "chain.uff", "--max-order", "1"}, 64, "--max-order: '1' is not a whole number from 2 to 400"},
      {{dir / "chain.uff", "--driving-point", "9:+Z"}, 64, "--driving-point 9:+Z: no FRF has this response DOF"},
      {{dir / "chain.uff", "--driving-point", "9:Q"}, 64, "--driving-point: DOF"},
      {{dir / "chain.uff", "--bogus"}, 64, "--bogus"},
  };
  // Points-list text, not UFF, so the refusal has to name the file.
  qv_test::write_file(dir / "points_file_is_not_uff", "P1 1:+Z a b\n");
  for (const refusal& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", dir / "modes"});
    const modes_run r = run_modes(args);
    EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(qv_test::read_file(dir / "modes/modes.csv") + qv_test::read_file(dir / "modes/modes.info"), before);
  }

  // A run that warns: status 2, with its results still written to `edge`.
  const modes_run edge = run_modes({dir / "chain.uff", "--fmin", "20", "--fmax", "210", "-o", dir / "edge"});
  EXPECT_EQ(edge.status, 2) << edge.err;
  const modes_run none = run_modes({dir / "no_driving.uff", "--fmin", "20", "--fmax", "400", "-o", dir / "none"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("warning: no driving point"), std::string::npos) << none.err;
  // With no driving point, the shapes are not mass-normalised; modes.info records what they are
  // scaled by instead.
  EXPECT_NE(qv_test::read_file(dir / "none/modes.info").find("shapes=largest component 1\n"), std::string::npos);
  // --help succeeds and prints the usage, options included, to standard output.
  const modes_run help = run_modes({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--max-order"), std::string::npos);
}

}  // namespace
