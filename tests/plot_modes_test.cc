// quorvid-plot on a quorvid-modes folder: the stabilisation diagram and the
// fit picture draw what stabilisation.csv, fit.csv, modes.csv and modes.info
// record (each pole at its order under its status, the modes at modes.csv's
// frequencies, |H| of the measured and resynthesised FRFs, the points and
// their fit errors as modes.info names them), within the range asked; a
// folder whose files are not the set modes.info names is refused.
//
// The folder is a small one written here, so every value drawn is known; the
// pictures of a real run of quorvid-modes are drawn in modes_command_test.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "frf/run_record.h"
#include "plot/curves.h"
#include "plot/script.h"
#include "test_support.h"

namespace {

// The rows of a curve block ("x y ..." lines; blank lines lift the pen).
std::vector<std::vector<double>> rows_of(const std::string& block) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(block);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::vector<double> row;
    for (std::string f; fields >> f;) row.push_back(std::strtod(f.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

// A modes folder: lines at 10, 20, ..., 100 Hz; two modes (30 and 70 Hz);
// poles of orders 1 to 4. The driving point 2:+Z has measured values
// k + jk at line k and resynthesised 2k; the worst-fitted 1:-Y measured -k,
// resynthesised -k + jk.
struct modes_folder {
  std::string driving = "2:+Z";  // "none": no driving point
  std::string worst = "1:-Y";

  std::string fit_csv() const {
    std::string roles[2] = {driving != "none" ? "driving" : "", "worst"};
    std::string text = "frequency_hz,sum_magnitude";
    for (const std::string& role : roles) {
      if (role.empty()) continue;
      for (const char* part : {"_measured_re", "_measured_im", "_synthesised_re", "_synthesised_im"}) text += "," + role + part;
    }
    text += "\n";
    for (int k = 1; k <= 10; ++k) {
      char line[96];
      if (driving != "none") {
        std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d,0,-%d,0,-%d,%d\n", 10 * k, 3 * k, k, k, 2 * k, k, k, k);
      } else {
        std::snprintf(line, sizeof line, "%d,%d,-%d,0,-%d,%d\n", 10 * k, 3 * k, k, k, k);
      }
      text += line;
    }
    return text;
  }

  void write(const std::string& dir) const {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"stabilisation.csv",
         "order,frequency_hz,damping_ratio,status\n1,45,0.3,new\n2,30.2,0.01,new\n2,71,0.02,new\n"
         "3,30.1,0.01,frequency\n3,70.5,0.02,damping\n3,95,0.05,shape\n4,30,0.01,selected\n4,70,0.02,stable\n"
         "4,70.1,0.02,selected\n"},
        {"fit.csv", fit_csv()},
        {"shapes.csv", "node,direction,mode_1_re,mode_1_im\n"},
        {"shapes.uff", ""},
        {"modes.csv", "mode,frequency_hz,damping_ratio,frequency_sd_hz,damping_ratio_sd\n1,30,0.01,0.1,0.001\n"
                      "2,70.1,0.02,0.1,0.001\n"},
    };
    std::string info = "program=quorvid-modes\nrun_id=r\nform=mobility\nmax_order=4\ndriving_point=" + driving +
                       "\nworst_fit_point=" + worst + "\nfit_error_2:+Z=0.0123\nfit_error_1:-Y=0.25\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      qv_test::write_file(dir + "/" + files[i].first, files[i].second);
      const std::string key = "set_file_" + std::to_string(i + 1);
      info += key + "=" + files[i].first + "\n" + key + "_bytes=" + std::to_string(files[i].second.size()) + "\n" +
              key + "_fnv1a64=" + qv::frf::hex64(qv::frf::fnv1a64(files[i].second)) + "\n";
    }
    qv_test::write_file(dir + "/modes.info", info);
  }
};

qv::plot::curves curves_of(const std::string& dir, const qv::plot::view& v = {}) {
  return qv::plot::read_curves(dir, qv::plot::kind_of(dir), v);
}

