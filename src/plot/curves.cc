// Reading a result folder into the curves of its pictures.
#include "plot/curves.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <complex>
#include <fmt/format.h>

#include "common/number_text.h"
#include "frf/result_reader.h"
#include "frf/run_record.h"
#include "modal/result_layout.h"

namespace qv::plot {

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The problem that keeps a result file from being read, or "".
std::string unreadable(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return name + " is missing";
  if (::access(path.c_str(), R_OK) != 0 || S_ISDIR(st.st_mode)) return name + " cannot be read";
  if (st.st_size == 0) return name + " is empty";
  return "";
}

// Every problem listed, naming its file, then the verdict.
[[noreturn]] void refuse(const std::string& folder, const std::vector<std::string>& problems,
                         const std::string& verdict) {
  refusal r{4, {}};
  for (const std::string& p : problems) r.lines.push_back(folder + "/" + p);
  r.lines.push_back(verdict);
  throw r;
}

// A value not drawn (nan, inf, or what a log scale cannot show) is NaN,
// which gnuplot leaves out, lifting the pen.
void put(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else {
    common::append_shortest(out, v);
  }
}

// log10 |h|, also where |h| itself is past the largest double (both parts
// near it); NaN for a part that is not a number, -inf for 0.
double log10_abs(std::complex<double> h) {
  const double a = std::max(std::fabs(h.real()), std::fabs(h.imag())),
               b = std::min(std::fabs(h.real()), std::fabs(h.imag()));
  if (std::isnan(a) || std::isnan(b)) return NAN;
  if (!(a > 0) || std::isinf(a)) return std::log10(a);
  const double ratio = b / a;
  return std::log10(a) + 0.5 * std::log10(1 + ratio * ratio);
}

// The decade a panel's values are drawn in on a log axis: 0 while they lie
// within [kLogBottom, kLogTop]; else the top brought to within it, and the
// bottom as well where the span allows (what stays below is left out).
class panel_decade {
 public:
  void add(double v) {
    if (v > 0 && std::isfinite(v)) add_log10(std::log10(v));
  }
  void add(std::complex<double> h) { add_log10(log10_abs(h)); }
  int decade() const {
    const double top = std::log10(kLogTop), bottom = std::log10(kLogBottom);
    if (!(hi_ >= lo_) || (hi_ <= top && lo_ >= bottom)) return 0;
    if (hi_ > top) return static_cast<int>(std::ceil(hi_ - top));
    return static_cast<int>(std::max(std::floor(lo_ - bottom), std::ceil(hi_ - top)));
  }

 private:
  void add_log10(double l) {
    if (!std::isfinite(l)) return;
    lo_ = std::min(lo_, l);
    hi_ = std::max(hi_, l);
  }
  double lo_ = INFINITY, hi_ = -INFINITY;
};

// v divided by 10^decade.
template <typename T>
T divided(T v, int decade) {
  if (decade == 0) return v;
  const double power = std::pow(10.0, std::abs(decade));
  return decade > 0 ? v / power : v * power;
}

// The numbers of one drawing: the range, the scale, the curve files.
class drawing {
 public:
  drawing(const view& v, double top) : v_(v) {
    c_.xmin = v.fmin.value_or(0);
    c_.xmax = v.fmax.value_or(top);
    top_ = top;
  }
  curves& c() { return c_; }
  bool in_range(double f) const { return f >= c_.xmin && f <= c_.xmax; }
  bool db() const { return v_.db; }
  // A magnitude as drawn: dB of an amplitude or a power, or divided by
  // 10^decade on a log axis; NaN where it is not drawn.
  double amplitude(double v, int decade = 0) const { return level(v, decade, 20); }
  double power(double v, int decade = 0) const { return level(v, decade, 10); }
  double amplitude(std::complex<double> h, int decade = 0) const {
    if (!std::isfinite(h.real()) || !std::isfinite(h.imag())) return NAN;
    const double m = std::abs(h);
    if (!(m > 0)) return NAN;
    if (v_.db) return 20 * (std::isinf(m) ? log10_abs(h) : std::log10(m));
    return on_log_axis(std::abs(divided(h, decade)));
  }
  void line(std::string& out, std::initializer_list<double> values) {
    bool first = true;
    for (const double v : values) {
      if (!first) out += ' ';
      first = false;
      put(out, v);
    }
    out += '\n';
  }
  // The phase, with the line lifted at a step of more than 180 degrees (a
  // wrap at +-180) and around a missing value.
  void phase_point(double f, double p) {
    if (drawn_phase_ && (std::isnan(p) || std::isnan(last_phase_) || std::fabs(p - last_phase_) > 180)) {
      c_.phase += '\n';
    }
    line(c_.phase, {f, p});
    drawn_phase_ = true;
    last_phase_ = p;
  }
  // Refuses a range that holds no line (status 2).
  void finish(std::size_t drawn) const {
    if (drawn > 0) return;
    throw refusal{2, {fmt::format("no frequency line from {:.6g} to {:.6g} Hz; the results go from 0 to {:.6g} Hz",
                                  c_.xmin, c_.xmax, top_)}};
  }

