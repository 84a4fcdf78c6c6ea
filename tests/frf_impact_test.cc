// quorvid-frf's impact runs as a whole command: the checks and decisions on
// hit pairs, hits cut from a recording, hits.csv, the usable band and the
// peak below it, the UFF58 file, and a roving-hammer test of several points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "frf/band_peak.h"
#include "frf_app/report.h"
#include "frf_test_support.h"
#include "frf_uff58_column_check.h"
#include "test_support.h"

using namespace qv_test;
using namespace frf_test;
namespace frf = qv::frf;

namespace {

constexpr std::size_t kRecord = 1024;

// A hit on a 40 Hz, 2 % damped oscillator: a 6-sample half-sine of `peak` at
// sample 20, a rebound of `rebound` times the peak 15 samples later, the
// response clipped at `clip` (absolute), a little noise on both channels.
struct hit_shape {
  double peak = 200;
  double rebound = 0;
  double clip = std::numeric_limits<double>::infinity();
};

void write_hit(const std::string& force_path, const std::string& response_path, const hit_shape& shape,
               std::uint64_t seed, double t0 = 0) {
  std::vector<double> f(kRecord);
  add_pulse(f, 20, 6, shape.peak);
  if (shape.rebound > 0) add_pulse(f, 35, 6, shape.rebound * shape.peak);
  std::vector<double> x = oscillator(f, 40, 0.02);
  const std::vector<double> nf = noise(kRecord, seed), nx = noise(kRecord, seed + 1000);
  for (std::size_t i = 0; i < kRecord; ++i) {
    f[i] += 0.01 * nf[i];
    x[i] = std::clamp(x[i] + 1e-6 * nx[i], -shape.clip, shape.clip);
  }
  std::vector<double> t = times(kRecord);
  for (double& v : t) v += t0;
  write_file(force_path, table({t, f}));
  write_file(response_path, table({t, x}));
}

// The largest |x| of an unclipped hit's response, to clip below it.
double response_peak(double force_peak) {
  std::vector<double> f(kRecord);
  add_pulse(f, 20, 6, force_peak);
  double peak = 0;
  for (double v : oscillator(f, 40, 0.02)) peak = std::max(peak, std::fabs(v));
  return peak;
}

std::string info_value(const std::string& info, const std::string& key) {
  const std::size_t at = info.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size() + 2;
  return info.substr(from, info.find('\n', from) - from);
}

}  // namespace

