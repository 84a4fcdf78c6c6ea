// Tests of quorvid-frf's spectra: the segment plan, the windows, the averaged
// one-sided densities (against scipy's figures and against a transform written
// out here) and the estimates on systems whose FRF is known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frf/spectra.h"
#include "frf_test_support.h"

namespace {

using qv::frf::averaged_spectra;
using qv::frf::detrend_kind;
using qv::frf::estimates;
using qv::frf::segment_plan;
using qv::frf::segment_request;
using qv::frf::segment_transform;
using qv::frf::segment_windows;
using qv::frf::spectral_sums;
using qv::frf::window_kind;
using qv::frf::window_options;
using frf_test::filtered;
using frf_test::noise;
using cplx = std::complex<double>;

constexpr double kPi = std::numbers::pi;

// The filter's exact response at line k of an N-point transform.
cplx response_at(const std::vector<double>& b, double a1, std::size_t k, std::size_t n) {
  const cplx z1 = std::polar(1.0, -2 * kPi * static_cast<double>(k) / static_cast<double>(n));  // z^-1
  cplx num = 0, zj = 1;
  for (double bj : b) {
    num += bj * zj;
    zj *= z1;
  }
  return num / (1.0 - a1 * z1);
}

struct welch_result {
  segment_plan plan;
  segment_windows windows;
  averaged_spectra spectra;
  estimates h;
};

welch_result welch(const std::vector<double>& force, const std::vector<double>& response, segment_request request,
                   const window_options& options, detrend_kind detrend, double fs) {
  welch_result r;
  r.plan = qv::frf::plan_segments(force.size(), request);
  r.windows = qv::frf::make_windows(r.plan.length, fs, options);
  segment_transform transform(r.plan.length);
  spectral_sums sums(r.plan.length);
  for (std::size_t i = 0; i < r.plan.count; ++i) {
    const std::size_t start = i * r.plan.step;
    transform.add(std::span(force).subspan(start, r.plan.length), std::span(response).subspan(start, r.plan.length),
                  r.windows, detrend, sums);
  }
  r.spectra = qv::frf::average(sums, r.windows, fs);
  r.h = qv::frf::estimate(r.spectra);
  return r;
}

// One Welch run of a table: the first `samples` of the pair, cut and windowed so.
struct welch_case {
  const char* name;
  std::size_t samples;
  segment_request request;
  window_options options;
  detrend_kind detrend;
  double fs;
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---------------------------------------------------------------------------
// The segment plan.

TEST(SegmentPlan, StepsCountsAndUnusedSamples) {
  struct row {
    std::size_t samples, length;
    double overlap;
    segment_plan expected;
  } rows[] = {
      {4'194'304, 8192, 50, {8192, 4096, 1023, 0}},  // the benchmark's run
      {105, 10, 0, {10, 10, 10, 5}},
      {100, 10, 0, {10, 10, 10, 0}},
      {10, 10, 50, {10, 5, 1, 0}},          // exactly one segment
      {9, 10, 50, {10, 5, 0, 9}},           // shorter than a segment: nothing used
      {47, 15, 30, {15, 10, 4, 2}},         // 4.5 samples of overlap round up to 5
      {10, 3, 50, {3, 1, 8, 0}},            // 1.5 rounds up to 2
      {1000, 10, 24.9, {10, 8, 124, 6}},    // 2.49 rounds down to 2
      {25'601, 0, 50, {25'601, 25'601, 1, 0}},  // no length: the whole record, a prime one too
      {0, 0, 50, {0, 0, 0, 0}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.samples) + " samples, " + std::to_string(r.length) + " a segment");
    const segment_plan p = qv::frf::plan_segments(r.samples, {.length = r.length, .overlap_percent = r.overlap});
    EXPECT_EQ(p.length, r.expected.length);
    EXPECT_EQ(p.step, r.expected.step);
    EXPECT_EQ(p.count, r.expected.count);
    EXPECT_EQ(p.unused, r.expected.unused);
  }
}

TEST(SegmentPlan, RefusesAnOverlapThatLeavesNoStep) {
  for (double overlap : {100.0, 150.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(qv::frf::plan_segments(100, {.length = 10, .overlap_percent = overlap}), std::invalid_argument)
        << overlap;
  EXPECT_THROW(qv::frf::plan_segments(100, {.length = 10, .overlap_percent = 96}), std::invalid_argument);
  EXPECT_EQ(qv::frf::plan_segments(100, {.length = 10, .overlap_percent = 94}).step, 1u);
}

// ---------------------------------------------------------------------------
// The windows.

TEST(Windows, BaseKindsArePeriodicAndTheSameOnBothChannels) {
  // hann and flattop of 8 samples: scipy.signal.get_window(kind, 8).
  struct row {
    window_kind kind;
    std::vector<double> expected;
  } rows[] = {
      {window_kind::rect, {1, 1, 1, 1, 1, 1, 1, 1}},
      {window_kind::hann, {0.0, 0.14644660940672627, 0.5, 0.8535533905932738, 1.0, 0.8535533905932738, 0.5,
                           0.14644660940672627}},
      {window_kind::flattop, {-0.0004210510000000013, -0.02687219328633453, -0.05473684, 0.44413535728633463,
                              1.000000003, 0.44413535728633463, -0.05473684, -0.02687219328633453}},
  };
  for (const row& r : rows) {
    const segment_windows w = qv::frf::make_windows(8, 1000, {.kind = r.kind});
    for (std::size_t k = 0; k < 8; ++k) {
      EXPECT_NEAR(w.response[k], r.expected[k], 1e-15) << "kind " << static_cast<int>(r.kind) << ", k " << k;
      EXPECT_TRUE(same_bits(w.force[k], w.response[k]));
    }
    EXPECT_TRUE(same_bits(w.exp_decay_per_s, 0.0));
  }
  // A one-sample window is 1 whatever the kind, as scipy's.
  const segment_windows one = qv::frf::make_windows(1, 1000, {.kind = window_kind::hann, .exp_final = 0.1});
  EXPECT_EQ(one.response[0], 1);
  EXPECT_EQ(one.force[0], 1);
}

TEST(Windows, ExponentialFallsToPOnBothChannels) {
  const double p = 0.05, fs = 1000;
  const std::size_t n = 256;
  const segment_windows w = qv::frf::make_windows(n, fs, {.kind = window_kind::hann, .exp_final = p});
  const double alpha = -std::log(p) * fs / (n - 1);
  EXPECT_DOUBLE_EQ(w.exp_decay_per_s, alpha);
  for (std::size_t k = 0; k < n; ++k) {
    const double hann = 0.5 - 0.5 * std::cos(2 * kPi * k / n);
    EXPECT_NEAR(w.response[k], hann * std::exp(-alpha * k / fs), 1e-14) << k;
    EXPECT_TRUE(same_bits(w.force[k], w.response[k])) << k;
  }
  const segment_windows rect = qv::frf::make_windows(n, fs, {.exp_final = p});
  EXPECT_EQ(rect.response.front(), 1);
  EXPECT_EQ(rect.response.back(), p);
  // No decay: +0, so that a report never shows -0.
  EXPECT_TRUE(same_bits(qv::frf::make_windows(n, fs, {.exp_final = 1.0}).exp_decay_per_s, 0.0));
}

TEST(Windows, ForceWindowHoldsThenTapersOnTheForceChannelOnly) {
  // 1000 Hz, 0.1 s: 1 through sample 100 (t = 0.1 included), a taper over
  // 10 samples passing 0.5 at sample 105, 0 from sample 110 on.
  const segment_windows w = qv::frf::make_windows(256, 1000, {.exp_final = 0.5, .force_window_s = 0.1});
  for (std::size_t k = 0; k < 256; ++k) {
    const double exp = std::pow(0.5, k / 255.0);
    EXPECT_NEAR(w.response[k], exp, 1e-15) << k;
    const double hammer = w.force[k] / w.response[k];
    if (k <= 100) {
      EXPECT_NEAR(hammer, 1, 1e-15) << k;
    } else if (k >= 110) {
      EXPECT_NEAR(hammer, 0, 1e-15) << k;
    } else {
      EXPECT_NEAR(hammer, 0.5 + 0.5 * std::cos(kPi * (k - 100) / 10.0), 1e-12) << k;
    }
  }
  EXPECT_NEAR(w.force[105] / w.response[105], 0.5, 1e-12);

  // A sample at exactly t = S is held, the next one tapers: 25,600 Hz and
  // 0.01 s hold samples 0 .. 256 and are 0 from 282 (0.011 s = 281.6 samples).
  const segment_windows hit = qv::frf::make_windows(1024, 25600, {.kind = window_kind::hann, .force_window_s = 0.01});
  for (std::size_t k = 0; k < 1024; ++k) {
    const double hann = 0.5 - 0.5 * std::cos(2 * kPi * k / 1024);
    EXPECT_NEAR(hit.response[k], hann, 1e-15);
    if (k <= 256) {
      EXPECT_EQ(hit.force[k], hit.response[k]) << k;
    } else if (k < 282) {
      EXPECT_TRUE(hit.force[k] > 0 && hit.force[k] < hit.response[k]) << k;
      EXPECT_LT(hit.force[k] / hit.response[k], hit.force[k - 1] / hit.response[k - 1]) << k;
    } else {
      EXPECT_EQ(hit.force[k], 0) << k;
    }
  }
}

TEST(Windows, RefusesValuesOutOfRange) {
  const std::vector<std::function<void()>> calls = {
      [] { qv::frf::make_windows(0, 1000, {}); },
      [] { qv::frf::make_windows(8, 0, {}); },
      [] { qv::frf::make_windows(8, std::numeric_limits<double>::infinity(), {}); },
      [] { qv::frf::make_windows(8, 1000, {.exp_final = 0.0}); },
      [] { qv::frf::make_windows(8, 1000, {.exp_final = 1.5}); },
      [] { qv::frf::make_windows(8, 1000, {.exp_final = std::numeric_limits<double>::quiet_NaN()}); },
      [] { qv::frf::make_windows(8, 1000, {.force_window_s = 0.0}); },
      [] { qv::frf::make_windows(8, 1000, {.force_window_s = -0.1}); },
      [] { qv::frf::make_windows(8, 1000, {.force_window_s = std::numeric_limits<double>::infinity()}); },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), std::invalid_argument) << "call " << i;
}

// ---------------------------------------------------------------------------
// The averaged densities.

// Smooth test signals that a Python script can rebuild to the last bit.
void smooth_pair(std::size_t n, std::vector<double>& force, std::vector<double>& response) {
  force.resize(n);
  response.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    force[i] = std::sin(0.37 * t) + 0.5 * std::cos(1.3 * t + 0.2) + 0.01 * t;
    response[i] = 0.8 * std::sin(0.37 * t - 0.5) + 0.3 * std::cos(2.1 * t) + 0.02 * t + 1;
  }
}

TEST(Spectra, EqualScipysDensities) {
  // Reference rows {gff, gxx, gfx re, gfx im}: scipy.signal.welch and csd with
  // scaling='density', window get_window(kind, N) (times P ** (arange(N) / (N - 1))),
  // nperseg N, noverlap, detrend as named, on smooth_pair's signals.
  struct fixture {
    welch_case run;
    std::vector<std::vector<double>> rows;
  } fixtures[] = {
      {{"odd N, hann, linear, noverlap 5", 47, {.length = 15, .overlap_percent = 30}, {.kind = window_kind::hann},
        detrend_kind::linear, 2.0},
       {{0.3493772114361735, 0.2131579632235655, 0.20250799793514263, 0.0},
        {0.9581395192120257, 0.5786760812301903, 0.5870647793170113, -0.3775770544390282},
        {0.3775815066412008, 0.1794686253546297, 0.1865858797892276, -0.10570669622968337},
        {0.6229565539288142, 0.0002569381097217567, 0.0021947227566166605, -0.0025455715352116328},
        {0.20759025888487145, 0.05137837308021616, 0.00320413866828229, -0.008747613892700488},
        {0.00030623523556205453, 0.22750889238398747, 0.0018047758817708922, -0.00011326527164699828},
        {2.0029280464161235e-05, 0.05789763388396855, -0.0003910375868093885, -7.52119238790793e-05},
        {2.402561162683976e-06, 2.833357015851138e-06, 1.2745641968828016e-06, 2.5610716724682744e-07}}},
      {{"even N, flattop with exponential P 0.1, constant, noverlap 8", 40, {.length = 16, .overlap_percent = 50},
        {.kind = window_kind::flattop, .exp_final = 0.1}, detrend_kind::mean, 100.0},
       {{0.01023167540306805, 0.015466187144958659, 0.011848048488062122, 0.0},
        {0.02349527076281835, 0.024982312364953088, 0.022503695011619786, -0.0013072027071335916},
        {0.025246083062558024, 0.015522126100087835, 0.017668301127330113, -0.003980269668247325},
        {0.012423173297412233, 0.005818927620438676, 0.0075972829035300515, -0.0021546433420647593},
        {0.004967642672127193, 0.001934306340610974, 0.003028596271869854, -4.452969132889198e-05},
        {0.0033043085036878255, 0.0017859199068642403, 0.002397830517284295, -0.00023237276022475492},
        {0.0005754560977376192, 0.0018356080690345715, 0.0009266182416232825, -0.0004239241854059533},
        {1.203257421339512e-05, 0.0012273975514723067, 8.498327668693673e-05, -8.531771410913635e-05},
        {4.10812669843579e-09, 0.00016939988868136242, -2.314840202131505e-07, 0.0}}},
  };
  for (const fixture& f : fixtures) {
    SCOPED_TRACE(f.run.name);
    std::vector<double> force, response;
    smooth_pair(f.run.samples, force, response);
    const welch_result r = welch(force, response, f.run.request, f.run.options, f.run.detrend, f.run.fs);
    ASSERT_EQ(r.spectra.gff.size(), f.rows.size());
    EXPECT_EQ(r.spectra.averages, 4u);
    for (std::size_t k = 0; k < f.rows.size(); ++k) {
      const std::vector<double>& e = f.rows[k];
      EXPECT_NEAR(r.spectra.frequency_hz[k], k * f.run.fs / f.run.request.length, 1e-12) << k;
      EXPECT_NEAR(r.spectra.gff[k], e[0], 1e-12 * f.rows[2][0]) << k;
      EXPECT_NEAR(r.spectra.gxx[k], e[1], 1e-12 * f.rows[1][1]) << k;
      EXPECT_NEAR(r.spectra.gfx[k].real(), e[2], 1e-12 * f.rows[1][2]) << k;
      EXPECT_NEAR(r.spectra.gfx[k].imag(), e[3], 1e-12 * f.rows[1][2]) << k;
    }
  }
}

// The densities computed the long way: segments cut by hand, the trend fitted
// as a + b k, the windows from their definitions and the transform summed out.
averaged_spectra direct_densities(const std::vector<double>& force, const std::vector<double>& response,
                                  std::size_t n, std::size_t step, const window_options& o, detrend_kind detrend,
                                  double fs) {
  std::vector<double> wf(n), wx(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double phase = 2 * kPi * k / n;
    double w = 1;
    if (o.kind == window_kind::hann) w = 0.5 - 0.5 * std::cos(phase);
    if (o.kind == window_kind::flattop)
      w = 0.21557895 - 0.41663158 * std::cos(phase) + 0.277263158 * std::cos(2 * phase) -
          0.083578947 * std::cos(3 * phase) + 0.006947368 * std::cos(4 * phase);
    if (o.exp_final) w *= std::pow(*o.exp_final, k / (n - 1.0));
    double hammer = 1;
    if (o.force_window_s) {
      const double t = k / fs, s = *o.force_window_s;
      hammer = t <= s ? 1 : t >= 1.1 * s ? 0 : 0.5 + 0.5 * std::cos(kPi * (t - s) / (0.1 * s));
    }
    wx[k] = w;
    wf[k] = w * hammer;
  }
  auto detrended = [&](const double* x) {
    std::vector<double> v(x, x + n);
    if (detrend == detrend_kind::none) return v;
    double a = 0, b = 0;
    if (detrend == detrend_kind::mean) {
      for (double s : v) a += s / n;
    } else {  // normal equations of the fit a + b k
      double s0 = n, s1 = 0, s2 = 0, y0 = 0, y1 = 0;
      for (std::size_t k = 0; k < n; ++k) s1 += k, s2 += double(k) * k, y0 += v[k], y1 += k * v[k];
      b = (s0 * y1 - s1 * y0) / (s0 * s2 - s1 * s1);
      a = (y0 - b * s1) / s0;
    }
    for (std::size_t k = 0; k < n; ++k) v[k] -= a + b * k;
    return v;
  };
  auto dft = [&](const std::vector<double>& v, const std::vector<double>& w, std::size_t line) {
    cplx sum = 0;
    for (std::size_t j = 0; j < n; ++j) sum += v[j] * w[j] * std::polar(1.0, -2 * kPi * ((j * line) % n) / n);
    return sum;
  };
  averaged_spectra a;
  const std::size_t bins = n / 2 + 1;
  a.gff.assign(bins, 0);
  a.gxx.assign(bins, 0);
  a.gfx.assign(bins, 0);
  double power = 0;
  for (double w : wx) power += w * w;
  std::size_t m = 0;
  for (std::size_t start = 0; start + n <= force.size(); start += step, ++m) {
    const std::vector<double> f = detrended(&force[start]), x = detrended(&response[start]);
    for (std::size_t k = 0; k < bins; ++k) {
      const cplx fk = dft(f, wf, k), xk = dft(x, wx, k);
      const double scale = (k == 0 || 2 * k == n ? 1 : 2) / (fs * power);
      a.gff[k] += scale * std::norm(fk);
      a.gxx[k] += scale * std::norm(xk);
      a.gfx[k] += scale * std::conj(fk) * xk;
    }
  }
  for (std::size_t k = 0; k < bins; ++k) a.gff[k] /= m, a.gxx[k] /= m, a.gfx[k] /= double(m);
  a.averages = m;
  return a;
}

TEST(Spectra, WindowsSegmentsAndDetrendEqualADirectComputation) {
  struct row {
    welch_case run;
    std::size_t step;  // as counted by hand
  } rows[] = {
      {{"whole record, prime length", 97, {}, {}, detrend_kind::none, 1.0}, 97},
      {{"whole record, odd, hann, linear", 75, {}, {.kind = window_kind::hann}, detrend_kind::linear, 10.0}, 75},
      {{"Welch 50 %, unused tail", 300, {.length = 64, .overlap_percent = 50}, {.kind = window_kind::hann},
        detrend_kind::mean, 1000.0},
       32},
      {{"Welch odd length, 30 %", 301, {.length = 63, .overlap_percent = 30}, {.kind = window_kind::flattop},
        detrend_kind::linear, 512.0},
       44},
      {{"Welch prime length, 75 %", 200, {.length = 31, .overlap_percent = 75}, {}, detrend_kind::none, 1.0}, 8},
      {{"exponential on both channels", 128, {}, {.exp_final = 0.02}, detrend_kind::none, 1000.0}, 128},
      {{"force window", 128, {}, {.force_window_s = 0.02}, detrend_kind::mean, 1000.0}, 128},
      {{"force and exponential windows, segments", 500, {.length = 100, .overlap_percent = 0},
        {.exp_final = 0.1, .force_window_s = 0.031}, detrend_kind::none, 1000.0},
       100},
      {{"hann, force and exponential windows", 256, {.length = 128, .overlap_percent = 50},
        {.kind = window_kind::hann, .exp_final = 0.3, .force_window_s = 0.005}, detrend_kind::linear, 2048.0},
       64},
  };
  const std::vector<double> force = noise(600, 1);
  const std::vector<double> response = filtered(noise(600, 2), {0.4, -0.2, 0.1}, 0.5);
  for (const row& r : rows) {
    SCOPED_TRACE(r.run.name);
    const std::vector<double> f(force.begin(), force.begin() + r.run.samples);
    const std::vector<double> x(response.begin(), response.begin() + r.run.samples);
    const welch_result got = welch(f, x, r.run.request, r.run.options, r.run.detrend, r.run.fs);
    ASSERT_EQ(got.plan.step, r.step);
    const averaged_spectra want = direct_densities(f, x, got.plan.length, r.step, r.run.options, r.run.detrend, r.run.fs);
    ASSERT_EQ(got.spectra.averages, want.averages);
    ASSERT_EQ(got.spectra.gff.size(), want.gff.size());
    double ff = 0, xx = 0, fx = 0;
    for (std::size_t k = 0; k < want.gff.size(); ++k)
      ff = std::max(ff, want.gff[k]), xx = std::max(xx, want.gxx[k]), fx = std::max(fx, std::abs(want.gfx[k]));
    for (std::size_t k = 0; k < want.gff.size(); ++k) {
      EXPECT_NEAR(got.spectra.gff[k], want.gff[k], 1e-12 * ff) << k;
      EXPECT_NEAR(got.spectra.gxx[k], want.gxx[k], 1e-12 * xx) << k;
      EXPECT_NEAR(std::abs(got.spectra.gfx[k] - want.gfx[k]), 0, 1e-12 * fx) << k;
    }
  }
}

// ---------------------------------------------------------------------------
// The estimates.

TEST(Estimates, PeriodicExcitationGivesTheExactResponse) {
  // A period of noise repeated through the filter: once its start has died
  // away, every segment of one period (rect, any shift) is a circular shift of
  // the steady state, so F and X are exactly related by H at each line.
  struct row {
    const char* name;
    std::vector<double> b;
    double a1;
    std::size_t period;
    double overlap;  // percent; segments of one period
  } rows[] = {
      {"first order, even", {0.5, 0.3}, 0.6, 64, 0},
      {"first order, odd, 50 %", {0.5, 0.3}, 0.6, 63, 50},
      {"first order, prime, 50 %", {0.5, 0.3}, 0.6, 61, 50},
      {"resonant", {1, 0}, -0.9, 128, 25},
      {"delay of 3 samples", {0, 0, 0, 1}, 0, 64, 0},
      {"delay of 3 samples, prime", {0, 0, 0, 1}, 0, 61, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<double> period = noise(r.period, 7);
    const std::size_t settle = 8, periods = 20;
    std::vector<double> x;
    for (std::size_t p = 0; p < settle + periods; ++p) x.insert(x.end(), period.begin(), period.end());
    const std::vector<double> y = filtered(x, r.b, r.a1);
    const std::vector<double> force(x.begin() + settle * r.period, x.end());
    const std::vector<double> response(y.begin() + settle * r.period, y.end());
    const welch_result w = welch(force, response, {.length = r.period, .overlap_percent = r.overlap}, {},
                                 detrend_kind::none, 1.0);
    EXPECT_GE(w.spectra.averages, periods);
    for (std::size_t k = 0; k < w.h.h1.size(); ++k) {
      const cplx h = response_at(r.b, r.a1, k, r.period);
      const double tol = 1e-10 * std::max(1.0, std::abs(h));
      EXPECT_NEAR(std::abs(w.h.h1[k] - h), 0, tol) << k;
      EXPECT_NEAR(std::abs(w.h.h2[k] - h), 0, tol) << k;
      EXPECT_NEAR(std::abs(w.h.hv[k] - h), 0, tol) << k;
      EXPECT_NEAR(w.h.coherence[k], 1, 1e-10) << k;
    }
    if (r.a1 == 0) {
      // A delay lags: H = exp(-2 pi i f tau), so the first line's phase is negative.
      EXPECT_NEAR(std::arg(w.h.h1[1]), -2 * kPi * 3 / r.period, 1e-10);
    }
  }
}

TEST(Estimates, NoiseOnOneChannelBiasesTheMatchingEstimator) {
  // Filter y[n] = x[n] + x[n-1]: |H| = 2 |cos(pi f)|, 0 at the Nyquist line.
  // White input of variance s2, white noise of variance s2 added to one channel:
  //  response noise: gamma^2 = |H|^2 / (|H|^2 + 1), H1 unbiased, H2 = H / gamma^2;
  //  force noise:    gamma^2 = 1/2, H1 = H / 2, H2 unbiased.
  const std::size_t samples = 1 << 18, n = 256;
  const std::vector<double> x = noise(samples, 11), added = noise(samples, 12);
  const std::vector<double> y = filtered(x, {1, 1}, 0);
  struct row {
    const char* name;
    bool noisy_force;
  } rows[] = {{"noise on the response", false}, {"noise on the force", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<double> force = x, response = y;
    std::vector<double>& noisy = r.noisy_force ? force : response;
    for (std::size_t i = 0; i < samples; ++i) noisy[i] += added[i];
    const welch_result w = welch(force, response, {.length = n, .overlap_percent = 50},
                                 {.kind = window_kind::hann}, detrend_kind::mean, 1.0);
    ASSERT_EQ(w.spectra.averages, 2047u);
    // Lines 2 .. N/2 - 8: clear of the detrend at 0 and of hann's leakage
    // into the zero at N/2; 2047 averages leave a few percent of scatter.
    for (std::size_t k = 2; k + 8 <= n / 2; ++k) {
      const cplx h = response_at({1, 1}, 0, k, n);
      const double h2 = std::norm(h);
      const double gamma2 = r.noisy_force ? 0.5 : h2 / (h2 + 1);
      EXPECT_NEAR(w.h.coherence[k], gamma2, 0.05) << k;  // about 5 standard deviations
      const cplx unbiased = r.noisy_force ? w.h.h2[k] : w.h.h1[k];
      const cplx biased = r.noisy_force ? w.h.h1[k] : w.h.h2[k];
      const cplx biased_expected = r.noisy_force ? h / 2.0 : h / gamma2;
      // The unbiased estimator scatters as sqrt((1 - gamma^2) / (2 m gamma^2)) |H|.
      const double scatter = std::sqrt((1 - gamma2) / (2 * 2047 * 0.5 * gamma2)) * std::abs(h);
      EXPECT_NEAR(std::abs(unbiased - h), 0, 5 * scatter + 0.01 * std::abs(h)) << k;
      // (The ratio H1 / coherence scatters too widely to check where gamma^2 is small.)
      if (gamma2 > 0.2) {
        EXPECT_NEAR(std::abs(biased / biased_expected), 1, 0.1) << k;
      }
    }
    // Where the response is weak, so is the coherence: much below 1 near
    // N/2 with noise on the response, and H2 far too high there.
    if (!r.noisy_force) {
      EXPECT_LT(w.h.coherence[n / 2 - 4], 0.1);
      EXPECT_GT(w.h.coherence[4], 0.75);
      EXPECT_GT(std::abs(w.h.h2[n / 2 - 4]), 10 * std::abs(response_at({1, 1}, 0, n / 2 - 4, n)));
    }
  }
}

TEST(Estimates, RandomExcitationConvergesToTheFilter) {
  const std::size_t samples = 1 << 18, n = 512;
  const std::vector<double> b = {0.2, 0.5, 0.2};
  const double a1 = 0.7;
  const std::vector<double> x = noise(samples, 21);
  const std::vector<double> y = filtered(x, b, a1);
  const welch_result w = welch(x, y, {.length = n, .overlap_percent = 50}, {.kind = window_kind::hann},
                               detrend_kind::none, 1.0);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    const cplx h = response_at(b, a1, k, n);
    // Without noise the estimators agree; what is left is hann's leakage and
    // the input from before each segment's start.
    EXPECT_NEAR(std::abs(w.h.h1[k] / h - 1.0), 0, 3e-3) << k;
    EXPECT_NEAR(std::abs(w.h.hv[k] / w.h.h1[k] - 1.0), 0, 1e-3) << k;
    EXPECT_GT(w.h.coherence[k], 0.998) << k;
  }
}

TEST(Estimates, DegenerateChannelsGiveNaNNeverInf) {
  // Which estimates are NaN at lines k >= 1 (line 0 as noted).
  struct row {
    const char* name;
    std::vector<double> force, response;
    detrend_kind detrend;
    bool h1, h2, hv, coherence;
    bool line0_finite;  // line 0 all finite instead of following the row
  };
  const std::size_t n = 64;
  const std::vector<double> random = noise(n, 31), other = noise(n, 32), constant(n, 2.5), zero(n, 0.0);
  std::vector<double> tiny(n), huge(n);
  for (std::size_t i = 0; i < n; ++i) tiny[i] = 1e-160 * random[i], huge[i] = 1e152 * (random[i] + other[i]);
  const row rows[] = {
      {"constant force, mean removed", constant, random, detrend_kind::mean, true, true, true, true, false},
      {"constant force kept: only line 0 has a force", constant, random, detrend_kind::none, true, true, true, true,
       true},
      {"constant response: H1 is 0", random, constant, detrend_kind::mean, false, true, true, true, false},
      {"both channels zero", zero, zero, detrend_kind::none, true, true, true, true, false},
      // gff near 1e-320 and gxx near 1e304: the FRFs overflow, the coherence does not.
      {"channels of far apart scales", tiny, huge, detrend_kind::none, true, true, true, false, false},
  };
  auto check_part = [](double v, bool nan, const char* what, std::size_t k) {
    if (nan) EXPECT_TRUE(std::isnan(v) && !std::signbit(v)) << what << " at " << k << ": " << v;
    else EXPECT_TRUE(std::isfinite(v)) << what << " at " << k << ": " << v;
  };
  auto check = [&](cplx z, bool nan, const char* what, std::size_t k) {
    check_part(z.real(), nan, what, k);
    check_part(z.imag(), nan, what, k);
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const welch_result w = welch(r.force, r.response, {}, {}, r.detrend, 1.0);
    for (std::size_t k = 0; k <= n / 2; ++k) {
      const bool finite = k == 0 && r.line0_finite;
      check(w.h.h1[k], r.h1 && !finite, "H1", k);
      check(w.h.h2[k], r.h2 && !finite, "H2", k);
      check(w.h.hv[k], r.hv && !finite, "Hv", k);
      check_part(w.h.coherence[k], r.coherence && !finite, "coherence", k);
    }
  }
}

TEST(Estimates, HvIsTheEigenvectorOfTheLargerEigenvalue) {
  // (1, Hv) solves G v = lambda v, G = [[gff, conj gfx], [gfx, gxx]] (the
  // covariance of (F, X)), lambda its larger eigenvalue. Each row is checked
  // against the size of its own terms, so a form of Hv that cancels (nearly
  // uncorrelated lines, gff far from gxx) fails the row it makes small.
  struct row {
    double gff, gxx;
    cplx gfx;
  } rows[] = {{2, 1, {0.3, -0.4}}, {1, 2, {0.3, 0.4}}, {1, 1, {0, 0.5}}, {1e3, 1, {1e-9, 2e-9}}, {1, 1e3, {-1e-9, 0}}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.gff) + ", " + std::to_string(r.gxx));
    const averaged_spectra a{.sample_rate_hz = 1, .length = 1, .averages = 1, .frequency_hz = {0}, .gff = {r.gff},
                             .gxx = {r.gxx}, .gfx = {r.gfx}};
    const cplx hv = qv::frf::estimate(a).hv[0];
    const double lambda = (r.gff + r.gxx + std::hypot(r.gff - r.gxx, 2 * std::abs(r.gfx))) / 2;
    const cplx first = (r.gff - lambda) + std::conj(r.gfx) * hv;
    const cplx second = r.gfx + (r.gxx - lambda) * hv;
    EXPECT_LE(std::abs(first), 1e-12 * (r.gff + std::abs(r.gfx * hv) + lambda));
    EXPECT_LE(std::abs(second), 1e-12 * (std::abs(r.gfx) + std::abs((r.gxx + lambda) * hv)));
  }
}

// ---------------------------------------------------------------------------
// Sums, threads and wrong calls.

TEST(Sums, SplitOverThreadsTheSameBitsEveryRun) {
  const std::size_t n = 256;
  const std::vector<double> force = noise(64 * n, 41), response = filtered(noise(64 * n, 42), {1, 0.5}, 0.3);
  const segment_plan plan = qv::frf::plan_segments(force.size(), {.length = n, .overlap_percent = 50});
  const segment_windows windows = qv::frf::make_windows(n, 1000, {.kind = window_kind::hann});
  auto part = [&](std::size_t first, std::size_t last, spectral_sums& sums) {
    segment_transform transform(n);
    for (std::size_t i = first; i < last; ++i)
      transform.add(std::span(force).subspan(i * plan.step, n), std::span(response).subspan(i * plan.step, n),
                    windows, detrend_kind::mean, sums);
  };
  auto threaded = [&] {
    spectral_sums a(n), b(n);
    std::thread ta([&] { part(0, plan.count / 2, a); });
    std::thread tb([&] { part(plan.count / 2, plan.count, b); });
    ta.join();
    tb.join();
    a += b;
    return a;
  };
  const spectral_sums one = threaded(), two = threaded();
  spectral_sums serial(n);
  part(0, plan.count, serial);
  ASSERT_EQ(one.segments, plan.count);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    EXPECT_TRUE(same_bits(one.ff[k], two.ff[k]) && same_bits(one.xx[k], two.xx[k]) &&
                same_bits(one.fx[k].real(), two.fx[k].real()) && same_bits(one.fx[k].imag(), two.fx[k].imag()))
        << k;
    EXPECT_NEAR(one.ff[k], serial.ff[k], 1e-12 * serial.ff[k]) << k;
    EXPECT_NEAR(std::abs(one.fx[k] - serial.fx[k]), 0, 1e-12 * std::abs(serial.fx[k])) << k;
  }
}

TEST(Sums, WrongCallsAreRefused) {
  const segment_windows w8 = qv::frf::make_windows(8, 1, {}), w9 = qv::frf::make_windows(9, 1, {});
  const std::vector<double> v8(8, 1.0), v9(9, 1.0);
  const std::vector<std::function<void()>> calls = {
      [&] { segment_transform t(8); spectral_sums s(8); t.add(v9, v8, w8, detrend_kind::none, s); },
      [&] { segment_transform t(8); spectral_sums s(8); t.add(v8, v9, w8, detrend_kind::none, s); },
      [&] { segment_transform t(8); spectral_sums s(8); t.add(v8, v8, w9, detrend_kind::none, s); },
      [&] { segment_transform t(8); spectral_sums s(9); t.add(v8, v8, w8, detrend_kind::none, s); },
      [&] { spectral_sums s(8); s += spectral_sums(9); },
      [&] { qv::frf::average(spectral_sums(8), w8, 1); },  // no segments
      [&] {
        spectral_sums s(8);
        segment_transform(8).add(v8, v8, w8, detrend_kind::none, s);
        qv::frf::average(s, w9, 1);
      },
  };
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), std::invalid_argument) << "call " << i;
}

}  // namespace
