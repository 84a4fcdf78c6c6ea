// quorvid-plot on the results of real runs: the pictures of the bundled
// example (panels, axis titles, the frequency axis, the resonance where the
// model behind the example puts it, phase lines without spikes), the pictures
// of a quorvid-frf result (the band and the peak as frf.info records them,
// the hits, the frequency range, dB), and what a hostile or broken folder
// meets: values and names that are gnuplot or shell syntax, mixed runs, a full
// disk, option-like names, a foreign locale, a linked picture.
//
// Most cases run in-process: the command, or the curves and the gnuplot script
// of a folder, checked as data and text. What only gnuplot shows is checked
// through gnuplot's own account of what it plotted (--table) and the SVG's
// texts; those tests need gnuplot and are skipped without it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <optional>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "fault_disk.h"
#include "frf/result_reader.h"
#include "frf/run_record.h"
#include "impact_model.h"
#include "plot/command.h"
#include "plot/curves.h"
#include "plot/draw.h"
#include "plot/script.h"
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
  std::map<std::string, std::string> notes;  // "# key: value" lines of the header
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
    } else if (t.curves.empty() && line.starts_with("# ") && line.find(": ") != std::string::npos) {
      const size_t colon = line.find(": ");
      t.notes[line.substr(2, colon - 2)] = line.substr(colon + 2);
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

// The bundled example's results, made once; the tests draw copies of them.
const std::string& example_results() {
  static temp_dir dir;
  static const bool made = (run_example(dir.path()), true);
  (void)made;
  return dir.path();
}

// A copy of folder `from` at `to`, with the files' times.
void copy_folder(const std::string& from, const std::string& to) {
  const shell_result r = run_shell("mkdir -p " + quoted(to) + " && cp -pR " + quoted(from) + "/. " + quoted(to));
  ASSERT_EQ(r.status, 0) << r.err;
}

// The names in `dir` other than . and .. that begin with a dot (temporary
// files left behind), or every name with `all`.
std::vector<std::string> names_in(const std::string& dir, bool all = false) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {"(cannot read " + dir + ")"};
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && (all || name.starts_with("."))) names.push_back(name);
  }
  closedir(d);
  return names;
}

std::string shortest(double v) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

struct command_result {
  int status = -1;
  std::string out, err;
};

// quorvid-plot's command in-process, in folder `dir`, with $GNUPLOT set to
// `gnuplot`; arguments split at blanks.
command_result plot_in(const std::string& dir, const std::string& arguments, const std::string& gnuplot) {
  std::vector<std::string> args;
  std::istringstream words(arguments);
  for (std::string w; words >> w;) args.push_back(w);
  const char* was = std::getenv("GNUPLOT");
  const std::optional<std::string> saved = was != nullptr ? std::optional<std::string>(was) : std::nullopt;
  setenv("GNUPLOT", gnuplot.c_str(), 1);
  command_result r;
  {
    cwd_guard in(dir);
    std::ostringstream out, err;
    r.status = qv::plot::run_command(args, out, err);
    r.out = out.str();
    r.err = err.str();
  }
  if (saved) {
    setenv("GNUPLOT", saved->c_str(), 1);
  } else {
    unsetenv("GNUPLOT");
  }
  return r;
}

// The curves of a folder as its pictures draw them, or the refusal.
qv::plot::curves curves_of(const std::string& folder, const qv::plot::view& v = {}) {
  return qv::plot::read_curves(folder, qv::plot::kind_of(folder), v);
}
std::optional<qv::plot::refusal> refusal_of(const std::string& folder, const qv::plot::view& v = {}) {
  try {
    curves_of(folder, v);
  } catch (const qv::plot::refusal& r) {
    return r;
  }
  return std::nullopt;
}

// The gnuplot script of curves, with each file drawn under its own name.
std::string script_of(const qv::plot::curves& c, const qv::plot::script_texts& t) {
  return qv::plot::gnuplot_script(c, t, qv::plot::picture_files(c, t), "/data");
}

// Every text of a script given as a string of octal escapes, decoded, one a
// line: the titles, labels and captions the pictures show.
std::string texts_of(const std::string& script) {
  std::string texts;
  for (size_t at = script.find("\"\\"); at != std::string::npos; at = script.find("\"\\", at + 1)) {
    size_t i = at + 1;
    while (i + 3 < script.size() && script[i] == '\\') {
      texts += char((script[i + 1] - '0') * 64 + (script[i + 2] - '0') * 8 + (script[i + 3] - '0'));
      i += 4;
    }
    texts += '\n';
  }
  return texts;
}

// The rows of a curve block ("x y ..." lines), split where the pen is lifted.
std::vector<std::vector<std::vector<double>>> segments_of(const std::string& block) {
  std::vector<std::vector<std::vector<double>>> segments(1);
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      segments.emplace_back();
      continue;
    }
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string f; fields >> f;) row.push_back(std::strtod(f.c_str(), nullptr));
    segments.back().push_back(row);
  }
  return segments;
}
std::vector<std::vector<double>> rows_of(const std::string& block) {
  std::vector<std::vector<double>> all;
  for (const auto& s : segments_of(block)) all.insert(all.end(), s.begin(), s.end());
  return all;
}

// The results of quorvid-frf for a 1-DOF system (40 Hz, 2 % damping) hit three
// times, hit 2 dropped, with lines every 2 Hz up to 1,024 Hz. The averaged force
// density is flat to 201 Hz, then falls 1 dB per 10 Hz: 10 dB down first at
// the 302 Hz line and 20 dB at 402 Hz (300 and 400 Hz are 9.9 and 19.9 dB down).
// Line 0 holds a force density far above the rest, which the band must not
// use. Above the band, at 700 to 710 Hz, |H1| has a noise spike higher than
// the mode; at 600 Hz a denominator was 0 (H and coherence nan). frf.info
// gives an exponential window of decay 5 1/s among keys of no concern.
namespace frf_fixture {
constexpr double kDf = 2, kNatural = 40, kDamping = 0.02, kTop = 1024;
constexpr int kLines = 513;
constexpr double kHitScale[] = {1.1, 3.0, 0.9};  // kept, dropped, kept: the kept average to gff

std::complex<double> h(double f) {
  const double w = 2 * std::numbers::pi * f, wn = 2 * std::numbers::pi * kNatural;
  const std::complex<double> one_dof = 1.0 / std::complex<double>(wn * wn - w * w, 2 * kDamping * wn * w);
  return f >= 700 && f <= 710 ? 2e4 * one_dof : one_dof;
}
double gff(double f) { return f == 0 ? 1000 : f <= 201 ? 1 : std::pow(10, -(f - 201) / 100); }
double hit(int j, double f) { return kHitScale[j - 1] * gff(f); }

// What quorvid-frf's frf.info records of such a run: the band (10 dB at
// 302 Hz, 20 dB at 402 Hz) and the peak (the mode at 40 Hz: the spike at
// 700 Hz is above the band, and where gff is below 1 % of its largest), or,
// as for a random test, no band and the same peak.
std::string info(bool random = false) {
  return std::string(random ? "usable_band=none\n" : "band_reference_gff=1\nband_10db_hz=302\nband_20db_hz=402\n") +
         "peak_frequency_hz=40\npeak_h1_magnitude=" + shortest(std::abs(h(40))) +
         "\npeak_added_damping_ratio=" + shortest(5 / (2 * std::numbers::pi * 40)) + "\n";
}

// frf.info of `lines`, closed as quorvid-frf closes it: the program, and the
// set of the result files in dir with their sizes and digests.
void write_info(const std::string& dir, const std::string& lines) {
  std::vector<qv::frf::set_file> set;
  for (const char* name : {"frf.csv", "hits.csv", "hits_time.csv"}) {
    if (access((dir + "/" + name).c_str(), F_OK) != 0) continue;
    const std::string text = read_file(dir + "/" + name);
    set.push_back({name, text.size(), qv::frf::fnv1a64(text)});
  }
  std::string info = "program=quorvid-frf\n" + lines;
  for (const auto& [key, value] : qv::frf::set_lines(set)) info += key + "=" + value + "\n";
  write_file(dir + "/frf.info", info);
}

// Into folder `dir`, made if it is not there.
void write(const std::string& dir, bool with_hits = true, bool with_info = true) {
  mkdir(dir.c_str(), 0755);
  std::string frf = "frequency_hz,h1_re,h1_im,h2_re,h2_im,hv_re,hv_im,coherence,gff,gxx,gfx_re,gfx_im\n";
  std::string hits = "frequency_hz,force_1,force_2_dropped,force_3\n";
  for (int k = 0; k < kLines; ++k) {
    const double f = k * kDf;
    const std::complex<double> h1 = h(f), h2 = 1.01 * h1, hv = 1.005 * h1;
    frf += shortest(f);
    for (const double x : {h1.real(), h1.imag(), h2.real(), h2.imag(), hv.real(), hv.imag(), f < 402 ? 0.99 : 0.3}) {
      frf += ',';
      frf += f == 600 ? "nan" : shortest(x);
    }
    for (const double x : {gff(f), 1.0, 0.0, 0.0}) {
      frf += ',';
      frf += shortest(x);
    }
    frf += '\n';
    hits += shortest(f);
    for (int j = 1; j <= 3; ++j) {
      hits += ',';
      hits += shortest(hit(j, f));
    }
    hits += '\n';
  }
  write_file(dir + "/frf.csv", frf);
  if (with_hits) write_file(dir + "/hits.csv", hits);
  if (with_info) write_info(dir, "window=exponential\nexp_decay_per_s=5\nhits_kept=1,3\n" + info());
}
}  // namespace frf_fixture