 private:
  double level(double v, int decade, double db_per_decade) const {
    if (!(v > 0) || std::isinf(v)) return NAN;
    return v_.db ? db_per_decade * std::log10(v) : on_log_axis(divided(v, decade));
  }
  static double on_log_axis(double v) { return v >= kLogBottom && v <= kLogTop ? v : NAN; }

  view v_;
  curves c_;
  double top_ = 0;
  bool drawn_phase_ = false;
  double last_phase_ = NAN;
};

// One .out file of quorvid: its lines, each of `want` fields of numbers.
struct out_file {
  std::string path, text;
  std::vector<std::string_view> lines;
  std::size_t newlines = 0;
};

std::vector<std::string_view> blank_fields(std::string_view line) {
  std::vector<std::string_view> f;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) f.push_back(line.substr(start, i - start));
  }
  return f;
}

curves read_quorvid(const std::string& folder, const view& v) {
  std::vector<std::string> problems;
  for (const char* name : kQuorvidFiles) {
    std::string p = unreadable(folder, name);
    if (!p.empty()) problems.push_back(std::move(p));
  }
  const std::string incomplete = "the results in " + folder +
                                 " are incomplete: the run there ended early (status 1) or met a data problem "
                                 "(status 2); see its messages";
  if (!problems.empty()) refuse(folder, problems, incomplete);

  std::vector<out_file> files;
  try {
    for (const char* name : kQuorvidFiles) {
      out_file f;
      f.path = folder + "/" + name;
      f.text = frf::read_whole_file(f.path);
      f.lines = frf::split_lines(f.text);
      f.newlines = static_cast<std::size_t>(std::count(f.text.begin(), f.text.end(), '\n'));
      files.push_back(std::move(f));
    }
  } catch (const frf::result_error& e) {
    throw refusal{4, {e.what(), "the results in " + folder + " cannot be drawn"}};
  }
  // Every file of the lower half has half the lines of fft_1.out; a shorter
  // one is what a run that stopped part way leaves.
  const std::size_t lines = files[0].newlines, half = lines / 2;
  if (half < 2) {
    problems.push_back(fmt::format("fft_1.out has {} lines: too few to draw", lines));
  } else {
    for (std::size_t i = 1; i < files.size(); ++i) {
      if (files[i].newlines != half) {
        problems.push_back(fmt::format("{} has {} lines, not {} (half of the {} lines of fft_1.out)",
                                       kQuorvidFiles[i], files[i].newlines, half, lines));
      }
    }
  }
  if (!problems.empty()) refuse(folder, problems, incomplete);

  // A run writes its files in the order above, so a file more than a second
  // older than one created before it is left from an earlier run. The second
  // keeps a folder copied without its times readable.
  double newest = 0;
  std::size_t newest_at = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    struct stat st {};
    if (::stat(files[i].path.c_str(), &st) != 0) {
      throw refusal{4, {"cannot read the times of the result files in " + folder}};
    }
    const double t = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
    if (i > 0 && newest - t > 1) {
      refuse(folder,
             {fmt::format("{} is {:.0f} s older than {}, which a run creates before it", kQuorvidFiles[i],
                          newest - t, kQuorvidFiles[newest_at])},
             std::string("the result files in ") + folder + " come from different runs: " + kQuorvidFiles[i] +
                 " is left from an earlier one; run quorvid there again");
    }
    if (i == 0 || t >= newest) newest = t, newest_at = i;
  }

  // Every field a number (or nan, inf); field 2 of each file's line p is line
  // p of the results, and line 0 (0 Hz) is set to 0, not measured.
  static constexpr std::size_t kWant[] = {3, 2, 2, 2, 3, 3};
  std::vector<std::vector<double>> second(files.size()), third(files.size());
  double df = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const out_file& f = files[i];
    const auto fail = [&](std::size_t line, const std::string& why) {
      throw refusal{4, {f.path + " line " + std::to_string(line + 1) + ": " + why,
                        "the results in " + folder + " cannot be drawn"}};
    };
    second[i].reserve(f.lines.size());
    for (std::size_t n = 0; n < f.lines.size(); ++n) {
      const std::vector<std::string_view> fields = blank_fields(f.lines[n]);
      if (fields.size() != kWant[i]) fail(n, fmt::format("{} values, not {}", fields.size(), kWant[i]));
      double values[3] = {NAN, NAN, NAN};
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (!frf::read_number_field(fields[k], values[k])) fail(n, frf::field_text(fields[k]) + " is not a number");
      }
      if (i == 0 && n == 1) {
        if (!(values[0] > 0)) fail(n, "delta f " + frf::field_text(fields[0]) + " is not a positive frequency");
        df = values[0];
      }
      second[i].push_back(values[1]);
      third[i].push_back(values[2]);
    }
  }

  drawing d(v, static_cast<double>(half) * df);
  curves& c = d.c();
  c.kind = folder_kind::quorvid;
  c.df = df;
  const std::vector<double>&force = second[1], &response = second[2], &coherence = second[3], &h1 = second[4],
                        &phase = third[4], &h2 = second[5];
  if (!d.db()) {
    panel_decade magnitude, force_decade, response_decade;
    for (std::size_t p = 1; p < half; ++p) {
      if (!d.in_range(static_cast<double>(p) * df)) continue;
      magnitude.add(h1[p]);
      magnitude.add(h2[p]);
      force_decade.add(force[p]);
      response_decade.add(response[p]);
    }
    c.magnitude_decade = magnitude.decade();
    c.force_decade = force_decade.decade();
    c.response_decade = response_decade.decade();
  }
  std::size_t drawn = 0;
  double peak_h = 0;
  for (std::size_t p = 1; p < half; ++p) {
    const double f = static_cast<double>(p) * df;
    if (!d.in_range(f)) continue;
    ++drawn;
    const double m1 = d.amplitude(h1[p], c.magnitude_decade), m2 = d.amplitude(h2[p], c.magnitude_decade);
    d.line(c.magnitude, {f, m1, m2});
    if (!std::isnan(m1) || !std::isnan(m2)) ++c.magnitude_points;
    if (!std::isnan(m1) && (!c.peak_hz || h1[p] > peak_h)) {
      c.peak_hz = f;
      c.peak_y = m1;
      peak_h = h1[p];
    }
    d.phase_point(f, phase[p]);
    d.line(c.coherence, {f, coherence[p]});
    const double s1 = d.amplitude(force[p], c.force_decade), s2 = d.amplitude(response[p], c.response_decade);
    d.line(c.spectra, {f, s1, s2});
    if (!std::isnan(s1)) ++c.force_points;
    if (!std::isnan(s2)) ++c.response_points;
  }
  d.finish(drawn);
  return c;
}