// Five hit pairs, one with a rebound and one with a clipped response: the
// report names each check's result, a kept hit that fails is a warning, and a
// dropped hit is as if it had not been given (the same bytes).
TEST(FrfImpact, ChecksAndDecisionsOnHitPairs) {
  temp_dir dir;
  const std::vector<hit_shape> shapes = {
      {}, {.peak = 180}, {.peak = 220, .rebound = 0.3}, {.clip = 0.8 * response_peak(200)}, {.peak = 240}};
  std::vector<std::string> all, kept_only;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const std::string f = dir / numbered("f", i + 1), x = dir / numbered("x", i + 1);
    write_hit(f, x, shapes[i], 50 + i);
    all.insert(all.end(), {f, x});
    if (i != 2 && i != 3) kept_only.insert(kept_only.end(), {f, x});
  }
  const auto run_with = [&](const std::string& out, std::vector<std::string> options,
                            const std::vector<std::string>& files) {
    options.insert(options.begin(), {"-o", dir / out});
    options.insert(options.end(), files.begin(), files.end());
    return run_frf(options);
  };
  const command_result reference = run_with("kept", {}, kept_only);
  ASSERT_EQ(reference.status, 0) << reference.err;

  const struct {
    const char* name;
    std::vector<std::string> options;
    int status;
    std::vector<std::string> report;
    std::string warning;  // "" : none
    bool same_as_kept;
  } cases[] = {
      {"no decisions", {}, 2, {"Hits: 5, 5 kept\n", "double hit", "overload", "; KEPT (a warning)\n"},
       "hit 3 is kept but failed a check (double hit", false},
      {"auto-reject", {"--auto-reject"}, 0, {"Hits: 5, 3 kept\n", "; dropped (--auto-reject)\n", "Averages: 3 "}, "",
       true},
      {"reject both", {"--reject", "3,4"}, 0, {"Hits: 5, 3 kept\n", "; dropped (--reject)\n"}, "", true},
      {"reject one", {"--reject", "3"}, 2, {"Hits: 5, 4 kept\n"}, "hit 4 is kept but failed a check (", false},
      {"force range", {"--force-range", "230", "--auto-reject"}, 0, {"Hits: 5, 2 kept\n"}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const command_result r = run_with("out", c.options, all);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& part : c.report) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    if (c.warning.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
    }
    // The clean hits pass in every case.
    for (const char* clean : {"\n     1 ", "\n     2 "}) {
      const std::size_t row = r.out.find(clean);
      ASSERT_NE(row, std::string::npos) << r.out;
      EXPECT_NE(r.out.substr(row, r.out.find('\n', row + 1) - row).find("passed"), std::string::npos) << r.out;
    }
    if (c.same_as_kept) {
      EXPECT_TRUE(read_file(dir / "out/frf.csv") == read_file(dir / "kept/frf.csv"))
          << "dropping hits must equal not giving them";
      EXPECT_EQ(read_lines(dir / "out/hits.csv")[0], "frequency_hz,force_1,force_2,force_3_dropped,force_4_dropped,force_5");
    }
  }

  // Each column of hits.csv is that hit's force density alone: the gff of a
  // run of that hit only.
  const std::vector<std::string> hits = read_lines(dir / "out/hits.csv");
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    SCOPED_TRACE("hit " + std::to_string(i + 1));
    const command_result one = run_with(numbered("one", i), {}, {all[2 * i], all[2 * i + 1]});
    ASSERT_NE(one.status, 1) << one.err;
    EXPECT_EQ(csv_column(hits, 1 + i), csv_column(read_lines(dir / numbered("one", i) + "/frf.csv"), 8));
  }
}

// Hits cut from one recording by --trigger: the records are exactly those of
// the same hits given as pairs, the report gives each start in the file's
// time, and a hit whose record would run past the end is dropped with a
// warning.
TEST(FrfImpact, TriggerCutsTheRecordedHits) {
  temp_dir dir;
  const std::size_t n = 5000, length = 512, pretrigger = 10;  // --length 0.5, --pretrigger 0.01 at 1024 Hz
  const std::vector<std::size_t> pulses = {300, 1400, 2600, 3900, 4800};  // the last too near the end
  std::vector<double> f(n);
  for (std::size_t at : pulses) add_pulse(f, at, 6, 150 + static_cast<double>(at) / 100);
  const std::vector<double> x = oscillator(f, 40, 0.02);
  std::vector<double> t = times(n);
  for (double& v : t) v += 100;  // a logger's clock
  write_file(dir / "rec.csv", table({t, f, x}, ",", "time,force,response\n"));

  // The same records as pairs: each starts `pretrigger` before its crossing,
  // the first sample at or above the level (the pulse's first, at at + 1).
  std::vector<std::string> pairs;
  for (std::size_t h = 0; h + 1 < pulses.size(); ++h) {
    const std::size_t start = pulses[h] + 1 - pretrigger;
    const auto cut = [&](const std::vector<double>& v) {
      return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(start),
                                 v.begin() + static_cast<std::ptrdiff_t>(start + length));
    };
    const std::string fp = dir / numbered("f", h), xp = dir / numbered("x", h);
    write_file(fp, table({cut(t), cut(f)}));
    write_file(xp, table({cut(t), cut(x)}));
    pairs.insert(pairs.end(), {fp, xp});
  }
  std::vector<std::string> args = {"-o", dir / "pairs"};
  args.insert(args.end(), pairs.begin(), pairs.end());
  ASSERT_EQ(run_frf(args).status, 0);

  const command_result r =
      run_frf({"-o", dir / "rec", "--trigger", "20", "--pretrigger", "0.01", "--length", "0.5", "--force-column", "2",
               "--response-column", "3", dir / "rec.csv", dir / "rec.csv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("warning: hit 5 dropped: its record would run"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Hits: 5, 4 kept\n"), std::string::npos) << r.out;
  for (std::size_t h = 0; h < pulses.size(); ++h) {
    const double start = 100 + static_cast<double>(pulses[h] + 1 - pretrigger) / kRate;
    EXPECT_NE(r.out.find("     " + std::to_string(h + 1) + "  " + std::string(12 - fmt::format("{}", qv::frf_app::console_number{start}).size(), ' ') +
                         fmt::format("{}", qv::frf_app::console_number{start}) + "  "),
              std::string::npos)
        << "hit " << h + 1 << " starts at " << start << "\n" << r.out;
  }
  EXPECT_TRUE(read_file(dir / "rec/frf.csv") == read_file(dir / "pairs/frf.csv"));
  const std::vector<std::string> hits = read_lines(dir / "rec/hits.csv");
  EXPECT_EQ(hits[0], "frequency_hz,force_1,force_2,force_3,force_4,force_5_dropped");
  EXPECT_EQ(csv_column(hits, 5)[3], "nan") << "a hit without a whole record has no spectrum";
  EXPECT_EQ(info_value(read_file(dir / "rec/frf.info"), "dropped_hits"), "5");
}