// A folder of results at `dir`: of quorvid-frf (the fixture) or of quorvid
// (the example's).
void make_results(const std::string& dir, bool frf) {
  if (frf) {
    frf_fixture::write(dir);
  } else {
    copy_folder(example_results(), dir);
  }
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

// Without units the axis titles say whose units the files carry; without
// --png and --table, SVG pictures alone.
TEST(ExampleCurves, AxisTitlesWithoutUnits) {
  const qv::plot::curves c = curves_of(example_results());
  const std::string texts = texts_of(script_of(c, {.title = "example"}));
  EXPECT_NE(texts.find("|H1|, |H2|  (response units per force unit)\n"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Force magnitude  (force units)\n"), std::string::npos);
  EXPECT_NE(texts.find("Response magnitude  (response units)\n"), std::string::npos);
  EXPECT_EQ(qv::plot::picture_files(c, {}), (std::vector<std::string>{"frf.svg", "spectra.svg"}));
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

  const qv::plot::curves c = curves_of(dir.path());
  // |H1|, |H2|, the phase and the coherence: each curve of frf.svg.
  const struct {
    const char* title;
    const std::string& block;
    size_t column;
  } frf[] = {{"|H1|", c.magnitude, 1}, {"|H2|", c.magnitude, 2}, {"phase", c.phase, 1}, {"coherence", c.coherence, 1}};
  for (const auto& curve : frf) {
    SCOPED_TRACE(curve.title);
    const std::vector<std::vector<double>> points = rows_of(curve.block);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0][0], 0.5);
    EXPECT_TRUE(std::isnan(points[1].at(curve.column)));
    EXPECT_EQ(points[2][0], 1.5);
  }
  EXPECT_EQ(segments_of(c.phase).size(), 3u) << "the phase line is lifted around the missing value";
  const std::vector<std::vector<double>> spectra = rows_of(c.spectra);
  ASSERT_EQ(spectra.size(), 3u);
  EXPECT_TRUE(std::isnan(spectra[1].at(1)));
  EXPECT_EQ(spectra[1].at(2), 1);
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
  const auto example = [](const std::string& results) { copy_folder(example_results(), results); };
  const auto nothing = [](const std::string&) {};
  const row rows[] = {
      {"unknown option", example, "--colour results", "true", 2, "unknown option --colour"},
      {"option without its value", example, "results --title", "true", 2, "option --title needs a value"},
      {"two folders", example, "results results", "true", 2, "more than one folder"},
      {"a frequency that is not a number", example, "--fmin 1O results", "true", 2,
       "--fmin needs a frequency in Hz, not '1O'"},
      {"a range upside down", example, "--fmin 100 --fmax=50 results", "true", 2, "--fmin 100 is not below --fmax 50"},
      {"a range beyond the results", example, "--fmin 5000 results", "true", 2,
       "no frequency line from 5000 to 500.122 Hz; the results go from 0 to 500.122 Hz"},
      {"gnuplot not installed", example, "results", "/nonexistent/gnuplot", 3,
       "install it with: apt-get install gnuplot-nox"},
      {"no such folder", nothing, "no-such-folder", "true", 4, "no folder no-such-folder"},
      {"folder without results", nothing, "results", "true", 4, "no results in"},
      {"run that could not open its response (status 1)",
       [](const std::string& results) { run_quorvid(results, "2 1 " + kExamples + "impact_force.txt nothere.txt\n"); },
       "results", "true", 4, "results/H1_mp.out is missing"},
      {"run on an empty force file (a data problem)",
       [](const std::string& results) {
         write_file(results + "/force.txt", "");
         run_quorvid(results, "2 1 force.txt " + kExamples + "impact_response.txt\n");
       },
       "results", "true", 4, "results/H1_mp.out is empty"},
      {"results cut short",
       [](const std::string& results) {
         copy_folder(example_results(), results);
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
    const command_result r = plot_in(dir.path(), c.arguments, c.gnuplot);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.starts_with("quorvid-plot: ")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists(results + "/frf.svg"));
    EXPECT_EQ(names_in(results), std::vector<std::string>{}) << "a temporary file left behind";
  }
}

// --help says what the command draws, its options and its exit status, on
// standard output, and needs neither gnuplot nor results.
TEST(QuorvidPlot, Help) {
  temp_dir dir;
  const command_result r = plot_in(dir.path(), "--help", "/nonexistent");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* text :
       {"Usage: quorvid-plot", "frf.svg", "spectra.svg", "hits.svg", "frf.csv", "--png", "--title", "--output",
        "--fmin", "--fmax", "--db", "--cut-band", "Exit status:", "apt-get install gnuplot-nox"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
  // The program as installed says the same.
  const shell_result installed = run_shell("GNUPLOT=/nonexistent " + quoted(kPlot) + " --help");
  EXPECT_EQ(installed.status, 0);
  EXPECT_EQ(installed.out, r.out);
}

// --fmin, --fmax and --db on the results of quorvid: only the lines in the
// range are drawn, and a magnitude in dB is 20 log10 of the file's value.
TEST(ExampleCurves, RangeAndDecibels) {
  const std::string results = example_results();
  const double df = fields(read_lines(results + "/fft_1.out").at(1)).at(0);
  const qv::plot::curves c = curves_of(results, {.fmin = 50, .fmax = 70, .db = true});
  EXPECT_EQ(c.xmin, 50);
  EXPECT_EQ(c.xmax, 70);
  const std::vector<std::string> h1 = read_lines(results + "/H1_mp.out"), force = read_lines(results + "/fft_full_1.out");
  const struct {
    const char* curve;
    const std::string& block;
    const std::vector<std::string>& lines;
  } curves[] = {{"|H1|", c.magnitude, h1}, {"force", c.spectra, force}};
  for (const auto& one : curves) {
    SCOPED_TRACE(one.curve);
    const std::vector<std::vector<double>> points = rows_of(one.block);
    ASSERT_EQ(points.size(), size_t(std::floor(70 / df) - std::ceil(50 / df) + 1));
    for (const std::vector<double>& p : points) {
      const size_t line = size_t(std::lround(p[0] / df));
      EXPECT_NEAR(p[1], 20 * std::log10(fields(one.lines.at(line)).at(1)), 1e-6) << p[0];
    }
  }
  EXPECT_NE(texts_of(script_of(c, {.db = true})).find("|H1|, |H2|  (dB re 1 response units per force unit)\n"),
            std::string::npos);
}

// The curves and the script of a quorvid-frf result.
class FrfPictures : public testing::Test {
 protected:
  void SetUp() override { frf_fixture::write(results_.path()); }
  qv::plot::curves curves(const qv::plot::view& v = {}) const { return curves_of(results_.path(), v); }

  temp_dir results_;
};

// The lines drawn of each hit in a script's hits picture (or the first plot
// of another data file): "title" and whether dashed.
std::map<std::string, bool> hit_curves(const std::string& script, const std::string& data = "/data/hits.dat") {
  std::map<std::string, bool> dashed;
  const std::string hits = qv::plot::gnuplot_string(data);
  const size_t from = script.find("plot " + hits);
  const std::string plot = script.substr(from, script.find('\n', from) - from);
  for (size_t at = plot.find(hits); at != std::string::npos;) {
    const size_t next = plot.find(hits, at + 1);
    const std::string one = plot.substr(at, next == std::string::npos ? std::string::npos : next - at);
    const size_t title = one.find("title '") + 7;
    dashed[one.substr(title, one.find('\'', title) - title)] = one.find("dashtype") != std::string::npos;
    at = next;
  }
  return dashed;
}

// |H1|, |H2| and |Hv| with every line at its frequency and the nan line left
// out; the band above the 20 dB frequency shaded in every panel; the peak
// marked at the mode, not at the higher noise spike above the band; the
// window's damping at that peak in the caption; each hit's force density,
// the dropped one dashed.
TEST_F(FrfPictures, BandPeakHitsAndCaption) {
  using namespace frf_fixture;
  const qv::plot::curves c = curves();
  const qv::plot::script_texts t{.title = "t", .force_unit = "N", .response_unit = "m", .table = true};
  EXPECT_EQ(qv::plot::picture_files(c, t),
            (std::vector<std::string>{"frf.svg", "frf.table", "hits.svg", "hits.table"}));

  EXPECT_EQ(c.xmin, 0);
  EXPECT_EQ(c.xmax, kTop);
  EXPECT_EQ(c.f10_hz, 302);
  EXPECT_EQ(c.f20_hz, 402);
  EXPECT_EQ(c.shade_from, 402);
  EXPECT_EQ(c.peak_hz, 40);
  const struct {
    const char* title;
    const std::string& block;
    size_t column;
  } frf[] = {{"|H1|", c.magnitude, 1}, {"|H2|", c.magnitude, 2}, {"|Hv|", c.magnitude, 3},
             {"phase of H1", c.phase, 1}, {"coherence", c.coherence, 1}};
  for (const auto& curve : frf) {
    SCOPED_TRACE(curve.title);
    const std::vector<std::vector<double>> points = rows_of(curve.block);
    ASSERT_EQ(points.size(), size_t(kLines - 1));
    for (size_t k = 0; k < points.size(); ++k) {
      ASSERT_EQ(points[k][0], double(k + 1) * kDf);
      ASSERT_EQ(std::isnan(points[k].at(curve.column)), points[k][0] == 600) << points[k][0];
    }
  }
  const std::vector<std::vector<double>> h1 = rows_of(c.magnitude);
  EXPECT_DOUBLE_EQ(h1[19][1], std::abs(h(40)));
  EXPECT_GT(h1[349][1], h1[19][1]) << "the spike at 700 Hz stands above the mode";
  const std::string script = script_of(c, t), texts = texts_of(script);
  for (const char* text : {"peak |H1| at 40.0 Hz\n", "10 dB down at 302.0 Hz, 20 dB down at 402.0 Hz (shaded above)\n",
                           "decay 5 1/s: adds damping ζ = 0.0199 at the peak\n", "|H1|, |H2|, |Hv|  (m/N)\n"}) {
    EXPECT_NE(texts.find(text), std::string::npos) << text;
  }
  // The band, shaded behind every panel of frf.svg and in hits.svg.
  const std::string shade = "set object 1 rectangle from first 402, graph 0 to first 1024, graph 1 behind";
  EXPECT_EQ(occurrences(script, shade), 2u);
  EXPECT_EQ(occurrences(script, "set label 1 \""), 1u) << "the peak is marked in frf.svg";

  const std::vector<std::vector<double>> hits = rows_of(c.hits);
  ASSERT_EQ(hits.size(), size_t(kLines - 1));
  const char* const titles[] = {"average of the kept hits (gff)", "hit 1", "hit 2 (dropped)", "hit 3"};
  for (int j = 0; j < 4; ++j) {
    SCOPED_TRACE(titles[j]);
    const std::vector<double>& at_100 = hits.at(49);
    EXPECT_EQ(at_100[0], 100);
    EXPECT_NEAR(at_100.at(size_t(j) + 1), j == 0 ? gff(100) : hit(j, 100), 1e-12);
  }
  EXPECT_NE(texts.find("Force density  (N²/Hz)\n"), std::string::npos);
  const std::map<std::string, bool> curves = hit_curves(script);
  ASSERT_EQ(curves.size(), 4u);
  for (const char* title : titles) {
    ASSERT_TRUE(curves.count(title)) << title;
    EXPECT_EQ(curves.at(title), std::string(title) == "hit 2 (dropped)") << title;
  }
}

// --fmin and --fmax choose the lines drawn; --cut-band ends the axis at the
// 20 dB frequency; the band is shaded where the range reaches above it. The
// peak marked is frf.info's, where the range holds it: the picture never
// searches one of its own (not the highest |H1| of a range that leaves the
// mode out). A random test's frf.info says usable_band=none: no band at all,
// --cut-band without effect, and the peak still frf.info's (at 40 Hz, not the
// spike at 700 Hz, where gff is below 1 % of its largest).
TEST_F(FrfPictures, Range) {
  const struct {
    qv::plot::view view;
    bool random;  // frf.info holds usable_band=none
    double x_min, x_max, first, last;
    std::optional<double> shaded, peak;
  } rows[] = {
      {{.cut_band = true}, false, 0, 402, 2, 402, {}, 40},
      {{.fmin = 20, .fmax = 100}, false, 20, 100, 20, 100, {}, 40},
      {{.fmin = 50, .fmax = 800}, false, 50, 800, 50, 800, 402, {}},
      {{.fmin = 100.5, .fmax = 1e3, .cut_band = true}, false, 100.5, 402, 102, 402, {}, {}},
      {{.fmin = 500}, false, 500, 1024, 500, 1024, 500, {}},
      {{}, true, 0, 1024, 2, 1024, {}, 40},
      {{.fmin = 20, .fmax = 800, .cut_band = true}, true, 20, 800, 20, 800, {}, 40},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "fmin " << row.view.fmin.value_or(-1) << " fmax "
                                      << row.view.fmax.value_or(-1) << " cut " << row.view.cut_band << " random "
                                      << row.random);
    frf_fixture::write_info(results_.path(), "exp_decay_per_s=5\n" + frf_fixture::info(row.random));
    const qv::plot::curves c = curves(row.view);
    EXPECT_EQ(c.xmin, row.x_min);
    EXPECT_EQ(c.xmax, row.x_max);
    EXPECT_EQ(c.shade_from, row.shaded);
    EXPECT_EQ(c.peak_hz, row.peak);
    EXPECT_EQ(c.f10_hz, row.random ? std::nullopt : std::optional<double>(302));
    EXPECT_EQ(c.f20_hz, row.random ? std::nullopt : std::optional<double>(402));
    for (const std::string* block : {&c.magnitude, &c.hits}) {
      const std::vector<std::vector<double>> points = rows_of(*block);
      ASSERT_FALSE(points.empty());
      EXPECT_EQ(points.front()[0], row.first);
      EXPECT_EQ(points.back()[0], row.last);
    }
    const std::string script = script_of(c, {.cut_band = row.view.cut_band}), texts = texts_of(script);
    EXPECT_EQ(occurrences(script, "set object 1 rectangle"), row.shaded ? 2u : 0u);
    EXPECT_EQ(texts.find("peak |H1| at") != std::string::npos, row.peak.has_value());
    EXPECT_EQ(texts.find("No usable band: the force is not a hammer pulse") != std::string::npos, row.random);
    EXPECT_EQ(script.find("'20 dB'") != std::string::npos, !row.random && row.x_min <= 402 && 402 <= row.x_max);
  }
}

// --db: |H| as 20 log10, force densities as 10 log10; the phase as it was.
TEST_F(FrfPictures, Decibels) {
  using namespace frf_fixture;
  const qv::plot::curves c = curves({.db = true});
  const std::vector<std::vector<double>> magnitude = rows_of(c.magnitude), hits = rows_of(c.hits);
  EXPECT_NEAR(magnitude.at(19).at(1), 20 * std::log10(std::abs(h(40))), 1e-9);
  EXPECT_NEAR(magnitude.at(19).at(2), 20 * std::log10(1.01 * std::abs(h(40))), 1e-9);
  EXPECT_NEAR(rows_of(c.phase).at(19).at(1), -90, 1e-9);
  EXPECT_NEAR(hits.at(149).at(1), -9.9, 1e-9);  // 300 Hz: the average of the kept hits
  EXPECT_NEAR(hits.at(149).at(3), 10 * std::log10(hit(2, 300)), 1e-9);
  const std::string texts = texts_of(script_of(c, {.db = true}));
  EXPECT_NE(texts.find("(dB re 1 response units per force unit)\n"), std::string::npos);
  EXPECT_NE(texts.find("Force density  (dB re 1 force units²/Hz)\n"), std::string::npos);
}

// Without hits.csv, and with a decay of 0 (no exponential window): frf.svg
// alone, no window in the caption.
TEST_F(FrfPictures, WithoutHitsOrWindow) {
  std::remove((results_ / "hits.csv").c_str());
  frf_fixture::write_info(results_.path(), "exp_decay_per_s=0\n" + frf_fixture::info());
  const qv::plot::curves c = curves();
  EXPECT_EQ(qv::plot::picture_files(c, {.table = true}), (std::vector<std::string>{"frf.svg", "frf.table"}));
  const std::string texts = texts_of(script_of(c, {.table = true}));
  EXPECT_NE(texts.find("20 dB down at 402.0 Hz"), std::string::npos);
  EXPECT_EQ(texts.find("window"), std::string::npos);
}

// gnuplot and shell syntax that touches $QV_MARK wherever it is taken for a
// command; as a value it holds no blank and no comma, so it stays one field.
const std::string kInjectedValue = "1e9;system(\"touch\\040$QV_MARK\");#";

// The fixture's results with hits.csv holding `hits` hits, hit j's force
// density (1 + j / 1000) times gff and every 7th dropped, and hits_time.csv
// their records: 8 samples, hit j's force j and its response -j.
void write_hits(const std::string& dir, size_t hits) {
  frf_fixture::write(dir);
  std::string text = "frequency_hz";
  for (size_t j = 1; j <= hits; ++j) text += ",force_" + std::to_string(j) + (j % 7 == 0 ? "_dropped" : "");
  text += '\n';
  for (int k = 0; k < frf_fixture::kLines; ++k) {
    const double f = k * frf_fixture::kDf;
    text += shortest(f);
    for (size_t j = 1; j <= hits; ++j) {
      text += ',';
      text += shortest((1 + double(j) / 1000) * frf_fixture::gff(f));
    }
    text += '\n';
  }
  write_file(dir + "/hits.csv", text);
  text = "time_s,force_window,response_window";
  for (size_t j = 1; j <= hits; ++j) {
    const std::string dropped = j % 7 == 0 ? "_dropped" : "";
    text.append(",force_").append(std::to_string(j)).append(dropped);
    text.append(",response_").append(std::to_string(j)).append(dropped);
  }
  text += '\n';
  for (int k = 0; k < 8; ++k) {
    text += shortest(k / 1024.0) + ",1,1";
    for (size_t j = 1; j <= hits; ++j) text.append(",").append(std::to_string(j)).append(",-").append(std::to_string(j));
    text += '\n';
  }
  write_file(dir + "/hits_time.csv", text);
  frf_fixture::write_info(dir, "window=exponential\nexp_decay_per_s=5\n" + frf_fixture::info());
}

// Many hits: at most 10 curves are drawn in the hits picture and in each
// panel of the hits in time, spread evenly from the first hit to the last,
// each under its own hit's name and values, and the keys say how many of how
// many; up to 10, every hit and no such note.
TEST(QuorvidPlot, ManyHitsDrawAReadableNumberOfCurves) {
  const struct {
    size_t hits;
    std::vector<size_t> drawn;  // hit numbers, from 1
  } rows[] = {
      {3, {1, 2, 3}},
      {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {11, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11}},
      {200, {1, 23, 45, 67, 89, 112, 134, 156, 178, 200}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.hits) + " hits");
    temp_dir dir;
    write_hits(dir.path(), row.hits);
    const qv::plot::curves c = curves_of(dir.path());
    ASSERT_EQ(c.dropped.size(), row.hits);
    std::vector<size_t> drawn;
    for (const size_t j : c.drawn_hits) drawn.push_back(j + 1);
    EXPECT_EQ(drawn, row.drawn);
    // The data holds the average and the drawn hits' columns only.
    const std::vector<std::vector<double>> values = rows_of(c.hits);
    ASSERT_EQ(values.size(), size_t(frf_fixture::kLines - 1));
    ASSERT_EQ(values[49].size(), 2 + row.drawn.size());
    for (size_t i = 0; i < row.drawn.size(); ++i) {
      EXPECT_DOUBLE_EQ(values[49][i + 2], (1 + double(row.drawn[i]) / 1000) * frf_fixture::gff(100)) << row.drawn[i];
    }
    EXPECT_EQ(c.time_drawn_hits, c.drawn_hits);
    for (const std::vector<double>& sample : rows_of(c.times)) {
      ASSERT_EQ(sample.size(), 3 + 2 * row.drawn.size());
      for (size_t i = 0; i < row.drawn.size(); ++i) {
        EXPECT_EQ(sample[3 + 2 * i], double(row.drawn[i]));
        EXPECT_EQ(sample[4 + 2 * i], -double(row.drawn[i]));
      }
    }
    const std::string script = script_of(c, {.title = "t"});
    EXPECT_EQ(occurrences(script, "title 'hit "), 3 * row.drawn.size()) << "hits.svg, time.svg's two panels";
    const std::map<std::string, bool> curves = hit_curves(script);
    EXPECT_EQ(curves.size(), 1 + row.drawn.size());
    for (const size_t hit : row.drawn) {
      const bool dropped = hit % 7 == 0;
      const std::string title = "hit " + std::to_string(hit) + (dropped ? " (dropped)" : "");
      ASSERT_TRUE(curves.count(title)) << title;
      EXPECT_EQ(curves.at(title), dropped) << title;
    }
    const std::string note = std::to_string(row.drawn.size()) + " of " + std::to_string(row.hits) + " hits drawn";
    EXPECT_EQ(occurrences(texts_of(script), note), row.drawn.size() < row.hits ? 2u : 0u) << note;
  }
}

std::string xml_text_fault(const std::string& svg);

// The fixture's results with H multiplied by h_factor and the force
// densities by g_factor (a product past the largest double written as it);
// with both parts of H1 at 40 Hz the largest double when parts_at_largest.
void write_scaled(const std::string& dir, double h_factor, double g_factor, bool parts_at_largest) {
  frf_fixture::write(dir);
  const double largest = std::numeric_limits<double>::max();
  for (const char* name : {"frf.csv", "hits.csv"}) {
    const std::vector<std::string> lines = read_lines(dir + "/" + name);
    std::string text = lines[0] + "\n";
    for (size_t n = 1; n < lines.size(); ++n) {
      std::vector<std::string> row;
      std::stringstream in(lines[n]);
      for (std::string field; std::getline(in, field, ',');) row.push_back(field);
      for (size_t k = 1; k < row.size(); ++k) {
        const bool density = std::string(name) == "hits.csv" || k == 8;
        const double factor = density ? g_factor : k <= 6 ? h_factor : 1;
        const double v = std::strtod(row[k].c_str(), nullptr) * factor;
        if (!std::isnan(v)) row[k] = shortest(std::isinf(v) ? largest : v);
      }
      if (parts_at_largest && std::string(name) == "frf.csv" && row[0] == "40") row[1] = row[2] = shortest(largest);
      for (size_t k = 0; k < row.size(); ++k) {
        if (k > 0) text += ',';
        text += row[k];
      }
      text += '\n';
    }
    write_file(dir + "/" + name, text);
  }
  frf_fixture::write_info(dir, "window=exponential\nexp_decay_per_s=5\nhits_kept=1,3\n" + frf_fixture::info());
}

// Results of any finite size are drawn: |H| whose square is past the largest
// double, |H| itself past it (both parts at the largest double), |H| and
// force densities at the smallest normal doubles and below, among the
// subnormals. On a log axis a panel past what gnuplot holds is drawn divided
// by a power of ten, which its axis title names; every value that is not 0
// is drawn, in and out of dB, with gnuplot saying nothing.
TEST(QuorvidPlot, AnyFiniteResultIsDrawn) {
  const struct {
    const char* what;
    double h_factor, g_factor;
    bool parts_at_largest;
  } rows[] = {
      {"|H| about 1e154", 1e158, 1, false},
      {"H1's parts at the largest double", 1, 1, true},
      {"|H| about 1e-300", 1e-297, 1, false},
      {"|H| subnormal", 1e-312, 1, false},
      {"force densities about 1e308", 1, 1.5e307, false},
      {"force densities subnormal", 1, 1e-318, false},
      {"everything at the smallest", 1e-315, 1e-320, false},
  };
  for (const auto& row : rows) {
    for (const bool db : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (db ? ", dB" : ""));
      temp_dir dir;
      write_scaled(dir.path(), row.h_factor, row.g_factor, row.parts_at_largest);
      const qv::frf::result_folder r = qv::frf::read_result_folder(dir.path());
      const qv::plot::curves c = curves_of(dir.path(), {.db = db});
      EXPECT_EQ(c.peak_hz, 40);
      // Each drawn value is finite, on a log axis within what gnuplot holds,
      // and there for each value of the file that is not 0.
      const auto check = [&](const std::string& block, size_t column, const auto& value_of, int decade) {
        const std::vector<std::vector<double>> rows = rows_of(block);
        ASSERT_EQ(rows.size(), r.frf.frequency_hz.size() - 1);
        for (size_t k = 1; k < r.frf.frequency_hz.size(); ++k) {
          const double drawn = rows[k - 1].at(column), file = value_of(k);
          if (!(file > 0)) {
            EXPECT_TRUE(std::isnan(drawn)) << k;
            continue;
          }
          ASSERT_TRUE(std::isfinite(drawn)) << "line " << k << ": " << file;
          if (db) continue;
          EXPECT_GE(drawn, qv::plot::kLogBottom) << k;
          EXPECT_LE(drawn, qv::plot::kLogTop) << k;
          if (std::isfinite(file)) {
            EXPECT_NEAR(drawn * std::pow(10.0, decade) / file, 1, 1e-9) << k;
          }
        }
      };
      const auto magnitude = [&](size_t k) {
        const std::complex<double> h = r.frf.h1[k];
        return h == 0.0 ? 0.0 : std::abs(h);  // inf where |H1| is past the largest double
      };
      check(c.magnitude, 1, magnitude, c.magnitude_decade);
      check(c.hits, 1, [&](size_t k) { return r.frf.gff[k]; }, c.force_decade);
      check(c.hits, 2, [&](size_t k) { return r.hits->gff[0][k]; }, c.force_decade);
      if (db) {
        EXPECT_EQ(c.magnitude_decade, 0);
        EXPECT_EQ(c.force_decade, 0);
      }

      const std::string texts = texts_of(script_of(c, {.title = "t", .db = db}));
      for (const auto& [title, decade] :
           {std::pair{std::string("|H1|, |H2|, |Hv|"), c.magnitude_decade}, {"Force density", c.force_decade}}) {
        const std::string named = title + " ÷ 1e" + (decade > 0 ? "+" : "") + std::to_string(decade) + "  (";
        EXPECT_EQ(texts.find(named) != std::string::npos, decade != 0) << named;
      }
      if (!gnuplot_installed()) continue;
      qv::plot::settings s;
      s.db = db;
      s.png = true;
      const qv::plot::outcome o = qv::plot::draw_folder(dir.path(), s);
      EXPECT_EQ(o.status, 0) << o.messages;
      EXPECT_EQ(o.messages, "");
      ASSERT_EQ(o.pictures.size(), 4u);
      EXPECT_EQ(xml_text_fault(read_file(o.pictures[0])), "");
    }
  }
}