// Every hit, or kMostHitsDrawn of them spread evenly from the first to the
// last (the rounded steps of more than one hit never meet).
std::vector<std::size_t> hits_drawn(std::size_t hits) {
  std::vector<std::size_t> drawn;
  const std::size_t n = std::min(hits, kMostHitsDrawn);
  for (std::size_t i = 0; i < n; ++i) {
    drawn.push_back(hits <= kMostHitsDrawn ? i : (i * (hits - 1) + (n - 1) / 2) / (n - 1));
  }
  return drawn;
}

// The hits in time, as hits_time.csv records them. The force panel is
// zoomed to what decides the force window: from the record's start to three
// times the latest end of a hit's pulse (the last sample at 5 % of its
// largest force or more) or 1.2 times the end of the force window (its last
// sample above 0), whichever is later; a record of one sample is not drawn.
void time_curves(curves& c, const frf::hits_time_table& t) {
  const std::size_t n = t.time_s.size();
  if (n < 2) return;
  c.time_dropped = t.dropped;
  c.time_drawn_hits = hits_drawn(t.force.size());
  c.record_end_s = t.time_s.back();
  double pulse_end = 0;
  for (const std::vector<double>& force : t.force) {
    double peak = 0;
    for (const double v : force) peak = std::max(peak, std::isnan(v) ? 0.0 : std::abs(v));
    if (!(peak > 0)) continue;
    std::size_t last = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (std::abs(force[k]) >= 0.05 * peak) last = k;
    }
    pulse_end = std::max(pulse_end, t.time_s[std::min(last + 1, n - 1)]);
  }
  std::size_t window_end = n;
  while (window_end > 0 && t.force_window[window_end - 1] == 0) --window_end;
  double view_end = 3 * pulse_end;
  if (window_end < n) view_end = std::max(view_end, 1.2 * t.time_s[window_end]);
  c.pulse_view_end_s = view_end > 0 ? std::min(view_end, c.record_end_s) : c.record_end_s;
  for (std::size_t k = 0; k < n; ++k) {
    put(c.times, t.time_s[k]);
    for (const double v : {t.force_window[k], t.response_window[k]}) {
      c.times += ' ';
      put(c.times, v);
    }
    for (const std::size_t j : c.time_drawn_hits) {
      c.times += ' ';
      put(c.times, t.force[j][k]);
      c.times += ' ';
      put(c.times, t.response[j][k]);
    }
    c.times += '\n';
  }
}

