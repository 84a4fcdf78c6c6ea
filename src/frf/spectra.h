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
// are computed from the averages, never averaged themselves.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qv::frf {

// Welch segments of one record: segment i starts at i * step.
struct segment_plan {
  std::size_t length = 0;  // samples per segment (N of the transform)
  std::size_t step = 0;    // length - round(length * overlap / 100)
  std::size_t count = 0;   // whole segments in the record (0: the record is too short)
  std::size_t unused = 0;  // samples after the last whole segment
};

struct segment_request {
  std::size_t length = 0;         // 0: the whole record is one segment
  double overlap_percent = 50;    // 0 <= overlap < 100, used only with a length
};

segment_plan plan_segments(std::size_t record_samples, segment_request request);

enum class window_kind { rect, hann, flattop };
enum class detrend_kind { none, mean, linear };

struct window_options {
  window_kind kind = window_kind::rect;
  std::optional<double> exp_final = std::nullopt;        // --exp-window P, 0 < P <= 1
  std::optional<double> force_window_s = std::nullopt;   // --force-window SECONDS
};

// The windows of the two channels, one value per segment sample.
struct segment_windows {
  std::vector<double> force;
  std::vector<double> response;
  double exp_decay_per_s = 0;  // alpha = -ln(P) * fs / (N - 1); 0 without --exp-window
};

segment_windows make_windows(std::size_t length, double sample_rate_hz, const window_options& options);

// Running sums over segments: sum |F|^2, sum |X|^2, sum conj(F) X per line.
struct spectral_sums {
  explicit spectral_sums(std::size_t length);
  std::size_t length;  // N
  std::size_t segments = 0;
  std::vector<double> ff, xx;
  std::vector<std::complex<double>> fx;
  spectral_sums& operator+=(const spectral_sums& other);  // same length
};

// Detrends, windows and transforms one segment pair and adds it to sums.
// Holds its FFTW plan and scratch: one per thread.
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

// One-sided densities, as scipy's csd/welch with scaling='density'.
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
// weight), coherence = |gfx|^2 / (gff gxx); NaN (positive, quiet) where a
// denominator is 0.
struct estimates {
  std::vector<std::complex<double>> h1, h2, hv;
  std::vector<double> coherence;
};

estimates estimate(const averaged_spectra& spectra);

}  // namespace qv::frf
