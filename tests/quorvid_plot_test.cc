// quorvid-plot on the results of real runs: the pictures of the bundled
// example (panels, axis titles, the frequency axis, the resonance where the
// model behind the example puts it, phase lines without spikes), and the
// messages and exit status of its error cases.
//
// The pictures are checked through gnuplot's own account of what it plotted
// (--table) and the SVG's texts. They need gnuplot; without it those tests are
// skipped. The error cases never get as far as running gnuplot.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "impact_model.h"
#include "shell_command.h"
#include "test_support.h"

using namespace qv_test;

namespace {

const std::string kPlot = QUORVID_PLOT;
const std::string kExamples = std::string(QUORVID_SOURCE_DIR) + "/examples/";

bool gnuplot_installed() { return run_shell("command -v gnuplot").status == 0; }

#define SKIP_WITHOUT_GNUPLOT()                                                  \
  if (!gnuplot_installed()) GTEST_SKIP() << "gnuplot is not installed (apt-get install gnuplot-nox)"

// quorvid on the bundled example in `dir`, as the README runs it.
void run_example(const std::string& dir) {
  const run_result r = run_quorvid(dir, "2 1 " + kExamples + "impact_force.txt " + kExamples + "impact_response.txt\n");
  ASSERT_EQ(r.status, 0) << r.output;
}

shell_result plot(const std::string& arguments, const std::string& environment = "") {
  return run_shell(environment + " " + quoted(kPlot) + " " + arguments);
}

struct point {
  double x, y;
  char type;  // i in range, o out of range, u undefined
};

// One curve of a gnuplot table: its title and its points, split where gnuplot
// lifts the pen.
struct curve {
  std::string title;
  std::vector<std::vector<point>> segments;
  std::vector<point> points() const {
    std::vector<point> all;
    for (const auto& s : segments) all.insert(all.end(), s.begin(), s.end());
    return all;
  }
};

struct table {
  double x_min = NAN, x_max = NAN;
  std::vector<curve> curves;
  const curve* find(const std::string& title) const {
    for (const curve& c : curves) {
      if (c.title == title) return &c;
    }
    return nullptr;
  }
};

table read_table(const std::string& path) {
  table t;
  for (const std::string& line : read_lines(path)) {
    const std::string axis = "# frequency axis: ", title = "# Curve title: \"";
    if (line.starts_with(axis)) {
      std::istringstream(line.substr(axis.size())) >> t.x_min >> t.x_max;
    } else if (line.starts_with(title)) {
      t.curves.push_back({line.substr(title.size(), line.size() - title.size() - 1), {{}}});
    } else if (line.empty() || line.find_first_not_of(' ') == std::string::npos) {
      if (!t.curves.empty() && !t.curves.back().segments.back().empty()) t.curves.back().segments.push_back({});
    } else if (line[0] != '#' && !t.curves.empty()) {
      point p{};
      std::string x, y;
      std::istringstream(line) >> x >> y >> p.type;
      p.x = std::strtod(x.c_str(), nullptr);
      p.y = std::strtod(y.c_str(), nullptr);
      t.curves.back().segments.back().push_back(p);
    }
  }
  for (curve& c : t.curves) {
    if (c.segments.back().empty()) c.segments.pop_back();
  }
  return t;
}

// The frequency of the largest |H| of the system that generated the example.
double model_peak_hz() {
  double best_f = 0, best = 0;
  for (double f = 0.001; f < 500; f += 0.001) {
    const double m = std::abs(impact_model::frequency_response(f));
    if (m > best) best = m, best_f = f;
  }
  return best_f;
}

// The example's results and the pictures of them, made once for all tests.
class ExamplePictures : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    results_ = new temp_dir;
    run_example(results_->path());
    if (!gnuplot_installed()) return;
    drawn_ = new shell_result(plot("--png --table --force-unit N --response-unit m --title 'Impact example' " +
                                   quoted(results_->path())));
  }
  static void TearDownTestSuite() {
    delete drawn_;
    delete results_;
    drawn_ = nullptr;
    results_ = nullptr;
  }
  void SetUp() override {
    SKIP_WITHOUT_GNUPLOT();
    ASSERT_EQ(drawn_->status, 0) << drawn_->err;
  }

  static std::string result(const std::string& name) { return *results_ / name; }
  // delta f: the frequency of line 1 of fft_1.out.
  static double df() { return fields(read_lines(result("fft_1.out")).at(1)).at(0); }

  static temp_dir* results_;
  static shell_result* drawn_;
};