// The peak of |H1|: the highest where the force put energy in (gff at least 1 %
// of its largest) and below the 20 dB frequency's line; never 0 Hz or a nan.
TEST(FrfImpact, PeakSearch) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct peak_case {
    const char* name;
    std::vector<double> gff;
    std::vector<double> h1;
    std::size_t last;
    std::optional<std::size_t> line;
  };
  const std::vector<peak_case> cases = {
      {"the highest", {9, 1, 1, 1, 1}, {9, 1, 3, 2, 1}, 5, 2},
      {"0 Hz is no peak", {100, 100, 100, 100}, {50, 1, 2, 1}, 4, 2},
      {"no force, no peak", {1, 100, 0.5, 100}, {1, 1, 9, 2}, 4, 3},
      {"at 1 % exactly it counts", {1, 100, 1, 100}, {1, 1, 9, 2}, 4, 2},
      {"not at or past the 20 dB line", {1, 100, 100, 100}, {1, 1, 2, 9}, 3, 2},
      {"a nan is skipped", {1, 100, 100, 100}, {1, 1, nan, 2}, 4, 3},
      {"no force anywhere", {1, 0, 0}, {1, nan, nan}, 3, std::nullopt},
  };
  for (const peak_case& c : cases) {
    SCOPED_TRACE(c.name);
    frf::averaged_spectra spectra;
    frf::estimates h;
    spectra.gff = c.gff;
    for (std::size_t k = 0; k < c.gff.size(); ++k) {
      spectra.frequency_hz.push_back(10.0 * static_cast<double>(k));
      h.h1.emplace_back(0.0, c.h1[k]);
      h.coherence.push_back(0.5);
    }
    const std::optional<frf::h1_peak> peak = frf::find_h1_peak(spectra, h, c.last, 2 * std::numbers::pi);
    ASSERT_EQ(peak.has_value(), c.line.has_value());
    if (!peak) continue;
    EXPECT_EQ(peak->line, *c.line);
    EXPECT_DOUBLE_EQ(peak->added_damping, 1 / peak->frequency_hz);  // alpha / (2 pi f)
  }
}