// Field `field` (from 0) of line `line` (from 1) of a file of fields
// separated by `separator` (a blank: any run of blanks) set to `text`, or
// removed when `text` is empty.
void set_field(const std::string& path, size_t line, size_t field, const std::string& text, char separator) {
  std::vector<std::string> lines = read_lines(path);
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(lines.at(line - 1));
  while (separator == ' ' ? bool(in >> part) : bool(std::getline(in, part, separator))) parts.push_back(part);
  if (text.empty()) {
    parts.erase(parts.begin() + long(field));
  } else {
    parts.at(field) = text;
  }
  std::string joined, all;
  for (const std::string& p : parts) joined += (joined.empty() ? "" : std::string(1, separator)) + p;
  lines[line - 1] = joined;
  for (const std::string& l : lines) all += l + "\n";
  write_file(path, all);
}

// A result folder that is not what its program writes: syntax where a number
// or a name belongs, a changed layout, files of different runs. It is refused
// (status 4) with the file and line named, no picture is made, and nothing
// runs: every injected command would touch the marker.
TEST(QuorvidPlot, UnreadableResults) {
  struct row {
    std::string what;
    bool frf;  // the results of quorvid-frf, else of quorvid
    std::function<void(const std::string&)> change;
    std::string message;
  };
  std::vector<row> rows;
  for (const char* name :
       {"fft_1.out", "fft_full_1.out", "fft_full_2.out", "coherence.out", "H1_mp.out", "H2_mp.out"}) {
    rows.push_back({std::string("syntax in ") + name, false,
                    [=](const std::string& d) { set_field(d + "/" + name, 3, 1, kInjectedValue, ' '); },
                    std::string(name) + " line 3: \"" + kInjectedValue + "\" is not a number"});
  }
  rows.insert(
      rows.end(),
      {
          {"a value missing", false, [](const std::string& d) { set_field(d + "/H2_mp.out", 5, 2, "", ' '); },
           "H2_mp.out line 5: 2 values, not 3"},
          {"syntax in frf.csv", true,
           [](const std::string& d) { set_field(d + "/frf.csv", 4, 1, kInjectedValue, ','); },
           "frf.csv line 4: \"" + kInjectedValue + "\" is not a number"},
          {"syntax in hits.csv", true,
           [](const std::string& d) { set_field(d + "/hits.csv", 4, 3, kInjectedValue, ','); },
           "hits.csv line 4: \"" + kInjectedValue + "\" is not a number"},
          {"syntax in frf.info", true,
           [](const std::string& d) {
             write_file(d + "/frf.info", "window=exponential\nexp_decay_per_s=" + kInjectedValue + "\n");
           },
           "frf.info line 2: \"" + kInjectedValue + "\" is not a number"},
          {"syntax in the first line of frf.csv", true,
           [](const std::string& d) { set_field(d + "/frf.csv", 1, 11, "gfx_im;" + kInjectedValue, ','); },
           "frf.csv line 1: \"frequency_hz,h1_re,h1_im,h2_re,h2_im,hv_...\" is not the first line of a quorvid-frf "
           "frf.csv"},
          {"syntax as a hit's name", true,
           [](const std::string& d) { set_field(d + "/hits.csv", 1, 2, kInjectedValue, ','); },
           "hits.csv line 1: column 3 is \"" + kInjectedValue + "\", not force_2 or force_2_dropped"},
          {"a value missing in frf.csv", true, [](const std::string& d) { set_field(d + "/frf.csv", 6, 11, "", ','); },
           "frf.csv line 6: 11 values, not 12"},
          {"frequencies out of order", true, [](const std::string& d) { set_field(d + "/frf.csv", 5, 0, "2", ','); },
           "frf.csv line 5: frequency \"2\" is not above the line before it"},
          {"hits.csv of another run (other lines)", true,
           [](const std::string& d) { set_field(d + "/hits.csv", 3, 0, "1", ','); },
           "hits.csv line 3: frequency \"1\" is not that of frf.csv line 3 (2): the files come from different runs"},
          {"hits.csv of another run (fewer lines)", true,
           [](const std::string& d) {
             std::vector<std::string> lines = read_lines(d + "/hits.csv");
             std::string text;
             for (size_t i = 0; i < 300; ++i) text += lines[i] + "\n";
             write_file(d + "/hits.csv", text);
           },
           "hits.csv has 299 lines of frequencies, frf.csv 513: the files come from different runs"},
          {"a decay rate below 0", true,
           [](const std::string& d) { write_file(d + "/frf.info", "exp_decay_per_s=-5\n"); },
           "frf.info line 1: exp_decay_per_s \"-5\" is not a decay rate"},
          {"frf.info of another run (a peak at no line of frf.csv)", true,
           [](const std::string& d) { write_file(d + "/frf.info", "band_20db_hz=402\npeak_frequency_hz=41\n"); },
           "frf.info line 2: peak_frequency_hz \"41\" is not the frequency of a line of frf.csv: the files come from "
           "different runs"},
          {"the results of both programs", true,
           [](const std::string& d) { write_file(d + "/fft_1.out", read_file(example_results() + "/fft_1.out")); },
           "holds the results of both quorvid (fft_1.out) and quorvid-frf (frf.csv)"},
      });
  // With gnuplot installed an injection that got through would run.
  const std::string gnuplot = gnuplot_installed() ? "gnuplot" : "true";
  for (const row& c : rows) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    const std::string results = dir / "results";
    make_results(results, c.frf);
    c.change(results);
    // Times of one moment, so that the changed file does not look like a later run's.
    for (const std::string& name : names_in(results, true)) {
      ASSERT_EQ(utimensat(AT_FDCWD, (results + "/" + name).c_str(), nullptr, 0), 0);
    }
    setenv("QV_MARK", (dir / "marker").c_str(), 1);
    const command_result r = plot_in(dir.path(), "results", gnuplot);
    unsetenv("QV_MARK");
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.starts_with("quorvid-plot: ")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists(results + "/frf.svg"));
    EXPECT_FALSE(file_exists(dir / "marker"));
  }
}