temp_dir* ExamplePictures::results_ = nullptr;
shell_result* ExamplePictures::drawn_ = nullptr;

// The pictures are where the command says, the FRF in three panels with their
// axis titles and the spectra in two, each in SVG and PNG.
TEST_F(ExamplePictures, PanelsWithTheirAxisTitles) {
  for (const char* name : {"frf.svg", "frf.png", "frf.table", "spectra.svg", "spectra.png", "spectra.table"}) {
    EXPECT_NE(drawn_->out.find(result(name) + "\n"), std::string::npos) << name << " not listed: " << drawn_->out;
    ASSERT_TRUE(file_exists(result(name))) << name;
  }
  for (const char* name : {"frf.png", "spectra.png"}) EXPECT_TRUE(read_file(result(name)).starts_with("\x89PNG"));

  // The SVG terminal names the panels of a multiplot gnuplot_plot_1a, _1b, ...
  const std::string frf = read_file(result("frf.svg"));
  for (const char* text : {"gnuplot_plot_1a", "gnuplot_plot_1b", "gnuplot_plot_1c", ">Impact example<",
                           ">|H1|, |H2|  (m/N)<", ">Phase of H1 (deg)<", ">Coherence<", "Frequency (Hz)"}) {
    EXPECT_NE(frf.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(frf.find("gnuplot_plot_1d"), std::string::npos);
  const std::string spectra = read_file(result("spectra.svg"));
  for (const char* text : {"gnuplot_plot_1a", "gnuplot_plot_1b", ">Force magnitude  (N)<",
                           ">Response magnitude  (m)<", "Frequency (Hz)"}) {
    EXPECT_NE(spectra.find(text), std::string::npos) << text;
  }
  EXPECT_EQ(spectra.find("gnuplot_plot_1c"), std::string::npos);
}

// Without units the axis titles say whose units the files carry.
TEST_F(ExamplePictures, AxisTitlesWithoutUnits) {
  temp_dir out;
  const shell_result r = plot("-o " + quoted(out.path()) + " " + quoted(results_->path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string frf = read_file(out / "frf.svg");
  EXPECT_NE(frf.find(">|H1|, |H2|  (response units per force unit)<"), std::string::npos);
  const std::string spectra = read_file(out / "spectra.svg");
  EXPECT_NE(spectra.find(">Force magnitude  (force units)<"), std::string::npos);
  EXPECT_NE(spectra.find(">Response magnitude  (response units)<"), std::string::npos);
  EXPECT_FALSE(file_exists(out / "frf.png"));
  EXPECT_FALSE(file_exists(out / "frf.table"));
}

// The frequency axis runs from 0 to the Nyquist frequency, and line p of every
// curve sits at p * delta f: no two lines share a frequency, as they would on
// the 4-digit labels of the result files.
TEST_F(ExamplePictures, FrequencyAxisIsExact) {
  const double step = df();
  const double nyquist = 0.5 / impact_model::kDt;
  for (const char* name : {"frf.table", "spectra.table"}) {
    SCOPED_TRACE(name);
    const table t = read_table(result(name));
    EXPECT_EQ(t.x_min, 0);
    EXPECT_NEAR(t.x_max, nyquist, step);
    ASSERT_FALSE(t.curves.empty());
    for (const curve& c : t.curves) {
      SCOPED_TRACE(c.title);
      const std::vector<point> points = c.points();
      ASSERT_EQ(points.size(), size_t(impact_model::kRecords / 2 - 1));
      for (size_t k = 0; k < points.size(); ++k) {
        ASSERT_NEAR(points[k].x, double(k + 1) * step, 1e-5 * double(k + 1) * step) << "line " << k + 1;
      }
    }
  }
}

// |H1| as gnuplot plots it peaks at the resonance of the system behind the
// example, within one frequency line; H2 agrees, and the coherence stays in
// its panel.
TEST_F(ExamplePictures, ResonanceWhereTheModelPutsIt) {
  const table t = read_table(result("frf.table"));
  const double expected = model_peak_hz();
  ASSERT_NEAR(expected, impact_model::kNaturalHz, 0.5);
  for (const char* title : {"H_1 = G_{ab} / G_{aa}", "H_2 = G_{bb} / G_{ba}"}) {
    SCOPED_TRACE(title);
    const curve* h = t.find(title);
    ASSERT_NE(h, nullptr);
    point peak{0, 0, 'u'};
    for (const point& p : h->points()) {
      if (p.type == 'i' && p.y > peak.y) peak = p;
    }
    EXPECT_NEAR(peak.x, expected, df());
  }
  const curve* coherence = t.find("coherence");
  ASSERT_NE(coherence, nullptr);
  for (const point& p : coherence->points()) {
    EXPECT_EQ(p.type, 'i') << p.x;
    EXPECT_NEAR(p.y, 1.0, 0.01) << p.x;
  }
  EXPECT_NE(read_file(result("frf.svg")).find("peak |H1| at 60.07 Hz"), std::string::npos);
}

// The phase is drawn as the files have it, between -180 and 180 degrees, and
// its line is lifted at every wrap: no segment steps by more than 180 degrees.
TEST_F(ExamplePictures, PhaseLineBreaksAtWraps) {
  const table t = read_table(result("frf.table"));
  const curve* phase = t.find("phase of H1");
  ASSERT_NE(phase, nullptr);
  EXPECT_GT(phase->segments.size(), 1u) << "the example's phase wraps near the Nyquist frequency";
  for (const auto& segment : phase->segments) {
    for (size_t k = 0; k < segment.size(); ++k) {
      EXPECT_LE(std::abs(segment[k].y), 180.0);
      if (k > 0) {
        EXPECT_LE(std::abs(segment[k].y - segment[k - 1].y), 180.0) << "spike at " << segment[k].x;
      }
    }
  }
}

// A value that is not a number (nan, inf, as a division by zero writes them)
// is left out, and the line is lifted there rather than drawn to it.
TEST(QuorvidPlot, ValuesThatAreNotNumbersAreLeftOut) {
  SKIP_WITHOUT_GNUPLOT();
  temp_dir dir;
  std::string fft_1;
  for (int p = 0; p < 8; ++p) {
    char line[64];
    std::snprintf(line, sizeof line, "%15.6e %15.6e %15.6e \n", 0.5 * p, 1.0, 0.0);
    fft_1 += line;
  }
  write_file(dir / "fft_1.out", fft_1);
  write_file(dir / "fft_full_1.out", rows({{"0", "0", ""}, {"0.5", "2", ""}, {"1", "inf", ""}, {"1.5", "2", ""}}));
  write_file(dir / "fft_full_2.out", rows({{"0", "0", ""}, {"0.5", "1", ""}, {"1", "1", ""}, {"1.5", "1", ""}}));
  write_file(dir / "H1_mp.out", rows({{"0", "0", "0"}, {"0.5", "0.5", "10"}, {"1", "nan", "-nan"}, {"1.5", "0.5", "20"}}));
  write_file(dir / "H2_mp.out", rows({{"0", "0", "0"}, {"0.5", "0.5", "10"}, {"1", "-inf", "0"}, {"1.5", "0.5", "20"}}));
  write_file(dir / "coherence.out", rows({{"0", "0", ""}, {"0.5", "1", ""}, {"1", "nan", ""}, {"1.5", "1", ""}}));

  const shell_result r = plot("--table " + quoted(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  const table frf = read_table(dir / "frf.table"), spectra = read_table(dir / "spectra.table");
  for (const curve& c : frf.curves) {
    SCOPED_TRACE(c.title);
    const std::vector<point> points = c.points();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0].x, 0.5);
    EXPECT_EQ(points[1].type, 'u');
    EXPECT_EQ(points[2].x, 1.5);
  }
  ASSERT_EQ(spectra.curves.size(), 2u);
  EXPECT_EQ(spectra.curves[0].points().at(1).type, 'u');
  EXPECT_EQ(spectra.curves[1].points().at(1).type, 'i');
}

// What goes wrong before a picture can be drawn: the message on standard error
// and the exit status, and no picture. gnuplot is stood in for by `true`, so
// that the cases run where gnuplot is not installed; none of them gets as far
// as running it, except the one where it fails.
TEST(QuorvidPlot, ErrorCases) {
  struct row {
    const char* what;
    std::function<void(const std::string&)> prepare;  // fills the folder "results"
    const char* arguments;
    const char* gnuplot;
    int status;
    const char* message;
  };
  const auto example = [](const std::string& results) { run_example(results); };
  const auto nothing = [](const std::string&) {};
  const row rows[] = {
      {"unknown option", example, "--colour results", "true", 2, "unknown option --colour"},
      {"option without its value", example, "results --title", "true", 2, "option --title needs a value"},
      {"two folders", example, "results results", "true", 2, "more than one folder"},
      {"gnuplot not installed", example, "results", "/nonexistent/gnuplot", 3,
       "install it with: apt-get install gnuplot-nox"},
      {"no such folder", nothing, "no-such-folder", "true", 4, "no folder no-such-folder"},
      {"folder without results", nothing, "results", "true", 4, "no quorvid results in"},
      {"run that could not open its response (status 1)",
       [](const std::string& results) {
         run_quorvid(results, "2 1 " + kExamples + "impact_force.txt nothere.txt\n");
       },
       "results", "true", 4, "results/H1_mp.out is missing"},
      {"run on an empty force file (a data problem)",
       [](const std::string& results) {
         write_file(results + "/force.txt", "");
         run_quorvid(results, "2 1 force.txt " + kExamples + "impact_response.txt\n");
       },
       "results", "true", 4, "results/H1_mp.out is empty"},
      {"results cut short",
       [](const std::string& results) {
         run_example(results);
         std::vector<std::string> lines = read_lines(results + "/H1_mp.out");
         lines.resize(100);
         std::string text;
         for (const std::string& l : lines) text += l + "\n";
         write_file(results + "/H1_mp.out", text);
       },
       "results", "true", 4, "H1_mp.out has 100 lines, not 2048 (half of the 4096 lines of fft_1.out)"},
      {"output folder that cannot be made", example, "-o results/fft_1.out/pictures results", "true", 1,
       "cannot create the output folder results/fft_1.out/pictures: "},
      {"gnuplot fails", example, "results", "false", 1, "gnuplot could not draw the pictures"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    const std::string results = dir / "results";
    ASSERT_EQ(mkdir(results.c_str(), 0755), 0);
    c.prepare(results);
    const shell_result r =
        run_shell("cd " + quoted(dir.path()) + " && GNUPLOT=" + c.gnuplot + " " + quoted(kPlot) + " " + c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.starts_with("quorvid-plot: ")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists(results + "/frf.svg"));
  }
}

// --help says what the command draws, its options and its exit status, on
// standard output, and needs neither gnuplot nor results.
TEST(QuorvidPlot, Help) {
  temp_dir dir;
  const shell_result r = run_shell("cd " + quoted(dir.path()) + " && GNUPLOT=/nonexistent " + quoted(kPlot) + " --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* text : {"Usage: quorvid-plot", "frf.svg", "spectra.svg", "--png", "--title", "--output",
                           "Exit status:", "apt-get install gnuplot-nox"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
}

}  // namespace