TEST(PlotModes, PolesModesAndFitAsTheFilesRecordThem) {
  qv_test::temp_dir dir;
  modes_folder{}.write(dir.path());
  ASSERT_EQ(qv::plot::kind_of(dir.path()), qv::plot::folder_kind::modes);
  const qv::plot::curves c = curves_of(dir.path());
  EXPECT_EQ(c.xmin, 10) << "the axis spans the band fitted";
  EXPECT_EQ(c.xmax, 100);
  EXPECT_EQ(c.df, 10);
  const qv::plot::modes_curves& m = c.modes;
  EXPECT_EQ(m.max_order, 4);
  // Each pole at (frequency, order) under its own status: new, frequency, damping, shape, stable, selected.
  const std::vector<std::vector<std::vector<double>>> poles = {
      {{45, 1}, {30.2, 2}, {71, 2}}, {{30.1, 3}}, {{70.5, 3}}, {{95, 3}}, {{70, 4}}, {{30, 4}, {70.1, 4}}};
  for (std::size_t s = 0; s < 6; ++s) {
    EXPECT_EQ(rows_of(m.poles[s]), poles[s]) << "status " << s;
    EXPECT_EQ(m.pole_counts[s], poles[s].size());
  }
  EXPECT_EQ(m.mode_hz, (std::vector<double>{30, 70.1}));
  const auto sum = rows_of(m.sum);
  ASSERT_EQ(sum.size(), 10u);
  EXPECT_EQ(sum[4], (std::vector<double>{50, 15}));

  ASSERT_EQ(m.points.size(), 2u);
  EXPECT_EQ(m.points[0].role, "driving");
  EXPECT_EQ(m.points[0].dof, "2:+Z");
  EXPECT_EQ(m.points[1].role, "worst");
  EXPECT_EQ(m.points[1].dof, "1:-Y");
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    const std::vector<double> driving = rows_of(m.points[0].magnitude).at(k - 1),
                              worst = rows_of(m.points[1].magnitude).at(k - 1);
    EXPECT_EQ(driving[0], 10 * k);
    EXPECT_DOUBLE_EQ(driving[1], std::abs(std::complex<double>(k, k)));
    EXPECT_DOUBLE_EQ(driving[2], 2 * k);
    EXPECT_DOUBLE_EQ(worst[1], k);
    EXPECT_DOUBLE_EQ(worst[2], std::abs(std::complex<double>(-k, k)));
    const std::vector<double> phase = rows_of(m.points[1].phase).at(k - 1);
    EXPECT_DOUBLE_EQ(phase[1], 180);
    EXPECT_DOUBLE_EQ(phase[2], 135);
  }

  const qv::plot::script_texts t{.title = "beam", .table = true};
  EXPECT_EQ(qv::plot::picture_files(c, t),
            (std::vector<std::string>{"stabilisation.svg", "stabilisation.table", "fit.svg", "fit.table"}));
  const std::string script = qv::plot::gnuplot_script(c, t, qv::plot::picture_files(c, t), "/data");
  // The modes marked at modes.csv's frequencies in both pictures (the diagram numbers them).
  EXPECT_EQ(qv_test::occurrences(script, "from first 30, graph 0 to first 30, graph 1 nohead"), 3u);
  EXPECT_EQ(qv_test::occurrences(script, "from first 70.1, graph 0 to first 70.1, graph 1 nohead"), 3u);
  EXPECT_NE(script.find("set label 11 '2' at first 70.1, graph 1"), std::string::npos);
  EXPECT_NE(script.find("set yrange [0:5]"), std::string::npos) << "orders 1 to max_order";
  // The titles as octal strings: the points with their form and fit errors.
  for (const std::string& text : {std::string("Driving point 2:+Z (mobility): fit error 1.23 % rms"),
                                  std::string("Worst-fitted point 1:-Y (mobility): fit error 25 % rms")}) {
    EXPECT_NE(script.find(qv::plot::gnuplot_string(text)), std::string::npos) << text;
  }
  std::vector<std::string> data;
  for (const auto& [name, text] : qv::plot::data_files(c)) {
    data.push_back(name);
    EXPECT_NE(script.find(qv::plot::gnuplot_string("/data/" + name)), std::string::npos) << name;
  }
  EXPECT_EQ(data, (std::vector<std::string>{"sum.dat", "poles_0.dat", "poles_1.dat", "poles_2.dat", "poles_3.dat",
                                            "poles_4.dat", "poles_5.dat", "fit_1_magnitude.dat", "fit_1_phase.dat",
                                            "fit_2_magnitude.dat", "fit_2_phase.dat"}));
}

// The range chooses the lines, poles and modes drawn; the driving point
// that is also the worst-fitted one is drawn once; a folder without a
// driving point draws the worst-fitted one alone, and a status with no pole
// gets no curve.
TEST(PlotModes, RangeAndPointsDrawn) {
  qv_test::temp_dir dir;
  modes_folder{}.write(dir.path());
  const qv::plot::curves c = curves_of(dir.path(), {.fmin = 40, .fmax = 80});
  EXPECT_EQ(c.xmin, 40);
  EXPECT_EQ(c.xmax, 80);
  EXPECT_EQ(c.modes.mode_hz, (std::vector<double>{70.1}));
  EXPECT_EQ(rows_of(c.modes.poles[0]), (std::vector<std::vector<double>>{{45, 1}, {71, 2}}));
  EXPECT_EQ(c.modes.pole_counts[1], 0u);
  EXPECT_EQ(rows_of(c.modes.sum).size(), 5u);
  const std::string script = qv::plot::gnuplot_script(c, {}, qv::plot::picture_files(c, {}), "/data");
  EXPECT_EQ(script.find("poles_1.dat"), std::string::npos);
  EXPECT_EQ(script.find(qv::plot::gnuplot_string("/data/poles_1.dat")), std::string::npos);

  const struct {
    const char* driving;
    const char* worst;
    std::vector<std::string> roles;
  } cases[] = {{"2:+Z", "2:+Z", {"driving"}}, {"none", "1:-Y", {"worst"}}};
  for (const auto& one : cases) {
    SCOPED_TRACE(one.driving);
    qv_test::temp_dir other;
    modes_folder{.driving = one.driving, .worst = one.worst}.write(other.path());
    const qv::plot::curves d = curves_of(other.path());
    std::vector<std::string> roles;
    for (const auto& p : d.modes.points) roles.push_back(p.role);
    EXPECT_EQ(roles, one.roles);
    EXPECT_EQ(rows_of(d.modes.points[0].magnitude).size(), 10u);
  }
}

