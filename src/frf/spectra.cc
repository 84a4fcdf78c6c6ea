// Segment plan, windows, detrending, per-segment transforms and sums, the
// one-sided averages and the FRF estimates made from them (see spectra.h).
#include "frf/spectra.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "common/number_text.h"
#include "frf/real_fft.h"

namespace qv::frf {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();  // positive on every target we build for

std::size_t bins_of(std::size_t length) { return length / 2 + 1; }

void require(bool condition, const char* what) {
  if (!condition) throw std::invalid_argument(what);
}

// The periodic base window value at sample k of n (scipy's get_window with fftbins).
double base_window(window_kind kind, std::size_t k, std::size_t n) {
  // The angle divides by n, not n - 1, which makes the window periodic: hann with n = 4 gives 0,
  // 0.5, 1, 0.5.
  const double x = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
  switch (kind) {
    case window_kind::rect:
      return 1;
    case window_kind::hann:
      return 0.5 - 0.5 * std::cos(x);
    case window_kind::flattop:
      return 0.21557895 - 0.41663158 * std::cos(x) + 0.277263158 * std::cos(2 * x) - 0.083578947 * std::cos(3 * x) +
             0.006947368 * std::cos(4 * x);
  }
  // Reached only by a value outside the three enumerators, which then gets the rect value.
  return 1;
}

// The force window at t seconds after the segment's start: a continuous
// function, so where a sample falls on a boundary both sides give the same value.
double force_window(double t, double seconds) {
  // The taper lasts a tenth of the window. With seconds = 0.01 the cosine runs from 1 at 0.01 s
  // down to 0 at 0.011 s.
  const double taper = seconds / 10;
  if (t <= seconds) return 1;
  if (t >= seconds + taper) return 0;
  return 0.5 + 0.5 * std::cos(std::numbers::pi * (t - seconds) / taper);
}

// sum a[k] * b[k] (b all 1 when empty) in four interleaved lanes added in a
// fixed order: the same bits every run, without one long chain of dependent adds.
double lane_sum(std::span<const double> a, std::span<const double> b = {}) {
  double lane[4] = {0, 0, 0, 0};
  // whole is n rounded down to a multiple of 4, and the leftover products go to lanes 0, 1, 2 in
  // turn. With n = 10, whole is 8, and products 8 and 9 go to lanes 0 and 1.
  const std::size_t n = a.size(), whole = n - n % 4;
  for (std::size_t k = 0; k < whole; k += 4)
    for (std::size_t j = 0; j < 4; ++j) lane[j] += b.empty() ? a[k + j] : a[k + j] * b[k + j];
  for (std::size_t k = whole; k < n; ++k) lane[k - whole] += b.empty() ? a[k] : a[k] * b[k];
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

std::complex<double> nan_pair() { return {kNaN, kNaN}; }

// A quotient with either part infinite or NaN becomes the same NaN pair as a zero denominator.
std::complex<double> finite_or_nan(std::complex<double> z) {
  return std::isfinite(z.real()) && std::isfinite(z.imag()) ? z : nan_pair();
}

}  // namespace

const char* window_name(window_kind kind) {
  switch (kind) {
    case window_kind::hann: return "hann";
    case window_kind::flattop: return "flattop";
    // rect falls through to the final return, which also answers any value outside the enum.
    case window_kind::rect: break;
  }
  return "rect";
}

const char* detrend_name(detrend_kind kind) {
  switch (kind) {
    case detrend_kind::mean: return "mean";
    case detrend_kind::linear: return "linear";
    case detrend_kind::none: break;
  }
  return "none";
}

segment_plan plan_segments(std::size_t record_samples, segment_request request) {
  // A length of 0 skips the overlap check. An empty record then gives a plan with length 0 and
  // count 0.
  if (request.length == 0) {
    // The whole record is one segment, whatever its length.
    return {.length = record_samples, .step = record_samples, .count = record_samples > 0 ? 1u : 0u, .unused = 0};
  }
  const double percent = request.overlap_percent;
  require(percent >= 0 && percent < 100, "the overlap must be at least 0 and below 100 percent");
  // std::round takes halves away from zero: 25 % of 10 samples is 2.5, which rounds to 3, so the
  // step is 7.
  const auto overlap = static_cast<std::size_t>(std::round(static_cast<double>(request.length) * percent / 100));
  // A percent below 100 can still round to the whole length: 99 % of 10 is 9.9, which rounds to
  // 10.
  require(overlap < request.length, "the overlap leaves no step between segments");
  segment_plan plan{.length = request.length, .step = request.length - overlap, .count = 0, .unused = record_samples};
  if (record_samples >= plan.length) {
    // With 10000 samples, length 4096 and step 2048: count = 5904 / 2048 + 1 = 3, and unused =
    // 10000 - (2 * 2048 + 4096) = 1808. A shorter record keeps count 0 and the unused count from
    // the initialiser.
    plan.count = (record_samples - plan.length) / plan.step + 1;
    plan.unused = record_samples - ((plan.count - 1) * plan.step + plan.length);
  }
  return plan;
}

segment_windows make_windows(std::size_t length, double sample_rate_hz, const window_options& options) {
  require(length >= 1, "a segment needs at least one sample");
  require(std::isfinite(sample_rate_hz) && sample_rate_hz > 0, "the sample rate must be positive");
  if (options.exp_final) {
    const double p = *options.exp_final;
    require(p > 0 && p <= 1, "the exponential window's final value must be above 0 and at most 1");
  }
  if (options.force_window_s) {
    const double s = *options.force_window_s;
    require(std::isfinite(s) && s > 0, "the force window must be a positive number of seconds");
  }

  segment_windows w{.force = std::vector<double>(length), .response = std::vector<double>(length)};
  const bool single = length == 1;  // as scipy: a one-sample window is 1, whatever its kind
  const double last = static_cast<double>(length - 1);
  for (std::size_t k = 0; k < length; ++k) {
    double response = single ? 1 : base_window(options.kind, k, length);
    // The factor is 1 at k = 0 and exactly P at k = N - 1. P = 0.01 over N = 5 multiplies by about
    // 0.316 per sample.
    if (options.exp_final && !single) response *= std::pow(*options.exp_final, static_cast<double>(k) / last);
    // The force window starts from the response value, so both channels share the base and the
    // exponential. Only the force channel then gets the hammer taper, evaluated at sample time k /
    // fs.
    double force = response;
    if (options.force_window_s) force *= force_window(static_cast<double>(k) / sample_rate_hz, *options.force_window_s);
    w.response[k] = response;
    w.force[k] = force;
  }
  // P = 1 (no decay) gives +0, not -0.
  if (options.exp_final && !single && *options.exp_final < 1)
    w.exp_decay_per_s = -std::log(*options.exp_final) * sample_rate_hz / last;
  return w;
}

void require_force_window_within(double force_window_s, double sample_rate_hz) {
  // A force window exactly one sample interval long passes.
  const double dt = 1 / sample_rate_hz;
  if (force_window_s < dt) {
    throw option_error("--force-window " + common::shortest(force_window_s) + " s is shorter than one sample (" +
                       common::shortest(dt) + " s at " + common::shortest(sample_rate_hz) +
                       " Hz): it would keep the force at 0 s alone");
  }
}

// ff, xx and fx each start as N / 2 + 1 zeroed lines, and segments starts at 0.
spectral_sums::spectral_sums(std::size_t length)
    : length(length), ff(bins_of(length)), xx(bins_of(length)), fx(bins_of(length)) {}

spectral_sums& spectral_sums::operator+=(const spectral_sums& other) {
  // Only the lengths are compared, since the constructor sizes all three vectors from the length.
  // The lines are added in index order, so the same sums added in the same order give the same
  // bits.
  require(other.length == length, "spectral sums of different lengths cannot be added");
  segments += other.segments;
  for (std::size_t k = 0; k < ff.size(); ++k) {
    ff[k] += other.ff[k];
    xx[k] += other.xx[k];
    fx[k] += other.fx[k];
  }
  return *this;
}

struct segment_transform::state {
  explicit state(std::size_t n)
      : fft(n), force(n), response(n), force_spectrum(fft.bins()), response_spectrum(fft.bins()), centred(n) {
    // Linear detrend as a fit of a + b (k - centre): the two unknowns decouple.
    const double centre = static_cast<double>(n - 1) / 2;
    // For n = 4 the centre is 1.5 and the offsets are -1.5, -0.5, 0.5, 1.5, with a squared sum of
    // 5. Because the offsets sum to zero, the intercept of the fit is just the mean.
    for (std::size_t k = 0; k < n; ++k) centred[k] = static_cast<double>(k) - centre;
    // For n = 1 the squared sum is 0, which the slope computation checks before dividing.
    centred_sq_sum = lane_sum(centred, centred);
  }
  real_fft fft;
  std::vector<double> force, response;
  std::vector<std::complex<double>> force_spectrum, response_spectrum;
  std::vector<double> centred;
  double centred_sq_sum = 0;