double degrees(std::complex<double> h) { return std::atan2(h.imag(), h.real()) * 45 / std::atan2(1.0, 1.0); }

// The fields of a CSV line.
std::vector<std::string_view> csv_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

// One CSV result file of a modes folder, read and checked line by line.
class csv_file {
 public:
  csv_file(const std::string& folder, const char* name) : path_(folder + "/" + name) {
    try {
      text_ = frf::read_whole_file(path_);
    } catch (const frf::result_error& e) {
      throw refusal{4, {e.what(), "the results in " + folder + " cannot be drawn"}};
    }
    lines_ = frf::split_lines(text_);
    folder_ = folder;
  }
  std::size_t rows() const { return lines_.empty() ? 0 : lines_.size() - 1; }
  // Refuses a first line other than `header` (or, with prefix, not starting with it).
  void expect_header(const std::string& header, bool prefix = false) const {
    const std::string_view first = lines_.empty() ? std::string_view() : lines_[0];
    if (prefix ? !first.starts_with(header) : first != header) {
      fail(0, "the first line is not " + std::string(prefix ? "the header's start " : "") + frf::field_text(header));
    }
  }
  // Row r's fields (r from 0, after the header), exactly `count` of them or at least `count` with `at_least`.
  std::vector<std::string_view> fields(std::size_t r, std::size_t count, bool at_least = false) const {
    std::vector<std::string_view> f = csv_fields(lines_[r + 1]);
    if (at_least ? f.size() < count : f.size() != count) {
      fail(r + 1, fmt::format("{} fields, not {}{}", f.size(), at_least ? "at least " : "", count));
    }
    return f;
  }
  double number(std::size_t r, std::string_view field) const {
    double v = NAN;
    if (!frf::read_number_field(field, v)) fail(r + 1, frf::field_text(field) + " is not a number");
    return v;
  }
  [[noreturn]] void fail(std::size_t line, const std::string& why) const {
    throw refusal{4, {path_ + " line " + std::to_string(line + 1) + ": " + why,
                      "the results in " + folder_ + " cannot be drawn"}};
  }

 private:
  std::string path_, folder_, text_;
  std::vector<std::string_view> lines_;
};