// The band of the averaged force density is reported, written to frf.info
// and bounds the peak search only for hits. A half-sine of width T has its
// first zero at 1.5 / T, so both band frequencies lie below it. A random
// force's density scatters by more than 10 dB from line to line, so a band
// computed from it would end near 0 Hz and hide the resonance: a random
// record or Welch segments get none, and the peak is searched on every line.
TEST(FrfImpact, UsableBand) {
  temp_dir dir;
  write_hit(dir / "f", dir / "x", {}, 7);
  // White noise through a 180 Hz, 2 % damped oscillator, one record of 16 s.
  const std::size_t n = 16384;
  const std::vector<double> random_force = noise(n, 11);
  std::vector<std::string> random_pair;
  add_pair(dir.path(), 1, random_force, oscillator(random_force, 180, 0.02), random_pair);
  const std::string bundled = std::string(QUORVID_SOURCE_DIR) + "/examples/frf/";
  std::vector<std::string> bundled_hits;
  for (const char* hit : {"1", "2", "3", "4", "5"}) {
    bundled_hits.push_back(bundled + "hit_" + hit + "_force.txt");
    bundled_hits.push_back(bundled + "hit_" + hit + "_response.txt");
  }
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool band;
    double f20_below;  // the band's 20 dB frequency lies below it
    double peak_hz;    // the peak of |H1| within 1 Hz of it
  } cases[] = {
      {"one hit", {dir / "f", dir / "x"}, true, 1.5 / (6 / kRate), 40},
      {"the bundled hits", bundled_hits, true, 530, 40},
      {"the bundled recording cut by --trigger",
       {"--trigger", "20", "--length", "0.5", "--auto-reject", "--force-column", "2", "--response-column", "3",
        bundled + "recording.csv", bundled + "recording.csv"},
       true, 540, 40},
      {"a random record", random_pair, false, 0, 180},
      {"random Welch segments", {"--segment", "4096", random_pair[0], random_pair[1]}, false, 0, 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-o", dir / "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const command_result r = run_frf(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string info = read_file(dir / "out/frf.info");
    const double peak = std::stod(info_value(info, "peak_frequency_hz"));
    EXPECT_NEAR(peak, c.peak_hz, 1) << r.out;
    if (!c.band) {
      EXPECT_EQ(info_value(info, "usable_band"), "none") << info;
      EXPECT_EQ(info_value(info, "band_20db_hz"), "") << info;
      EXPECT_NE(r.out.find("\nUsable band: none computed: the force is not a hammer pulse (a random or shaker test)\n"),
                std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find(" there (searched where gff is at least 1 % of its largest value)\n"), std::string::npos)
          << r.out;
      continue;
    }
    EXPECT_EQ(info_value(info, "usable_band"), "") << info;
    const double f10 = std::stod(info_value(info, "band_10db_hz")), f20 = std::stod(info_value(info, "band_20db_hz"));
    EXPECT_LT(f10, f20);
    EXPECT_LT(f20, c.f20_below);
    EXPECT_LT(peak, f20);
    EXPECT_NE(r.out.find("Usable band: gff falls 10 dB below its level at the lowest lines at " +
                         fmt::format("{}", qv::frf_app::console_number{f10}) + " Hz, 20 dB at " + fmt::format("{}", qv::frf_app::console_number{f20}) + " Hz"),
              std::string::npos)
        << r.out;
  }
}

// --uff writes H1 (with --uff-all also H2, Hv and the coherence) as UFF58
// datasets that read back, record by record, with the values of frf.csv.
TEST(FrfImpact, UffFileReadsBack) {
  temp_dir dir;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < 3; ++i) {
    write_hit(dir / numbered("f", i), dir / numbered("x", i), {.peak = 150 + 20.0 * static_cast<double>(i)}, 70 + i);
    files.insert(files.end(), {dir / numbered("f", i), dir / numbered("x", i)});
  }
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "--uff-all" : "H1 only");
    std::vector<std::string> args = {"-o", dir / "out", "--uff", dir / "h.uff", "--response-dof", "12:-Y",
                                     "--reference-dof", "3:+X", "--response-unit", "m", "--force-unit", "N"};
    if (all) args.push_back("--uff-all");
    args.insert(args.end(), files.begin(), files.end());
    const command_result r = run_frf(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // frf.info names the DOFs the UFF file gives, so the folder alone tells them.
    const std::string info = read_file(dir / "out/frf.info");
    EXPECT_NE(info.find("\nresponse_dof=12:-Y\nreference_dof=3:+X\n"), std::string::npos) << info;
    const std::vector<uff58_test::dataset> sets = uff58_test::read_uff58(read_file(dir / "h.uff"));
    ASSERT_EQ(sets.size(), all ? 4u : 1u);
    const std::vector<std::string> csv = read_lines(dir / "out/frf.csv");
    for (std::size_t s = 0; s < sets.size(); ++s) {
      const uff58_test::dataset& d = sets[s];
      EXPECT_EQ(d.function_type, s == 3 ? 6 : 4);
      EXPECT_EQ(d.response_node, 12);
      EXPECT_EQ(d.response_direction, -2);
      EXPECT_EQ(d.reference_node, 3);
      EXPECT_EQ(d.reference_direction, 1);
      EXPECT_EQ(static_cast<std::size_t>(d.values), csv.size() - 1);
      EXPECT_DOUBLE_EQ(d.abscissa_increment, std::stod(csv_fields(csv[2])[0]));
      // The values: column pairs of frf.csv (h1, h2, hv; the coherence alone).
      const std::size_t per_line = s == 3 ? 1 : 2, column = s == 3 ? 7 : 1 + 2 * s;
      for (std::size_t k = 1; k < csv.size(); k += 97) {
        const std::vector<std::string> v = csv_fields(csv[k]);
        for (std::size_t part = 0; part < per_line; ++part) {
          const double expected = std::stod(v[column + part]);
          EXPECT_NEAR(d.numbers[(k - 1) * per_line + part], expected, 1e-12 * std::fabs(expected) + 1e-300)
              << "line " << k;
        }
      }
    }
  }
  // A UFF file that cannot be written fails the run before any result is
  // replaced: the folder keeps the earlier run's files.
  const std::string earlier = read_file(dir / "out/frf.csv"), earlier_info = read_file(dir / "out/frf.info");
  std::vector<std::string> args = {"-o", dir / "out", "--uff", dir / "missing/h.uff", "--reject", "1"};
  args.insert(args.end(), files.begin(), files.end());
  const command_result r = run_frf(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir / "missing/h.uff"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "out/frf.csv"), earlier);
  EXPECT_EQ(read_file(dir / "out/frf.info"), earlier_info);
}