// Whether an SVG's text is well-formed as XML text: valid UTF-8 of
// characters XML allows, and every '&' the start of an entity or a reference.
std::string xml_text_fault(const std::string& svg) {
  for (size_t i = 0; i < svg.size();) {
    const auto byte = static_cast<unsigned char>(svg[i]);
    if (byte < 0x80) {
      if (byte < 0x20 && byte != '\n' && byte != '\t' && byte != '\r') return "control byte at " + std::to_string(i);
      if (byte == '&') {
        const size_t end = svg.find(';', i);
        const std::string entity = svg.substr(i, end == std::string::npos ? 8 : end - i + 1);
        if (entity != "&lt;" && entity != "&gt;" && entity != "&amp;" && entity != "&quot;" && entity != "&apos;" &&
            !entity.starts_with("&#")) {
          return "a bare '&' at " + std::to_string(i);
        }
      }
      ++i;
      continue;
    }
    const size_t length = byte >= 0xf0 && byte < 0xf5 ? 4 : byte >= 0xe0 && byte < 0xf0 ? 3 : byte >= 0xc2 && byte < 0xe0 ? 2 : 0;
    if (length == 0 || i + length > svg.size()) return "not UTF-8 at " + std::to_string(i);
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(svg[i + k]) & 0xc0) != 0x80) return "not UTF-8 at " + std::to_string(i);
    }
    if (svg.compare(i, 3, "\xef\xbf\xbe") == 0 || svg.compare(i, 3, "\xef\xbf\xbf") == 0) {
      return "a noncharacter at " + std::to_string(i);
    }
    i += length;
  }
  return "";
}