// A phase line of two curves (measured, synthesised), the pen lifted at a
// step of more than 180 degrees of either (a wrap at +-180).
class phase_pair {
 public:
  void add(std::string& out, double f, double a, double b) {
    const auto jumps = [](double now, double last) {
      return std::isnan(now) || std::isnan(last) || std::fabs(now - last) > 180;
    };
    if (drawn_ && (jumps(a, last_a_) || jumps(b, last_b_))) out += '\n';
    put(out, f);
    out += ' ';
    put(out, a);
    out += ' ';
    put(out, b);
    out += '\n';
    drawn_ = true;
    last_a_ = a;
    last_b_ = b;
  }

 private:
  bool drawn_ = false;
  double last_a_ = NAN, last_b_ = NAN;
};

curves read_modes(const std::string& folder, const view& v) {
  // One run's whole set, as modes.info names it, or nothing is drawn.
  frf::info_file info;
  try {
    info = frf::verify_result_set(folder, modal::kModesInfoName, modal::kModesProgram, modal::kModesSetNames);
  } catch (const frf::result_error& e) {
    throw refusal{4, {e.what(), "the results in " + folder + " cannot be drawn"}};
  }
  const auto info_value = [&](const std::string& key) {
    const std::string* value = info.find(key);
    if (value == nullptr) {
      throw refusal{4, {folder + "/" + modal::kModesInfoName + ": no " + key,
                        "the results in " + folder + " cannot be drawn"}};
    }
    return *value;
  };

  const csv_file fit(folder, modal::kFitName);
  std::vector<std::pair<std::string, std::string>> roles;  // role, DOF
  if (const std::string driving = info_value("driving_point"); driving != "none") roles.emplace_back(modal::kDrivingRole, driving);
  roles.emplace_back(modal::kWorstRole, info_value("worst_fit_point"));
  std::string header = modal::kFitHeader;
  for (const auto& [role, dof] : roles) {
    for (const char* part : {"_measured_re", "_measured_im", "_synthesised_re", "_synthesised_im"}) header += "," + role + part;
  }
  fit.expect_header(header);
  const std::size_t lines = fit.rows(), columns = 2 + 4 * roles.size();
  if (lines < 2) fit.fail(0, fmt::format("{} lines of frequencies: too few to draw", lines));
  std::vector<std::vector<double>> values(lines, std::vector<double>(columns));
  for (std::size_t k = 0; k < lines; ++k) {
    const std::vector<std::string_view> f = fit.fields(k, columns);
    for (std::size_t i = 0; i < columns; ++i) values[k][i] = fit.number(k, f[i]);
    if (!(std::isfinite(values[k][0]) && values[k][0] > 0 && (k == 0 || values[k][0] > values[k - 1][0]))) {
      fit.fail(k + 1, "the frequency " + frf::field_text(f[0]) + " is not above the line before's and 0");
    }
  }

  drawing d(v, values[lines - 1][0]);
  curves& c = d.c();
  c.kind = folder_kind::modes;
  c.df = values[1][0] - values[0][0];
  c.xmin = v.fmin.value_or(values[0][0]);
  modes_curves& m = c.modes;
  m.form = info_value("form");
  const std::string max_order = info_value("max_order");
  const auto [end, error] = std::from_chars(max_order.data(), max_order.data() + max_order.size(), m.max_order);
  if (error != std::errc() || end != max_order.data() + max_order.size() || m.max_order < 1) {
    throw refusal{4, {folder + "/" + modal::kModesInfoName + ": max_order=" + info_value("max_order") +
                          " is not a model order", "the results in " + folder + " cannot be drawn"}};
  }
  // Drawing both points of one DOF once.
  if (roles.size() == 2 && roles[0].second == roles[1].second) roles.pop_back();
  for (const auto& [role, dof] : roles) {
    const std::string* error = info.find("fit_error_" + dof);
    m.points.push_back({.role = role, .dof = dof, .fit_error = error ? *error : ""});
  }
  std::vector<phase_pair> phases(m.points.size());
  std::size_t drawn = 0;
  for (std::size_t k = 0; k < lines; ++k) {
    const double f = values[k][0];
    if (!d.in_range(f)) continue;
    ++drawn;
    const double sum = d.amplitude(values[k][1]);
    d.line(m.sum, {f, sum});
    m.sum_points += !std::isnan(sum);
    for (std::size_t p = 0; p < m.points.size(); ++p) {
      const double* at = &values[k][2 + 4 * p];
      const std::complex<double> measured(at[0], at[1]), synthesised(at[2], at[3]);
      const double a = d.amplitude(std::abs(measured)), b = d.amplitude(std::abs(synthesised));
      d.line(m.points[p].magnitude, {f, a, b});
      m.points[p].magnitude_points += !std::isnan(a) || !std::isnan(b);
      phases[p].add(m.points[p].phase, f, degrees(measured), degrees(synthesised));
    }
  }
  d.finish(drawn);

  const csv_file poles(folder, modal::kStabilisationName);
  poles.expect_header(modal::kStabilisationHeader);
  for (std::size_t r = 0; r < poles.rows(); ++r) {
    const std::vector<std::string_view> f = poles.fields(r, 4);
    const double order = poles.number(r, f[0]), frequency = poles.number(r, f[1]);
    if (!(order >= 1 && order <= m.max_order && order == std::floor(order))) {
      poles.fail(r + 1, "the order " + frf::field_text(f[0]) + " is not one from 1 to max_order");
    }
    std::size_t status = std::size(modal::kStatusNames);
    for (std::size_t i = 0; i < std::size(modal::kStatusNames); ++i) {
      if (f[3] == modal::kStatusNames[i]) status = i;
    }
    if (status == std::size(modal::kStatusNames)) poles.fail(r + 1, frf::field_text(f[3]) + " is not a pole's status");
    (void)poles.number(r, f[2]);
    if (!d.in_range(frequency)) continue;
    d.line(m.poles[status], {frequency, order});
    ++m.pole_counts[status];
  }

  const csv_file modes(folder, modal::kModesCsvName);
  modes.expect_header("mode,frequency_hz,", true);
  for (std::size_t r = 0; r < modes.rows(); ++r) {
    const double frequency = modes.number(r, modes.fields(r, 2, true)[1]);
    if (d.in_range(frequency)) m.mode_hz.push_back(frequency);
  }
  return c;
}

