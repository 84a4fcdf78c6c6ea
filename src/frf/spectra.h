// Averaged auto and cross spectra of force/response segments and the FRF
// estimates made from them.
//
//   segment_plan plan = plan_segments(record_samples, {.length = 8192, .overlap_percent = 50});
//   segment_windows windows = make_windows(plan.length, sample_rate, options);
//   segment_transform transform(plan.length);          // one FFTW plan, reused
//   spectral_sums sums(plan.length);
//   for each segment: transform.add(force_segment, response_segment, windows, detrend, sums);
//   averaged_spectra averaged = average(sums, windows, sample_rate);
//   estimates h = estimate(averaged);
//
// The averages are linear over every segment of every record; the estimators
// are computed from the averages, never averaged themselves. Threads: one
// segment_transform and one spectral_sums per thread, the sums then added with
// += in a fixed order, so the result does not depend on timing. A call with
// arguments that do not fit together (lengths, an overlap of 100 %, a window
// value out of range, no segments to average) throws std::invalid_argument.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace qv::frf {

// Welch segments of one record: segment i starts at i * step.
struct segment_plan {
  std::size_t length = 0;  // samples per segment (N of the transform)
  std::size_t step = 0;    // length - round(length * overlap / 100), halves away from 0
  std::size_t count = 0;   // whole segments in the record (0: the record is too short)
  std::size_t unused = 0;  // samples after the last whole segment (all of them when count is 0)
};

struct segment_request {
  std::size_t length = 0;         // 0: the whole record is one segment
  double overlap_percent = 50;    // 0 <= overlap < 100, used only with a length
};

// Throws when the overlap is outside [0, 100) or rounds to the whole length
// (no step between segments, e.g. 99 % of 10 samples).
segment_plan plan_segments(std::size_t record_samples, segment_request request);

enum class window_kind { rect, hann, flattop };
enum class detrend_kind { none, mean, linear };

// Their names, as the command line takes them and frf.info records them:
// "rect", "hann", "flattop"; "none", "mean", "linear".
const char* window_name(window_kind kind);
const char* detrend_name(detrend_kind kind);

struct window_options {
  window_kind kind = window_kind::rect;
  std::optional<double> exp_final = std::nullopt;        // --exp-window P, 0 < P <= 1
  std::optional<double> force_window_s = std::nullopt;   // --force-window SECONDS
};

// The windows of the two channels, one value per segment sample k = 0 .. N-1:
//   response[k] = base[k] * exp[k]
//   force[k]    = base[k] * exp[k] * hammer(k / fs)
// base: the kind, periodic (rect 1; hann 0.5 - 0.5 cos(2 pi k / N); flattop the
// five-term cosine sum), the same on both channels. exp[k] = P^(k / (N - 1))
// with --exp-window P, else 1. hammer(t), with --force-window S: 1 for t <= S,
// 0.5 + 0.5 cos(pi (t - S) / (S / 10)) for S < t < S + S / 10, 0 after; a
// continuous function of the sample's time, so no rounding of S to samples
// (at 25,600 Hz, S = 0.01: samples 0 .. 256 are 1, 257 .. 281 taper, 282 on 0).
// Neither channel is renormalised. A one-sample segment's windows are 1.
struct segment_windows {
  std::vector<double> force;
  std::vector<double> response;
  double exp_decay_per_s = 0;  // alpha = -ln(P) * fs / (N - 1); +0 without --exp-window or with P = 1
};

// Throws unless length >= 1, fs > 0, 0 < P <= 1 and S > 0 (finite).
segment_windows make_windows(std::size_t length, double sample_rate_hz, const window_options& options);

// A request that the data make impossible, such as a force window shorter
// than one sample of the files' rate: the caller's usage error.
class option_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A force window keeps at least the first sample interval: one shorter than
// 1 / rate throws option_error naming both.
void require_force_window_within(double force_window_s, double sample_rate_hz);

// Running sums over segments: sum |F|^2, sum |X|^2, sum conj(F) X per line
// k = 0 .. N / 2 (N / 2 + 1 values each).
struct spectral_sums {
  explicit spectral_sums(std::size_t length);
  std::size_t length;  // N
  std::size_t segments = 0;
  std::vector<double> ff, xx;
  std::vector<std::complex<double>> fx;
  spectral_sums& operator+=(const spectral_sums& other);  // same length
};

// Detrends (none; mean; linear: the least-squares line, as scipy's detrend
// type 'linear'), windows and transforms one segment pair and adds it to sums.
// Holds its FFTW plan and scratch: one per thread. Every length is N.
class segment_transform {
 public:
  explicit segment_transform(std::size_t length);
  ~segment_transform();
  segment_transform(const segment_transform&) = delete;
  segment_transform& operator=(const segment_transform&) = delete;

  void add(std::span<const double> force, std::span<const double> response, const segment_windows& windows,
           detrend_kind detrend, spectral_sums& sums);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// One-sided densities, as scipy's csd/welch with scaling='density':
// g = c * sum / m with c = 2 / (fs sum w^2), and 1 / (fs sum w^2) at k = 0 and,
// for even N, k = N / 2; w the response window (the same c for all three).
struct averaged_spectra {
  double sample_rate_hz = 0;
  std::size_t length = 0;    // N
  std::size_t averages = 0;  // segments averaged
  std::vector<double> frequency_hz;  // k * fs / N, k = 0 .. N / 2
  std::vector<double> gff, gxx;
  std::vector<std::complex<double>> gfx;
};

averaged_spectra average(const spectral_sums& sums, const segment_windows& windows, double sample_rate_hz);

// H1 = gfx / gff, H2 = gxx / conj(gfx), Hv (total least squares, equal noise
// weight) = (gxx - gff + sqrt((gff - gxx)^2 + 4 |gfx|^2)) / (2 conj(gfx)),
// coherence = |gfx|^2 / (gff gxx). A positive quiet NaN, in both parts of an
// estimate, where its denominator is exactly 0 (gff for H1; gfx for H2 and Hv;
// gff or gxx for the coherence) or where the quotient is not finite (a
// denominator so small that it overflows): never inf or -nan.
struct estimates {
  std::vector<std::complex<double>> h1, h2, hv;
  std::vector<double> coherence;
};

estimates estimate(const averaged_spectra& spectra);

}  // namespace qv::frf
