// Helpers of the tests of quorvid-frf as a whole command: the command run
// in-process, generated signals whose answer is known, and text tables of them
// in the shortest round-trip number form.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "frf_app/command.h"
#include "test_support.h"

namespace frf_test {

struct command_result {
  int status = -1;
  std::string out, err;
};

// quorvid-frf with these arguments (the program's name is added).
inline command_result run_frf(std::vector<std::string> args) {
  args.insert(args.begin(), "quorvid-frf");
  std::ostringstream out, err;
  const int status = qv::frf_app::run_command(args, out, err);
  return {status, out.str(), err.str()};
}

constexpr double kRate = 1024;  // Hz: the times n / 1024 are exact in binary

// Broadband samples in [-1, 1) from a 64-bit linear congruential sequence.
inline std::vector<double> noise(std::size_t n, std::uint64_t seed) {
  std::vector<double> v(n);
  std::uint64_t s = seed * 2862933555777941757ULL + 3037000493ULL;
  for (double& x : v) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    x = static_cast<double>(s >> 11) * 0x1p-52 - 1.0;
  }
  return v;
}

// A response through a causal filter y[n] = sum b[j] x[n - j] + a1 y[n - 1].
inline std::vector<double> filtered(const std::vector<double>& x, const std::vector<double>& b, double a1) {
  std::vector<double> y(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) {
    double v = n > 0 ? a1 * y[n - 1] : 0.0;
    for (std::size_t j = 0; j < b.size() && j <= n; ++j) v += b[j] * x[n - j];
    y[n] = v;
  }
  return y;
}

// The displacement of a mass on a damped spring (1 kg), impulse-invariant at
// kRate: y[n] = b1 x[n-1] + a1 y[n-1] + a2 y[n-2].
inline std::vector<double> oscillator(const std::vector<double>& x, double hz, double damping) {
  const double dt = 1 / kRate, wn = 2 * std::numbers::pi * hz;
  const double wd = wn * std::sqrt(1 - damping * damping), r = std::exp(-damping * wn * dt);
  const double b1 = dt * r * std::sin(wd * dt) / wd, a1 = 2 * r * std::cos(wd * dt), a2 = -r * r;
  std::vector<double> y(x.size());
  for (std::size_t n = 1; n < x.size(); ++n) y[n] = b1 * x[n - 1] + a1 * y[n - 1] + (n >= 2 ? a2 * y[n - 2] : 0.0);
  return y;
}

// A half-sine pulse of `peak` over `width` samples, starting at sample `at`, added to x.
inline void add_pulse(std::vector<double>& x, std::size_t at, std::size_t width, double peak) {
  for (std::size_t i = 1; i < width && at + i < x.size(); ++i) {
    x[at + i] += peak * std::sin(std::numbers::pi * static_cast<double>(i) / static_cast<double>(width));
  }
}

// name followed by the number i ("f2").
inline std::string numbered(const char* name, std::size_t i) {
  std::string text = name;
  text += std::to_string(i);
  return text;
}

inline std::vector<double> times(std::size_t n) {
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i) / kRate;
  return t;
}

// A text table: one line per sample, the columns' numbers in shortest form.
inline std::string table(const std::vector<std::vector<double>>& columns, const std::string& separator = " ",
                         const std::string& head = "", const std::string& line_end = "\n") {
  std::string text = head;
  for (std::size_t i = 0; i < columns[0].size(); ++i) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) text += separator;
      qv::common::append_shortest(text, columns[c][i]);
    }
    text += line_end;
  }
  return text;
}

// Writes a pair's files dir/f<i> and dir/x<i> (times n / kRate, then the
// values) and appends their paths to args.
inline void add_pair(const std::string& dir, std::size_t i, const std::vector<double>& f,
                     const std::vector<double>& x, std::vector<std::string>& args) {
  const std::string fp = dir + "/" + numbered("f", i), xp = dir + "/" + numbered("x", i);
  qv_test::write_file(fp, table({times(f.size()), f}));
  qv_test::write_file(xp, table({times(x.size()), x}));
  args.push_back(fp);
  args.push_back(xp);
}

// The files of a folder other than those named.
inline std::vector<std::string> other_files(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(names.begin(), names.end(), name) == names.end()) found.push_back(name);
  }
  return found;
}

inline std::vector<std::string> csv_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields;
}

// Column `column` (from 0) of a CSV file's lines after the first.
inline std::vector<std::string> csv_column(const std::vector<std::string>& lines, std::size_t column) {
  std::vector<std::string> values;
  for (std::size_t k = 1; k < lines.size(); ++k) values.push_back(csv_fields(lines[k]).at(column));
  return values;
}

}  // namespace frf_test