curves read_frf(const std::string& folder, const view& v) {
  std::vector<std::string> problems;
  for (const char* name : {"frf.csv", "hits.csv", "hits_time.csv", "frf.info"}) {
    if (std::string(name) != "frf.csv" && !exists(folder + "/" + name)) continue;
    std::string p = unreadable(folder, name);
    if (!p.empty()) problems.push_back(std::move(p));
  }
  if (!problems.empty()) refuse(folder, problems, "the results in " + folder + " cannot be drawn");

  frf::result_folder r;
  try {
    r = frf::read_result_folder(folder);
  } catch (const frf::result_error& e) {
    throw refusal{4, {e.what(), "the results in " + folder + " cannot be drawn"}};
  }
  const std::size_t lines = r.frf.frequency_hz.size();
  if (lines < 2) {
    throw refusal{4, {fmt::format("{}/frf.csv has {} lines of frequencies: too few to draw", folder, lines),
                      "the results in " + folder + " cannot be drawn"}};
  }

  drawing d(v, r.frf.frequency_hz[lines - 1]);
  curves& c = d.c();
  c.kind = folder_kind::frf;
  c.df = r.frf.frequency_hz[1];
  // The band and the peak as frf.info records them.
  if (r.info) {
    c.info = true;
    c.no_band = r.info->no_band;
    c.force_unit = r.info->force_unit;
    c.response_unit = r.info->response_unit;
    c.response_channel_unit = r.info->response_channel_unit;
    if (!c.no_band) {
      c.f10_hz = r.info->band_10db_hz;
      c.f20_hz = r.info->band_20db_hz;
    }
    if (r.info->exp_decay_per_s > 0) {
      c.exp_decay_per_s = r.info->exp_decay_per_s;
      c.added_damping = r.info->peak_added_damping_ratio;
    }
  }
  if (v.cut_band && c.f20_hz && *c.f20_hz < c.xmax) c.xmax = *c.f20_hz;
  const std::size_t hits = r.hits ? r.hits->gff.size() : 0;
  if (r.hits) c.dropped = r.hits->dropped;
  c.drawn_hits = hits_drawn(hits);

  if (!d.db()) {
    panel_decade magnitude, force_decade;
    for (std::size_t k = 1; k < lines; ++k) {
      if (!d.in_range(r.frf.frequency_hz[k])) continue;
      for (const auto* h : {&r.frf.h1, &r.frf.h2, &r.frf.hv}) magnitude.add((*h)[k]);
      if (hits == 0) continue;
      force_decade.add(r.frf.gff[k]);
      for (const std::size_t j : c.drawn_hits) force_decade.add(r.hits->gff[j][k]);
    }
    c.magnitude_decade = magnitude.decade();
    c.force_decade = force_decade.decade();
  }
  std::size_t drawn = 0;
  for (std::size_t k = 1; k < lines; ++k) {
    const double f = r.frf.frequency_hz[k];
    if (!d.in_range(f)) continue;
    ++drawn;
    const int decade = c.magnitude_decade;
    const double m1 = d.amplitude(r.frf.h1[k], decade), m2 = d.amplitude(r.frf.h2[k], decade),
                 mv = d.amplitude(r.frf.hv[k], decade);
    d.line(c.magnitude, {f, m1, m2, mv});
    if (!std::isnan(m1) || !std::isnan(m2) || !std::isnan(mv)) ++c.magnitude_points;
    if (r.info && r.info->peak_frequency_hz == f && !std::isnan(m1)) {
      c.peak_hz = f;
      c.peak_y = m1;
    }
    d.phase_point(f, degrees(r.frf.h1[k]));
    d.line(c.coherence, {f, r.frf.coherence[k]});
    if (hits > 0) {
      const double g = d.power(r.frf.gff[k], c.force_decade);
      put(c.hits, f);
      c.hits += ' ';
      put(c.hits, g);
      if (!std::isnan(g)) ++c.force_points;
      for (const std::size_t j : c.drawn_hits) {
        const double one = d.power(r.hits->gff[j][k], c.force_decade);
        c.hits += ' ';
        put(c.hits, one);
        if (!std::isnan(one)) ++c.force_points;
      }
      c.hits += '\n';
    }
  }
  d.finish(drawn);
  if (r.hit_times) time_curves(c, *r.hit_times);
  if (c.f20_hz && *c.f20_hz < c.xmax) c.shade_from = std::max(*c.f20_hz, c.xmin);
  return c;
}

}  // namespace