// A roving-hammer test: three points, one of which fails; the others are
// written in their folders, the report keeps point order, one UFF file holds
// the written points, and the status says that some failed.
TEST(FrfPoints, WholeTestWithAFailingPoint) {
  temp_dir dir;
  std::filesystem::create_directories(dir / "data/p1");
  std::filesystem::create_directories(dir / "data/p3");
  for (int h = 1; h <= 2; ++h) {
    write_hit(dir / ("data/p1/f" + std::to_string(h)), dir / ("data/p1/x" + std::to_string(h)), {}, 80 + h);
    write_hit(dir / ("data/p3/f" + std::to_string(h)), dir / ("data/p3/x" + std::to_string(h)), {.peak = 170}, 90 + h);
  }
  write_file(dir / "data/points.txt",
             "# roving hammer, response at node 7\n"
             "P1\t1:+Z\tp1/f1 p1/x1 p1/f2 p1/x2\n"
             "\n"
             "P2  2:+Z  p2/f1 p2/x1\n"
             "P3  3:-Z  p3/f1 p3/x1\r\n"
             "  P3b 4:+Z  " + dir / "data/p3/f2" + " " + dir / "data/p3/x2\n");
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const std::string out = dir / numbered("out", std::stoul(jobs));
    const command_result r = run_frf({"--points", dir / "data/points.txt", "-o", out, "--jobs", jobs});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(dir / "data/p2/f1"), std::string::npos) << r.err;
    const std::size_t p1 = r.out.find("Point P1 (1:+Z)\n"), p2 = r.out.find("Point P2 (2:+Z)\n"),
                      p3 = r.out.find("Point P3 (3:-Z)\n"), p3b = r.out.find("Point P3b (4:+Z)\n");
    EXPECT_TRUE(p1 < p2 && p2 < p3 && p3 < p3b && p3b != std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Points: 3 of 4 written; failed: P2\n"), std::string::npos) << r.out;
    for (const char* point : {"P1", "P3", "P3b"}) EXPECT_TRUE(file_exists(out + "/" + point + "/frf.csv")) << point;
    EXPECT_FALSE(file_exists(out + "/P2/frf.csv"));
    const std::vector<uff58_test::dataset> sets = uff58_test::read_uff58(read_file(out + "/frf.uff"));
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].response_node, 1);
    EXPECT_EQ(sets[1].response_node, 3);
    EXPECT_EQ(sets[1].response_direction, -3);
    EXPECT_EQ(sets[2].response_node, 4);
  }
  // How many points run at once does not change a result.
  for (const char* point : {"P1", "P3", "P3b"}) {
    EXPECT_TRUE(read_file(dir / "out1/" + point + "/frf.csv") == read_file(dir / "out2/" + point + "/frf.csv"));
  }

  // Every point failing: status 1.
  write_file(dir / "data/none.txt", "A 1:+Z a b\nB 1:+Z c d\n");
  const command_result none = run_frf({"--points", dir / "data/none.txt", "-o", dir / "none"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("Points: 0 of 2 written; failed: A, B\n"), std::string::npos) << none.out;
}