// A folder, output folder, scratch folder, title and units whose names are
// gnuplot and shell syntax, quotes, backslashes, line breaks and an '&' (in a
// bash pattern replacement, the text matched): each is
// taken as a name or as text, the pictures are drawn, and nothing runs.
TEST(QuorvidPlot, NamesAndTextsRunNothing) {
  SKIP_WITHOUT_GNUPLOT();
  const std::string name = "-x'\"\\;system(\"touch $QV_MARK\");#\n!touch $QV_MARK&\n`touch $QV_MARK`$(touch $QV_MARK)";
  for (const bool frf : {false, true}) {
    SCOPED_TRACE(frf ? "results of quorvid-frf" : "results of quorvid");
    temp_dir dir;
    const std::string results = dir / name, pictures = dir / ("<|" + name), scratch = dir / ("tmp\\" + name);
    ASSERT_EQ(mkdir(scratch.c_str(), 0755), 0);
    make_results(results, frf);
    const shell_result r =
        run_shell("cd " + quoted(dir.path()) + " && QV_MARK=" + quoted(dir / "marker") + " TMPDIR=" + quoted(scratch) +
                  " " + quoted(kPlot) + " --title " + quoted(name) + " --force-unit " + quoted(name) +
                  " --response-unit=" + quoted(name) + " -o " + quoted("<|" + name) + " -- " + quoted(name));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(file_exists(dir / "marker"));
    EXPECT_TRUE(r.out.starts_with(pictures + "/frf.svg\n")) << r.out;
    const std::string svg = read_file(pictures + "/frf.svg");
    EXPECT_NE(svg.find("-x'\"\\;system(\"touch $QV_MARK\");#"), std::string::npos);
    EXPECT_NE(svg.find("`touch $QV_MARK`$(touch $QV_MARK)"), std::string::npos);
    EXPECT_EQ(xml_text_fault(svg), "");
    EXPECT_EQ(names_in(pictures), std::vector<std::string>{});
    EXPECT_EQ(names_in(scratch, true), std::vector<std::string>{});
  }
}

// A title or a unit is shown as it is where an SVG can hold it; a byte it
// cannot (a control byte, one of no UTF-8 character, a noncharacter) is
// shown as the text \xNN, so the pictures stay well-formed.
TEST(QuorvidPlot, TextsThatAreNotText) {
  const struct {
    const char* text;
    const char* shown;
  } rows[] = {
      {"plain <&> text", "plain <&> text"},
      {"line\nbreak\ttab", "line\nbreak\ttab"},
      {"a\x01" "b\x1b[31m\x7f", "a\\x01b\\x1b[31m\\x7f"},
      {"m/s\xc2\xb2 \xce\xbc\xe2\x82\xac \xf0\x9f\x98\x80", "m/s\xc2\xb2 \xce\xbc\xe2\x82\xac \xf0\x9f\x98\x80"},
      {"latin-1 \xe9t\xe9", "latin-1 \\xe9t\\xe9"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"noncharacter \xef\xbf\xbe", "noncharacter \\xef\\xbf\\xbe"},
      {"beyond \xf4\x90\x80\x80 \xff", "beyond \\xf4\\x90\\x80\\x80 \\xff"},
  };
  std::string title;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(qv::plot::shown_text(row.text), row.shown);
    title += row.text;
    title += ' ';
  }
  SKIP_WITHOUT_GNUPLOT();
  temp_dir dir;
  frf_fixture::write(dir / "results");
  const shell_result r = plot("--title " + qv_test::quoted(title) + " --force-unit " + qv_test::quoted("N\x01<&") +
                              " --response-unit " + qv_test::quoted("\xff") + " " + qv_test::quoted(dir / "results"));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"frf.svg", "hits.svg"}) {
    SCOPED_TRACE(name);
    const std::string svg = read_file(dir / ("results/" + std::string(name)));
    EXPECT_EQ(xml_text_fault(svg), "");
    EXPECT_NE(svg.find("a\\x01b\\x1b[31m\\x7f"), std::string::npos);
  }
  EXPECT_NE(read_file(dir / "results/frf.svg").find("(\\xff/N\\x01&lt;&amp;)"), std::string::npos);
}