folder_kind kind_of(const std::string& folder) {
  // The names joined by blanks.
  const auto join = [](std::string& list, const char* name) {
    if (!list.empty()) list += ' ';
    list += name;
  };
  std::string present;
  for (const char* name : kQuorvidFiles) {
    if (exists(folder + "/" + name)) join(present, name);
  }
  if (exists(folder + "/" + modal::kModesInfoName) || exists(folder + "/" + modal::kModesCsvName)) {
    if (!present.empty() || exists(folder + "/frf.csv")) {
      throw refusal{4, {folder + " holds the results of quorvid-modes (" + modal::kModesInfoName +
                        ") beside those of another program: draw them from separate folders"}};
    }
    return folder_kind::modes;
  }
  if (exists(folder + "/frf.csv")) {
    if (!present.empty()) {
      throw refusal{4, {folder + " holds the results of both quorvid (" + present +
                        ") and quorvid-frf (frf.csv): draw them from separate folders"}};
    }
    return folder_kind::frf;
  }
  if (present.empty()) {
    std::string all;
    for (const char* name : kQuorvidFiles) join(all, name);
    throw refusal{4, {"no results in " + folder + " (no frf.csv of quorvid-frf, no modes.info of quorvid-modes, no " +
                      all + " of quorvid): run quorvid, quorvid-frf or quorvid-modes first"}};
  }
  return folder_kind::quorvid;
}

curves read_curves(const std::string& folder, folder_kind kind, const view& v) {
  switch (kind) {
    case folder_kind::quorvid: return read_quorvid(folder, v);
    case folder_kind::frf: return read_frf(folder, v);
    case folder_kind::modes: return read_modes(folder, v);
  }
  return read_frf(folder, v);
}

std::string hz_text(double f, double df) {
  const double l = std::log10(df);
  const int whole = static_cast<int>(l);
  const int fl = (l >= 0 || l == whole) ? whole : whole - 1;
  return fmt::format("{:.{}f} Hz", f, fl < 1 ? 1 - fl : 0);
}

}  // namespace qv::plot