// A points file that cannot be used is refused as a whole, naming its line.
TEST(FrfPoints, PointsFileRefusals) {
  temp_dir dir;
  const struct {
    const char* name;
    std::string text;
    std::string message;
  } cases[] = {
      {"files not in pairs", "P1 1:+Z a b c\n", "line 1: the point P1 has 3 files"},
      {"no files", "# c\nP1 1:+Z\n", "line 2: the point P1 has 0 files"},
      {"a bad DOF", "P1 1:+W a b\n", "line 1: "},
      {"a name twice", "P1 1:+Z a b\nP1 2:+Z c d\n", "line 2: the point P1 is listed twice"},
      {"a name that is no folder", ".. 1:+Z a b\n", "line 1: the point name \"..\" is not a folder name"},
      {"no points", "# nothing\n\n", "no points in the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "points.txt", c.text);
    const command_result r = run_frf({"--points", dir / "points.txt", "-o", dir / "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir / "points.txt: " + c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const command_result missing = run_frf({"--points", dir / "nothing.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find(dir / "nothing.txt: cannot be opened"), std::string::npos);
}

// --plot draws each result folder in-process, as quorvid-plot draws it:
// the pictures and their paths in the report; without gnuplot, a warning that
// names the reason (status 2), the results written all the same.
TEST(FrfPoints, PlotDrawsEachPoint) {
  temp_dir dir;
  write_hit(dir / "f", dir / "x", {}, 5);
  write_file(dir / "points.txt", "A 1:+Z f x\nB 2:+Z f x\n");
  const command_result r =
      run_frf({"--points", dir / "points.txt", "-o", dir / "out", "--plot", "--force-unit", "N", "--response-unit", "m"});
  const bool gnuplot = std::system("command -v \"${GNUPLOT:-gnuplot}\" > /dev/null 2>&1") == 0;
  for (const char* point : {"A", "B"}) {
    SCOPED_TRACE(point);
    EXPECT_TRUE(file_exists(dir / "out/" + point + "/frf.csv"));
    if (gnuplot) {
      for (const char* picture : {"/frf.svg", "/hits.svg"}) {
        EXPECT_TRUE(file_exists(dir / "out/" + point + picture)) << picture;
        EXPECT_NE(r.out.find(dir / "out/" + point + picture + "\n"), std::string::npos) << r.out;
      }
    } else {
      EXPECT_NE(r.err.find("the pictures of " + dir / "out/" + point + " were not drawn (quorvid-plot status 3)"),
                std::string::npos)
          << r.err;
    }
  }
  EXPECT_EQ(r.status, gnuplot ? 0 : 2) << r.err;
}

// What the run cannot be trusted with is named: a pair given in the wrong
// order, a force window that cuts the pulse or is shorter than one sample,
// files of a pair that do not start together. Each on the bundled hits.
TEST(FrfImpact, RunsThatCannotBeTrustedAreNamed) {
  temp_dir dir;
  const std::string bundled = std::string(QUORVID_SOURCE_DIR) + "/examples/frf/";
  std::vector<std::string> pairs, forces_first;
  for (const char* hit : {"1", "2", "3", "4", "5"}) {
    pairs.push_back(bundled + "hit_" + hit + "_force.txt");
    pairs.push_back(bundled + "hit_" + hit + "_response.txt");
  }
  for (int i = 0; i < 10; ++i) forces_first.push_back(pairs[static_cast<std::size_t>(i % 5 * 2 + i / 5)]);
  const auto run = [&](std::vector<std::string> args, const std::vector<std::string>& files) {
    args.insert(args.begin(), {"-o", dir / "out"});
    args.insert(args.end(), files.begin(), files.end());
    return run_frf(args);
  };
  const std::string swapped = "give the files as FORCE RESPONSE pairs";

  // All forces first: the first two pairs pair a force with a force.
  const command_result as_pairs = run({}, pairs);
  EXPECT_EQ(as_pairs.status, 0) << as_pairs.err;
  const command_result by_kind = run({}, forces_first);
  EXPECT_EQ(by_kind.status, 2);
  EXPECT_NE(by_kind.err.find(bundled + "hit_2_force.txt: the response of pair 1 is a pulse of one sign, as a force is: " +
                             swapped), std::string::npos) << by_kind.err;
  EXPECT_NE(by_kind.err.find("pair 2 is a pulse"), std::string::npos) << by_kind.err;

  // A force window that ends before each pulse does: a warning naming both ends.
  const command_result cut = run({"--force-window", "0.005"}, pairs);
  EXPECT_EQ(cut.status, 2);
  EXPECT_NE(cut.err.find("warning: hit 1: the force pulse lasts to 0.0125 s of the record, past the force window's end "
                         "at 0.005 s: the window cuts the force"), std::string::npos) << cut.err;
  EXPECT_NE(cut.out.find("the force window's end at 0.005 s (a warning)"), std::string::npos) << cut.out;
  const command_result whole = run({"--force-window", "0.05"}, pairs);
  EXPECT_EQ(whole.status, 0) << whole.err;

  // Shorter than one sample (0.0005 s at 2000 Hz): a usage error, nothing written.
  write_file(dir / "out/frf.info", "program=earlier\n");
  const command_result tiny = run({"--force-window", "0.0001"}, pairs);
  EXPECT_EQ(tiny.status, 64);
  EXPECT_NE(tiny.err.find("--force-window 1e-04 s is shorter than one sample (5e-04 s at 2000 Hz)"), std::string::npos)
      << tiny.err;
  EXPECT_EQ(read_file(dir / "out/frf.info"), "program=earlier\n");
}

// The two files of a pair start within one sample interval (1/1024 s) of each
// other, or the pair is refused naming both start times.
TEST(FrfImpact, APairStartsTogether) {
  temp_dir dir;
  const double dt = 1.0 / 1024;
  const struct {
    const char* name;
    double response_start;
    int status;
  } cases[] = {
      {"together", 0, 0},
      {"half a sample later", 0.5 * dt, 0},
      {"one sample later", dt, 0},
      {"one sample earlier", -dt, 0},
      {"two samples later", 2 * dt, 1},
      {"100 s later", 100, 1},
  };
  write_hit(dir / "f", dir / "unused", {}, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_hit(dir / "unused", dir / "x", {}, 3, c.response_start);
    for (const bool segments : {false, true}) {
      std::vector<std::string> args = {"-o", dir / "out", dir / "f", dir / "x"};
      if (segments) args.insert(args.begin(), {"--segment", "256"});
      const command_result r = run_frf(args);
      EXPECT_EQ(r.status, c.status) << r.err;
      if (c.status == 1) {
        EXPECT_NE(r.err.find(dir / "f" + " starts at 0 s, " + dir / "x" + " at "), std::string::npos) << r.err;
      }
    }
  }
}

// A single hit near the recording's start: the default pretrigger shrinks to
// the samples before it (the report says so); a pretrigger given does not,
// and the refusal says why the hit was dropped.
TEST(FrfImpact, TheDefaultPretriggerShrinksForAHitNearTheStart) {
  temp_dir dir;
  const std::string recording = read_file(std::string(QUORVID_SOURCE_DIR) + "/examples/frf/recording.csv");
  // The header and the samples from 0.248 s (hit 1 crosses the level at 0.2505 s) to 0.748 s.
  std::istringstream lines(recording);
  std::string text, line;
  for (int i = 0; std::getline(lines, line); ++i)
    if (i == 0 || (i > 496 && i <= 1496)) text += line + "\n";
  write_file(dir / "near_start.csv", text);
  const std::vector<std::string> common = {"-o", dir / "out", "--trigger", "20", "--force-column", "2",
                                           "--response-column", "3", dir / "near_start.csv", dir / "near_start.csv"};
  const command_result shrunk = run_frf(common);
  EXPECT_EQ(shrunk.status, 0) << shrunk.err;
  EXPECT_NE(shrunk.out.find("Hits: 1, 1 kept\n"), std::string::npos) << shrunk.out;
  EXPECT_NE(shrunk.out.find("Pretrigger: 5 samples (0.0025 s), the default 10"), std::string::npos) << shrunk.out;

  std::vector<std::string> given = common;
  given.insert(given.begin(), {"--pretrigger", "0.01"});
  const command_result kept = run_frf(given);
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.err.find("every hit is dropped: nothing to average (1 hit); hit 1: its record would begin "),
            std::string::npos) << kept.err;
}

// frf.info records the band (or none) and the peak (or none) of every run,
// Welch runs included, so that a picture never has to compute them.
TEST(FrfImpact, FrfInfoRecordsTheBandAndThePeakOfEveryRun) {
  temp_dir dir;
  write_hit(dir / "f", dir / "x", {}, 7);
  const std::size_t n = 4096;
  const std::vector<double> random_force = noise(n, 11);
  std::vector<std::string> random_pair;
  add_pair(dir.path(), 1, random_force, oscillator(random_force, 180, 0.02), random_pair);
  write_file(dir / "zero.txt", table({times(kRecord), std::vector<double>(kRecord, 0.0)}));
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool band, peak;
  } cases[] = {
      {"a hit", {dir / "f", dir / "x"}, true, true},
      {"random Welch segments", {"--segment", "1024", random_pair[0], random_pair[1]}, false, true},
      {"a force of zeros", {dir / "zero.txt", dir / "x"}, false, false},
      {"a force of zeros, Welch segments", {"--segment", "256", dir / "zero.txt", dir / "x"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-o", dir / "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const command_result r = run_frf(args);
    ASSERT_NE(r.status, 1) << r.err;
    const std::string info = read_file(dir / "out/frf.info");
    EXPECT_EQ(info.find("\nusable_band=none\n") == std::string::npos, c.band) << info;
    EXPECT_EQ(info.find("\nband_20db_hz=") != std::string::npos, c.band) << info;
    EXPECT_EQ(info.find("\npeak_frequency_hz=") != std::string::npos, c.peak) << info;
    EXPECT_EQ(info.find("\npeak=none\n") == std::string::npos, c.peak) << info;
  }
}