// Whether an SVG is well-formed XML: its bytes as xml_text_fault() checks
// them, one root element, every tag closed in order, every attribute quoted
// and free of '<'. Comments, CDATA, the declaration and a doctype are skipped.
std::string xml_fault(const std::string& svg) {
  if (const std::string text = xml_text_fault(svg); !text.empty()) return text;
  std::vector<std::string> open;
  size_t roots = 0;
  for (size_t i = svg.find('<'); i != std::string::npos; i = svg.find('<', i)) {
    const auto skip = [&](const char* start, const char* end) {
      if (svg.compare(i, std::strlen(start), start) != 0) return false;
      const size_t to = svg.find(end, i);
      i = to == std::string::npos ? svg.size() : to + std::strlen(end);
      return true;
    };
    if (skip("<?", "?>") || skip("<!--", "-->") || skip("<![CDATA[", "]]>") || skip("<!DOCTYPE", ">")) continue;
    const bool closing = svg.compare(i, 2, "</") == 0;
    size_t at = i + (closing ? 2 : 1);
    const size_t name_end = svg.find_first_of(" \t\r\n/>", at);
    if (name_end == std::string::npos || name_end == at) return "a tag without a name at " + std::to_string(i);
    const std::string name = svg.substr(at, name_end - at);
    at = name_end;
    bool empty = false;
    for (;;) {  // the attributes, up to the tag's end
      while (at < svg.size() && std::isspace(static_cast<unsigned char>(svg[at]))) ++at;
      if (at >= svg.size()) return "a tag not ended: <" + name;
      if (svg[at] == '>') break;
      if (svg.compare(at, 2, "/>") == 0) {
        empty = true;
        ++at;
        break;
      }
      if (closing) return "an attribute in the end tag </" + name;
      size_t quote = svg.find('=', at);  // blanks may stand around the '='
      if (quote != std::string::npos) quote = svg.find_first_not_of(" \t\r\n", quote + 1);
      if (quote == std::string::npos || (svg[quote] != '"' && svg[quote] != '\'')) {
        return "an attribute not quoted in <" + name + " at " + std::to_string(at);
      }
      const size_t close = svg.find(svg[quote], quote + 1);
      if (close == std::string::npos) return "an attribute not closed in <" + name;
      if (svg.find('<', quote + 1) < close) return "a '<' in an attribute of <" + name;
      at = close + 1;
    }
    i = at + 1;
    if (closing) {
      if (open.empty() || open.back() != name) return "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
      open.pop_back();
    } else if (!empty) {
      if (open.empty()) ++roots;
      open.push_back(name);
    } else if (open.empty()) {
      ++roots;
    }
  }
  if (!open.empty()) return "<" + open.back() + "> is not closed";
  return roots == 1 ? "" : std::to_string(roots) + " root elements";
}

// Folders whose names (the pictures' title when none is given) and whose
// frf.info units hold quotes, a backslash, markup, control bytes, bytes of
// no UTF-8 character, a line break or non-ASCII text: every SVG gnuplot
// draws of them is well-formed XML.
TEST(QuorvidPlot, EverySvgIsWellFormedWhateverTheName) {
  for (const char* broken : {"<svg><g></svg>", "<svg a=b/>", "<svg>a & b</svg>", "<svg/><svg/>", "<svg>\x01</svg>"}) {
    EXPECT_NE(xml_fault(broken), "") << broken;
  }
  EXPECT_EQ(xml_fault("<?xml version='1.0'?>\n<svg a = 'x' b=\"y\"><g>&lt;<![CDATA[<]]></g><!-- < --></svg>\n"), "");
  SKIP_WITHOUT_GNUPLOT();
  const struct {
    const char* what;
    std::string name;
  } rows[] = {
      {"quotes and a backslash", "it's \"P1\" \\ \\\\n"},
      {"markup", "<svg>&amp; <text>]]><!-- &"},
      {"control bytes", std::string("a\x01\x1b[1m\x7f") + '\x02'},
      {"bytes of no UTF-8 character", "latin-1 \xe9t\xe9 \xff\xfe cut \xe2\x82"},
      {"a line break", "first\nsecond"},
      {"non-ASCII text", "Prüfstand μ € 😀"},
  };
  for (const bool frf : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(frf ? "quorvid-frf: " : "quorvid: ") + row.what);
      temp_dir dir;
      const std::string results = dir / row.name;
      make_results(results, frf);
      if (frf) {
        frf_fixture::write_info(results, "window=exponential\nexp_decay_per_s=5\nhits_kept=1,3\n" + frf_fixture::info() +
                                             "force_unit=" + qv::frf::escape_info_value(row.name) +
                                             "\nresponse_unit=" + qv::frf::escape_info_value(row.name) + "\n");
        ASSERT_EQ(curves_of(results).force_unit, row.name);
      }
      const qv::plot::outcome o = qv::plot::draw_folder(results, {});
      ASSERT_EQ(o.status, 0) << o.messages;
      EXPECT_EQ(o.messages, "");
      ASSERT_EQ(o.pictures.size(), 2u);
      for (const std::string& picture : o.pictures) {
        SCOPED_TRACE(picture);
        EXPECT_EQ(xml_fault(read_file(picture)), "");
      }
    }
  }
}