  // out = (x - trend) * window.
  void prepare(std::span<const double> x, std::span<const double> window, detrend_kind detrend,
               std::vector<double>& out) const {
    const std::size_t n = x.size();
    double mean = 0;
    double slope = 0;
    if (detrend != detrend_kind::none) mean = lane_sum(x) / static_cast<double>(n);
    // The slope is sum (k - c) x / sum (k - c)^2. For x = 0, 1, 2, 3 that is 5 / 5 = 1, and with
    // mean 1.5 every detrended value is 0.
    if (detrend == detrend_kind::linear && centred_sq_sum > 0) slope = lane_sum(centred, x) / centred_sq_sum;
    switch (detrend) {
      case detrend_kind::none:
        for (std::size_t k = 0; k < n; ++k) out[k] = x[k] * window[k];
        break;
      case detrend_kind::mean:
        for (std::size_t k = 0; k < n; ++k) out[k] = (x[k] - mean) * window[k];
        break;
      case detrend_kind::linear:
        for (std::size_t k = 0; k < n; ++k) out[k] = (x[k] - mean - slope * centred[k]) * window[k];
        break;
    }
  }
};

// The destructor is defaulted here, where state is a complete type, as unique_ptr needs to delete
// it.
segment_transform::segment_transform(std::size_t length) : state_(std::make_unique<state>(length)) {}

segment_transform::~segment_transform() = default;

void segment_transform::add(std::span<const double> force, std::span<const double> response,
                            const segment_windows& windows, detrend_kind detrend, spectral_sums& sums) {
  state& s = *state_;
  // n is the length given at construction, and every span and the sums must match it.
  const std::size_t n = s.fft.size();
  require(force.size() == n && response.size() == n, "a segment's length differs from the transform's");
  require(windows.force.size() == n && windows.response.size() == n, "the windows' length differs from the transform's");
  require(sums.length == n, "the sums' length differs from the transform's");

  // prepare overwrites the scratch vectors on every call. The force channel takes the force window
  // and the response channel the response window, under the same detrend.
  s.prepare(force, windows.force, detrend, s.force);
  s.prepare(response, windows.response, detrend, s.response);
  s.fft.forward_pair(s.force, s.response, s.force_spectrum, s.response_spectrum);
  for (std::size_t k = 0; k < s.force_spectrum.size(); ++k) {
    const double fr = s.force_spectrum[k].real(), fi = s.force_spectrum[k].imag();
    const double xr = s.response_spectrum[k].real(), xi = s.response_spectrum[k].imag();
    // This is conj(F) X in real arithmetic: (fr - i fi)(xr + i xi) = fr xr + fi xi + i (fr xi - fi
    // xr). Plain sums are kept here; average() divides by the count.
    sums.ff[k] += fr * fr + fi * fi;
    sums.xx[k] += xr * xr + xi * xi;
    sums.fx[k] += std::complex<double>(fr * xr + fi * xi, fr * xi - fi * xr);  // conj(F) X
  }
  ++sums.segments;
}

averaged_spectra average(const spectral_sums& sums, const segment_windows& windows, double sample_rate_hz) {
  require(sums.segments > 0, "no segments to average");
  // Only the response window enters the scaling, so the force window's length is not checked.
  require(windows.response.size() == sums.length, "the windows' length differs from the sums'");
  require(std::isfinite(sample_rate_hz) && sample_rate_hz > 0, "the sample rate must be positive");
  const std::size_t n = sums.length;
  const std::size_t bins = bins_of(n);
  // This is sum w^2 of the response window: 8 for a rect window with N = 8.
  const double window_power = lane_sum(windows.response, windows.response);
  const double m = static_cast<double>(sums.segments);

  averaged_spectra a{.sample_rate_hz = sample_rate_hz,
                     .length = n,
                     .averages = sums.segments,
                     .frequency_hz = std::vector<double>(bins),
                     .gff = std::vector<double>(bins),
                     .gxx = std::vector<double>(bins),
                     .gfx = std::vector<std::complex<double>>(bins)};
  for (std::size_t k = 0; k < bins; ++k) {
    // One-sided density: lines 0 and (even N) N/2 have no mirror image to fold in.
    const double c = (k == 0 || 2 * k == n ? 1.0 : 2.0) / (sample_rate_hz * window_power);
    // At 25600 Hz with N = 8192, the lines are 3.125 Hz apart.
    a.frequency_hz[k] = static_cast<double>(k) * sample_rate_hz / static_cast<double>(n);
    a.gff[k] = c * (sums.ff[k] / m);
    a.gxx[k] = c * (sums.xx[k] / m);
    a.gfx[k] = c * (sums.fx[k] / m);
  }
  return a;
}

estimates estimate(const averaged_spectra& spectra) {
  // gxx and gfx are read at gff's indices, so they need at least its length, as average() gives
  // them.
  const std::size_t bins = spectra.gff.size();
  estimates e{.h1 = std::vector<std::complex<double>>(bins),
              .h2 = std::vector<std::complex<double>>(bins),
              .hv = std::vector<std::complex<double>>(bins),
              .coherence = std::vector<double>(bins)};
  for (std::size_t k = 0; k < bins; ++k) {
    const double gff = spectra.gff[k], gxx = spectra.gxx[k];
    const std::complex<double> gfx = spectra.gfx[k];
    const double a = std::abs(gfx);  // |gfx| without overflow or underflow of its square

    // An exact 0 is caught before dividing; a tiny nonzero gff whose quotient overflows is caught
    // by finite_or_nan.
    e.h1[k] = gff == 0 ? nan_pair() : finite_or_nan(gfx / gff);
    // 1 / conj(gfx) = gfx / |gfx|^2, divided in two steps to keep |gfx|^2 in range.
    e.h2[k] = a == 0 ? nan_pair() : finite_or_nan((gxx / a) * (gfx / a));
    if (a == 0) {
      e.hv[k] = nan_pair();
    } else {
      // hypot forms the root without squares that could overflow. The two branches agree because
      // (gxx - gff + root)(gff - gxx + root) = root^2 - (gff - gxx)^2 = 4 |gfx|^2.
      const double root = std::hypot(gff - gxx, 2 * a);  // sqrt((gff - gxx)^2 + 4 |gfx|^2)
      // (gxx - gff + root) / (2 conj(gfx)), or where gff > gxx the same value
      // as 2 gfx / (gff - gxx + root), which does not cancel.
      e.hv[k] = finite_or_nan(gxx >= gff ? ((gxx - gff + root) / (2 * a)) * (gfx / a) : (2 / (gff - gxx + root)) * gfx);
    }
    // |gfx| / sqrt(gff gxx), squared: in range for channels of any scale.
    const double root_coherence = (gff == 0 || gxx == 0) ? kNaN : a / std::sqrt(gff) / std::sqrt(gxx);
    // With gff = 4, gxx = 9 and |gfx| = 3, the root is 3 / 2 / 3 = 0.5 and the coherence is 0.25.
    // A NaN root stays NaN.
    e.coherence[k] = std::isfinite(root_coherence) ? root_coherence * root_coherence : kNaN;
  }
  return e;
}

}  // namespace qv::frf