// What is not the set modes.info names, or not its files' layout, is refused
// (status 4) naming the file; so is a folder holding another program's
// results beside.
TEST(PlotModes, RefusesWhatIsNotOneRunsSet) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> spoil;
    const char* message;
  } cases[] = {
      {"a file of another run",
       [](const std::string& d) { qv_test::write_file(d + "/fit.csv", modes_folder{.driving = "none"}.fit_csv()); },
       "fit.csv is not the file this run's modes.info names"},
      {"a file missing", [](const std::string& d) { std::remove((d + "/stabilisation.csv").c_str()); },
       "stabilisation.csv of this run is missing"},
      {"another program's info",
       [](const std::string& d) {
         std::string info = qv_test::read_file(d + "/modes.info");
         info.replace(0, info.find('\n'), "program=quorvid-frf");
         qv_test::write_file(d + "/modes.info", info);
       },
       "not written by quorvid-modes"},
      {"no modes.info", [](const std::string& d) { std::remove((d + "/modes.info").c_str()); },
       "without modes.info"},
      {"quorvid-frf's results beside", [](const std::string& d) { qv_test::write_file(d + "/frf.csv", "x\n"); },
       "beside those of another program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qv_test::temp_dir dir;
    modes_folder{}.write(dir.path());
    c.spoil(dir.path());
    try {
      (void)curves_of(dir.path());
      ADD_FAILURE() << "drawn";
    } catch (const qv::plot::refusal& r) {
      EXPECT_EQ(r.status, 4);
      std::string lines;
      for (const std::string& l : r.lines) lines += l + "\n";
      EXPECT_NE(lines.find(c.message), std::string::npos) << lines;
    }
  }
}

// Files of one set, but not as quorvid-modes writes them: the file and line named.
TEST(PlotModes, RefusesFilesNotInTheirLayout) {
  const struct {
    const char* what;
    const char* extra_pole;  // a line added to stabilisation.csv
    std::string driving;     // modes.info's, not fit.csv's
    const char* message;
  } cases[] = {
      {"an unknown status", "4,50,0.01,steady\n", "2:+Z", "stabilisation.csv line 11: \"steady\" is not a pole's status"},
      {"an order beyond max_order", "5,50,0.01,new\n", "2:+Z", "stabilisation.csv line 11: the order \"5\""},
      {"a frequency that is no number", "4,fifty,0.01,new\n", "2:+Z", "stabilisation.csv line 11: \"fifty\" is not a number"},
      {"fit.csv without the driving point modes.info names", "", "none", "fit.csv line 1: the first line is not"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qv_test::temp_dir dir;
    modes_folder folder;
    folder.write(dir.path());
    // The spoilt file written as part of the set, so only its layout is wrong.
    std::string poles = qv_test::read_file(dir / "stabilisation.csv") + c.extra_pole;
    qv_test::write_file(dir / "stabilisation.csv", poles);
    std::string info = qv_test::read_file(dir / "modes.info");
    const std::size_t at = info.find("set_file_1_bytes=");
    info.replace(at, info.find('\n', at) - at, "set_file_1_bytes=" + std::to_string(poles.size()));
    const std::size_t digest = info.find("set_file_1_fnv1a64=");
    info.replace(digest, info.find('\n', digest) - digest, "set_file_1_fnv1a64=" + qv::frf::hex64(qv::frf::fnv1a64(poles)));
    if (c.driving != "2:+Z") info.replace(info.find("driving_point=2:+Z"), 18, "driving_point=" + c.driving);
    qv_test::write_file(dir / "modes.info", info);
    try {
      (void)curves_of(dir.path());
      ADD_FAILURE() << "drawn";
    } catch (const qv::plot::refusal& r) {
      EXPECT_EQ(r.status, 4);
      ASSERT_FALSE(r.lines.empty());
      EXPECT_NE(r.lines[0].find(c.message), std::string::npos) << r.lines[0];
    }
  }
}

}  // namespace