// Folder names that look like options or that a shell's cd would look up
// elsewhere, titles that look like options or begin with a quote: the folder
// named is drawn, in place, whatever HOME, OLDPWD and CDPATH hold.
TEST(QuorvidPlot, NamesThatLookLikeOptions) {
  SKIP_WITHOUT_GNUPLOT();
  const struct {
    const char* what;
    const char* arguments;
    const char* folder;
    const char* text;  // in frf.svg
  } rows[] = {
      {"a folder named -P", "-- -P", "-P", ""},
      {"a folder named -dash", "-- -dash", "-dash", ""},
      {"a folder named -", "-- -", "-", ""},
      {"a folder CDPATH also finds", "results", "results", ""},
      {"a title that begins with a quote", "-t \"'quoted\" results", "results", ">'quoted<"},
      {"a title that looks like an option", "--title --png results", "results", ">--png<"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    temp_dir dir;
    const std::string elsewhere = dir / "elsewhere";
    copy_folder(example_results(), dir / row.folder);
    copy_folder(example_results(), elsewhere + "/" + row.folder);
    copy_folder(example_results(), elsewhere);
    const shell_result r =
        run_shell("cd " + quoted(dir.path()) + " && HOME=" + quoted(elsewhere) + " OLDPWD=" + quoted(elsewhere) +
                  " CDPATH=" + quoted(elsewhere) + " " + quoted(kPlot) + " " + row.arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string drawn = dir / (std::string(row.folder) + "/frf.svg");
    EXPECT_EQ(r.out, drawn + "\n" + dir / (std::string(row.folder) + "/spectra.svg") + "\n");
    EXPECT_TRUE(file_exists(drawn));
    EXPECT_FALSE(file_exists(elsewhere + "/frf.svg"));
    EXPECT_FALSE(file_exists(elsewhere + "/" + row.folder + "/frf.svg"));
    EXPECT_NE(read_file(drawn).find(row.text), std::string::npos) << row.text;
  }
}

// Under a German locale (decimal comma), in whole or for numbers alone, the
// pictures are those of the C locale. The locale is compiled for the test
// where the system has its sources; otherwise there is nothing to test.
TEST(QuorvidPlot, ForeignLocale) {
  SKIP_WITHOUT_GNUPLOT();
  temp_dir locales;
  if (run_shell("localedef -i de_DE -f UTF-8 " + quoted(locales / "de_DE.UTF-8")).status != 0) {
    GTEST_SKIP() << "cannot compile the locale de_DE.UTF-8 (localedef and the locales' sources are needed)";
  }
  const std::string use = "unset LC_ALL LC_NUMERIC LANG; export LOCPATH=" + quoted(locales.path()) + "; export ";
  ASSERT_EQ(run_shell(use + "LC_ALL=de_DE.UTF-8; awk 'BEGIN { printf \"%.1f\", 0.5 }'").out, "0,5");

  for (const bool frf : {false, true}) {
    SCOPED_TRACE(frf ? "results of quorvid-frf" : "results of quorvid");
    temp_dir dir;
    const std::string results = dir / "results";
    make_results(results, frf);
    const std::vector<std::string> tables = frf ? std::vector<std::string>{"frf.table", "hits.table"}
                                                : std::vector<std::string>{"frf.table", "spectra.table"};
    const auto draw = [&](const std::string& environment, const std::string& into) {
      return run_shell(use + environment + "; " + quoted(kPlot) + " --table -o " + quoted(dir / into) + " " +
                       quoted(results));
    };
    const shell_result reference = draw("LC_ALL=C", "c");
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (const char* environment : {"LANG=de_DE.UTF-8", "LANG=C LC_NUMERIC=de_DE.UTF-8"}) {
      SCOPED_TRACE(environment);
      const shell_result r = draw(environment, "foreign");
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      for (const std::string& name : tables) {
        EXPECT_EQ(read_file(dir / ("foreign/" + name)), read_file(dir / ("c/" + name))) << name;
      }
    }
  }
}

// A picture that cannot be written whole (a full disk, here a limit on the
// size of files) is an error, and so is a stop part way; the earlier pictures
// stay: no name is listed, no temporary file or scratch folder is left behind.
// A stop ends gnuplot too: the stub standing in for it would go on to write.
TEST(QuorvidPlot, FailuresReplaceNothing) {
  SKIP_WITHOUT_GNUPLOT();
  const struct {
    const char* what;
    const char* before;  // shell commands run in the folder first
    int status;
    const char* message;
  } rows[] = {
      {"the scratch folder fills up", "ulimit -f 4", 1, "cannot write the curves"},
      {"frf.svg reaches the limit: gnuplot is stopped", "ulimit -f 200", 1, "gnuplot could not draw the pictures"},
      {"frf.svg reaches the limit: gnuplot ends well with the picture cut short", "trap '' XFSZ; ulimit -f 200", 1,
       "frf.svg could not be written whole"},
      {"stopped by SIGTERM while gnuplot draws",
       "printf '#!/bin/sh\\nkill -TERM $PPID\\nsleep 5\\ntouch ../late\\n' >../stub && chmod +x ../stub && "
       "export GNUPLOT=$PWD/../stub",
       143, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    temp_dir dir;
    const std::string results = dir / "results", scratch = dir / "scratch";
    ASSERT_EQ(mkdir(scratch.c_str(), 0755), 0);
    frf_fixture::write(results);
    write_file(results + "/frf.svg", "an earlier picture");
    const shell_result r = run_shell("cd " + quoted(results) + " && " + row.before + " && TMPDIR=" + quoted(scratch) +
                                     " " + quoted(kPlot) + " --png --table .");
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(results + "/frf.svg"), "an earlier picture");
    EXPECT_FALSE(file_exists(results + "/hits.svg"));
    EXPECT_EQ(names_in(results), std::vector<std::string>{});
    EXPECT_EQ(names_in(scratch, true), std::vector<std::string>{});
    EXPECT_FALSE(file_exists(dir / "late"));
  }
}

// Every disk effect of putting the pictures in place failing in turn (the
// creation of a temporary file, its close, its rename): the status is 1 with
// a message, no temporary file is left, each picture is the earlier one or a
// whole new one, and only those renamed into place are listed.
TEST(QuorvidPlot, DiskFaultsReplaceNothingHalfWay) {
  SKIP_WITHOUT_GNUPLOT();
  temp_dir dir;
  frf_fixture::write(dir / "clean");
  qv_test::fault_disk counted;
  qv::plot::settings s;
  s.disk = &counted;
  const qv::plot::outcome clean = qv::plot::draw_folder(dir / "clean", s);
  ASSERT_EQ(clean.status, 0) << clean.messages;
  ASSERT_EQ(clean.pictures.size(), 2u);
  ASSERT_GE(counted.total_calls(), 6) << "a create, a close and a rename per picture";
  for (int n = 1; n <= counted.total_calls(); ++n) {
    SCOPED_TRACE("disk effect " + std::to_string(n));
    const std::string results = dir / ("fault_" + std::to_string(n));
    frf_fixture::write(results);
    write_file(results + "/frf.svg", "an earlier picture");
    qv_test::fault_disk faulty;
    faulty.fail_call(n, ENOSPC);
    s.disk = &faulty;
    const qv::plot::outcome o = qv::plot::draw_folder(results, s);
    ASSERT_NE(faulty.failed(), qv_test::disk_op::count);
    EXPECT_EQ(o.status, 1) << qv_test::op_name(faulty.failed());
    EXPECT_TRUE(o.messages.starts_with("quorvid-plot: ")) << o.messages;
    EXPECT_EQ(names_in(results), std::vector<std::string>{});
    for (const char* name : {"frf.svg", "hits.svg"}) {
      const std::string path = results + "/" + name;
      const bool listed = std::find(o.pictures.begin(), o.pictures.end(), path) != o.pictures.end();
      if (!file_exists(path)) {
        EXPECT_FALSE(listed) << name;
        continue;
      }
      const std::string text = read_file(path);
      EXPECT_EQ(listed, text != "an earlier picture") << name;
      EXPECT_TRUE(text == "an earlier picture" || text.find("</svg>", text.size() - 16) != std::string::npos) << name;
    }
  }
}

// A picture's name that is a symbolic link is replaced by the picture, its
// target left as it was; a name taken by a folder is an error after the
// pictures before it were put in place, and only those are listed.
TEST(QuorvidPlot, PictureNamesTaken) {
  SKIP_WITHOUT_GNUPLOT();
  temp_dir dir;
  const std::string results = dir / "results", target = dir / "target";
  frf_fixture::write(results);
  write_file(target, "not a picture");
  ASSERT_EQ(symlink(target.c_str(), (results + "/frf.svg").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (results + "/hits.svg").c_str()), 0);
  shell_result r = run_shell("cd " + quoted(results) + " && umask 022 && " + quoted(kPlot) + " .");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(target), "not a picture");
  EXPECT_FALSE(file_exists(dir / "nowhere"));
  for (const char* name : {"frf.svg", "hits.svg"}) {
    struct stat st {};
    ASSERT_EQ(lstat((results + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
  }

  ASSERT_EQ(std::remove((results + "/hits.svg").c_str()), 0);
  ASSERT_EQ(mkdir((results + "/hits.svg").c_str(), 0755), 0);
  r = run_shell("cd " + quoted(results) + " && " + quoted(kPlot) + " .");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot put " + results + "/hits.svg in place"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, results + "/frf.svg\n");
  EXPECT_EQ(names_in(results), std::vector<std::string>{});
}

// A run creates its files in a fixed order (fft_1.out first, the results
// last), so a file more than a second older than one created before it is
// left from an earlier run: the folder is refused, naming it. A second of
// disorder, as a copy made without the times leaves, is drawn.
TEST(QuorvidPlot, ResultsOfDifferentRuns) {
  const char* const files[] = {"fft_1.out",     "fft_full_1.out", "fft_full_2.out",
                               "coherence.out", "H1_mp.out",      "H2_mp.out"};
  const struct {
    const char* what;
    double age[6];  // seconds before now, of each file above
    int status;
    const char* message;
  } rows[] = {
      {"a run that stopped at cross_s over a complete one",
       {0, 0, 0, 60, 60, 60},
       4,
       "coherence.out is 60 s older than fft_full_2.out, which a run creates before it"},
      {"a run that stopped after its first pass",
       {0, 0, 60, 60, 60, 60},
       4,
       "fft_full_2.out is 60 s older than fft_full_1.out"},
      {"an earlier run's H2_mp.out", {0, 0, 0, 0, 0, 3}, 4, "H2_mp.out is 3 s older than H1_mp.out"},
      {"a copy made without the times", {0, 0.3, 0.9, 0.5, 0.1, 0.8}, 0, ""},
      {"an earlier complete run", {100, 100, 100, 100, 100, 100}, 0, ""},
  };
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    temp_dir dir;
    copy_folder(example_results(), dir.path());
    for (int i = 0; i < 6; ++i) {
      const double t = double(now.tv_sec) + double(now.tv_nsec) * 1e-9 - row.age[i];
      const timespec times[2] = {{time_t(t), long((t - std::floor(t)) * 1e9)},
                                 {time_t(t), long((t - std::floor(t)) * 1e9)}};
      ASSERT_EQ(utimensat(AT_FDCWD, (dir / files[i]).c_str(), times, 0), 0);
    }
    const std::optional<qv::plot::refusal> r = refusal_of(dir.path());
    std::string err;
    for (const std::string& line : r ? r->lines : std::vector<std::string>{}) err += line + "\n";
    EXPECT_EQ(r ? r->status : 0, row.status) << err;
    if (row.status != 0) {
      EXPECT_NE(err.find(row.message), std::string::npos) << err;
      EXPECT_NE(err.find("come from different runs"), std::string::npos) << err;
      EXPECT_FALSE(file_exists(dir / "frf.svg"));
    }
  }
}

// frf.info's key=value of `key` in folder `dir`, or "none".
std::string info_value(const std::string& dir, const std::string& key) {
  for (const std::string& line : read_lines(dir + "/frf.info")) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return "none";
}

// The band and the peak drawn are those frf.info records, on the results of
// quorvid-frf itself: an impact run (the bundled five hits: a band and a peak
// below it) and a Welch run of a random force whose density falls to nearly
// nothing near 125 Hz and its multiples, where |H1| is noise higher than the
// mode. There the peak quorvid-frf reports (searched where gff is at least
// 1 % of its largest) is not the highest |H1| drawn, and the picture marks
// the reported one. gnuplot's table says what was drawn.
TEST(QuorvidPlot, BandAndPeakAreFrfInfos) {
  if (!file_exists(QUORVID_FRF_PROGRAM)) GTEST_SKIP() << "quorvid-frf is not built";
  SKIP_WITHOUT_GNUPLOT();
  temp_dir dir;
  // A force of broadband samples averaged 8 at a time, and a resonant
  // response (60 Hz at 1000 Hz) with broadband noise added.
  const int n = 16384;
  std::vector<double> white(n + 8), force(n), response(n);
  std::uint64_t state = 12345;
  for (double& w : white) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    w = double(state >> 11) * 0x1p-52 - 1.0;
  }
  const double w0 = 2 * std::numbers::pi * 60 / 1000, zeta = 0.03;
  const double a1 = 2 * std::exp(-zeta * w0) * std::cos(w0 * std::sqrt(1 - zeta * zeta)), a2 = -std::exp(-2 * zeta * w0);
  std::string force_text, response_text;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < 8; ++j) force[i] += white[i + j] / 8;
    response[i] = 0.01 * force[i] + (i > 0 ? a1 * response[i - 1] : 0) + (i > 1 ? a2 * response[i - 2] : 0);
    const double noise = white[(i * 7 + 3) % n] * 0.8;
    force_text += shortest(i / 1000.0) + " " + shortest(force[i]) + "\n";
    response_text += shortest(i / 1000.0) + " " + shortest(response[i] + noise) + "\n";
  }
  write_file(dir / "force.txt", force_text);
  write_file(dir / "response.txt", response_text);
  std::string hits;
  for (const char* hit : {"1", "2", "3", "4", "5"}) {
    hits += " " + quoted(kExamples + "frf/hit_" + hit + "_force.txt") + " " +
            quoted(kExamples + "frf/hit_" + hit + "_response.txt");
  }
  const struct {
    const char* what;
    std::string arguments;
    bool band;
  } runs[] = {
      {"impact", hits, true},
      {"Welch", "--segment 512 " + quoted(dir / "force.txt") + " " + quoted(dir / "response.txt"), false},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    const std::string results = dir / run.what;
    const shell_result frf = run_shell(quoted(QUORVID_FRF_PROGRAM) + " -o " + quoted(results) + " " + run.arguments);
    ASSERT_EQ(frf.status, 0) << frf.err;
    const std::string peak = info_value(results, "peak_frequency_hz");
    ASSERT_NE(peak, "none");
    const qv::plot::curves c = curves_of(results);
    ASSERT_TRUE(c.peak_hz.has_value());
    EXPECT_EQ(shortest(*c.peak_hz), peak);
    EXPECT_EQ(c.no_band, !run.band);
    EXPECT_EQ(c.f10_hz ? shortest(*c.f10_hz) : "none", info_value(results, "band_10db_hz"));
    EXPECT_EQ(c.f20_hz ? shortest(*c.f20_hz) : "none", info_value(results, "band_20db_hz"));
    if (!run.band) {
      double highest = 0, at = 0;
      for (const std::vector<double>& row : rows_of(c.magnitude)) {
        if (row[1] > highest) highest = row[1], at = row[0];
      }
      EXPECT_NE(shortest(at), peak) << "the highest |H1| drawn is where gff is too low to be a peak";
    }

    const shell_result r = plot("--table " + quoted(results));
    ASSERT_EQ(r.status, 0) << r.err;
    const table t = read_table(results + "/frf.table");
    EXPECT_EQ(t.notes.at("peak"), peak);
    EXPECT_EQ(t.notes.at("10 dB"), info_value(results, "band_10db_hz"));
    EXPECT_EQ(t.notes.at("20 dB"), info_value(results, "band_20db_hz"));
    const std::string svg = read_file(results + "/frf.svg");
    EXPECT_NE(svg.find("peak |H1| at "), std::string::npos);
    // The band shaded behind each of the three panels.
    EXPECT_EQ(occurrences(svg, "<polygon fill = 'rgb(230, 230, 230)'"), run.band ? 3u : 0u);
  }
}

// The hits in time of a real impact run (the bundled five hits, hit 4
// rejected): hits_time.csv holds each hit's samples divided by the
// sensitivities and the windows the spectra used, and the picture draws
// them as recorded: the force zoomed to the pulses and past the force
// window's end, the response over its whole record in the samples' own unit
// (not the FRF's numerator after --form), the dropped hit dashed. The file
// is one of the run's set: changed, the folder is refused; a run without
// hits takes it away with its picture.
TEST(QuorvidPlot, HitsInTime) {
  if (!file_exists(QUORVID_FRF_PROGRAM)) GTEST_SKIP() << "quorvid-frf is not built";
  temp_dir dir;
  const std::string results = dir / "impact";
  std::string pairs;
  for (const char* hit : {"1", "2", "3", "4", "5"}) {
    pairs += " " + quoted(kExamples + "frf/hit_" + hit + "_force.txt") + " " +
             quoted(kExamples + "frf/hit_" + hit + "_response.txt");
  }
  const shell_result frf = run_shell(quoted(QUORVID_FRF_PROGRAM) + " -o " + quoted(results) +
                                     " --force-sensitivity 2 --response-sensitivity 0.5 --exp-window 0.1"
                                     " --force-window 0.02 --reject 4 --force-unit N --response-unit m/s^2"
                                     " --form mobility" + pairs);
  ASSERT_EQ(frf.status, 0) << frf.err;
  EXPECT_EQ(info_value(results, "response_channel_unit"), "m/s^2");

  const qv::plot::curves c = curves_of(results);
  EXPECT_EQ(c.time_dropped, (std::vector<bool>{false, false, false, true, false}));
  const std::vector<std::vector<double>> rows = rows_of(c.times);
  ASSERT_EQ(rows.size(), 1000u);
  const std::vector<std::string> force = read_lines(kExamples + "frf/hit_5_force.txt"),
                                 response = read_lines(kExamples + "frf/hit_5_response.txt");
  for (size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(rows[k].size(), 13u);
    ASSERT_EQ(rows[k][0], double(k) / 2000);
    ASSERT_EQ(rows[k][11], fields(force.at(k)).at(1) / 2) << "force of hit 5 over its sensitivity";
    ASSERT_EQ(rows[k][12], fields(response.at(k)).at(1) / 0.5) << "response of hit 5 over its sensitivity";
    const double exp = std::pow(0.1, double(k) / 999), t = rows[k][0];
    ASSERT_NEAR(rows[k][2], exp, 1e-12) << "the response window";
    if (t <= 0.02) {
      ASSERT_NEAR(rows[k][1], exp, 1e-12) << "the force window before its taper";
    } else if (t >= 0.022) {
      ASSERT_EQ(rows[k][1], 0) << "the force window after its taper";
    }
  }
  // The pulses end by 0.015 s and the force window at 0.022 s: the force
  // panel shows both and not much more of the 0.5 s record.
  EXPECT_GE(c.pulse_view_end_s, 0.022);
  EXPECT_LE(c.pulse_view_end_s, 0.05);
  EXPECT_EQ(c.record_end_s, 0.4995);

  const qv::plot::script_texts t{.title = "t", .force_unit = "N", .response_unit = "m/s", .png = true};
  EXPECT_EQ(qv::plot::picture_files(c, t), (std::vector<std::string>{"frf.svg", "frf.png", "hits.svg", "hits.png",
                                                                    "time.svg", "time.png"}));
  const std::string script = script_of(c, t), texts = texts_of(script);
  for (const char* text : {"Force  (N)\n", "Response  (m/s^2)\n", "|H1|, |H2|, |Hv|  (m/s/N)\n"}) {
    EXPECT_NE(texts.find(text), std::string::npos) << text;
  }
  EXPECT_NE(script.find("set xrange [0:" + shortest(c.pulse_view_end_s) + "]"), std::string::npos);
  EXPECT_NE(script.find("set xrange [0:0.4995]"), std::string::npos);
  const std::map<std::string, bool> pulses = hit_curves(script, "/data/time.dat");
  const std::map<std::string, bool> want = {{"force window (right axis)", false}, {"hit 1", false}, {"hit 2", false},
                                            {"hit 3", false}, {"hit 4 (dropped)", true}, {"hit 5", false}};
  EXPECT_EQ(pulses, want);

  // What gnuplot drew: every hit's force and response, each window once.
  if (gnuplot_installed()) {
    const shell_result r = plot("--table --png " + quoted(results));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(results + "/time.png\n"), std::string::npos) << r.out;
    const table drawn = read_table(results + "/time.table");
    EXPECT_EQ(drawn.curves.size(), 12u);
    for (const char* title : {"force window (right axis)", "response window (right axis)", "hit 4 (dropped)"}) {
      const curve* one = drawn.find(title);
      ASSERT_NE(one, nullptr) << title;
      EXPECT_EQ(one->points().size(), 1000u) << title;
    }
    const std::string svg = read_file(results + "/time.svg");
    EXPECT_NE(svg.find("zoomed to the force pulses"), std::string::npos);
  }

  // The last sample of the last response one digit off: still a number, not this run's.
  std::string text = read_file(results + "/hits_time.csv");
  char& digit = text[text.size() - 2];
  ASSERT_TRUE(digit >= '0' && digit <= '9') << text.substr(text.size() - 20);
  digit = digit == '9' ? '8' : char(digit + 1);
  write_file(results + "/hits_time.csv", text);
  const shell_result changed = plot(quoted(results));
  EXPECT_EQ(changed.status, 4);
  EXPECT_NE(changed.err.find("hits_time.csv is not the file this run's frf.info names"), std::string::npos)
      << changed.err;

  const shell_result welch = run_shell(quoted(QUORVID_FRF_PROGRAM) + " -o " + quoted(results) + " --segment 256 " +
                                       quoted(kExamples + "frf/hit_1_force.txt") + " " +
                                       quoted(kExamples + "frf/hit_1_response.txt"));
  ASSERT_EQ(welch.status, 0) << welch.err;
  for (const char* gone : {"hits_time.csv", "time.svg", "time.png", "hits.csv"}) {
    EXPECT_FALSE(file_exists(results + "/" + gone)) << gone;
  }
  EXPECT_TRUE(curves_of(results).times.empty());
}

}  // namespace
