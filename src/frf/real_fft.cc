// The real transform: FFTW's plan for lengths of small prime factors, and
// Bluestein's chirp convolution on FFTW's power-of-two transforms for lengths
// with a large one.
#include "frf/real_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace qv::frf {

namespace {
// FFTW's planner and plan destruction are not thread-safe; execution is.
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}

// Arrays from FFTW's allocator: aligned for its SIMD code on any platform.
struct fftw_deleter {
  void operator()(void* p) const { fftw_free(p); }
};
using real_array = std::unique_ptr<double[], fftw_deleter>;
using complex_array = std::unique_ptr<fftw_complex[], fftw_deleter>;
real_array make_real_array(std::size_t n) {
  real_array p(fftw_alloc_real(n));
  if (!p) throw std::bad_alloc();
  return p;
}
complex_array make_complex_array(std::size_t n) {
  complex_array p(fftw_alloc_complex(n));
  if (!p) throw std::bad_alloc();
  return p;
}

struct plan_deleter {
  void operator()(fftw_plan p) const {
    std::lock_guard lock(planner_mutex());
    fftw_destroy_plan(p);
  }
};
using unique_plan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, plan_deleter>;

int fftw_length(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw std::length_error("transform too long for FFTW");
  return static_cast<int>(n);
}

// 2^e with e chosen so that the root of the sum of squares of x times it
// (its spectrum's, over the root of n) is near 1; 0 for zeros. Exact, and
// undone exactly.
double power_of_two_scale(std::span<const double> x) {
  double largest = 0;
  for (double v : x) largest = std::max(largest, std::fabs(v));
  if (!(largest > 0) || !std::isfinite(largest)) return largest > 0 ? 1 : 0;
  int e = 0;
  std::frexp(largest, &e);
  const double to_one = std::ldexp(1.0, -std::clamp(e, -1000, 1000));  // and its inverse stay finite
  double squares = 0;
  for (double v : x) squares += (v * to_one) * (v * to_one);
  std::frexp(std::sqrt(squares), &e);
  return to_one * std::ldexp(1.0, -e);
}
}  // namespace

std::size_t largest_prime_factor(std::size_t n) {
  std::size_t largest = 1;
  for (std::size_t p = 2; p * p <= n; ++p) {
    while (n % p == 0) {
      largest = p;
      n /= p;
    }
  }
  return n > 1 ? n : largest;
}

// The complex transform of n points as a circular convolution of m >= 2n - 1
// points (m a power of two): with w[j] = exp(-i pi j^2 / n),
//   Z[k] = w[k] sum_j (z[j] w[j]) conj(w[k - j]),
// since jk = (j^2 + k^2 - (k - j)^2) / 2. The transform of the chirp
// conj(w), scaled by 1 / m, is computed once; it is even (the chirp is), so
// half of it is kept.
struct real_fft::chirp_convolution {
  std::size_t n, m;
  std::vector<std::complex<double>> chirp;  // w[j], j < n
  std::vector<std::complex<double>> chirp_spectrum;  // FFT_m(conj(w) placed circularly)[k] / m, k <= m / 2
  unique_plan forward, backward;  // in place on m points
  mutable std::mutex spare_mutex;
  mutable complex_array spare;  // the work array of one call at a time; others make their own

  // out = (re + i im) w, written out: std::complex's product checks for NaN on every call.
  static void multiply(double re, double im, std::complex<double> w, fftw_complex& out) {
    out[0] = re * w.real() - im * w.imag();
    out[1] = re * w.imag() + im * w.real();
  }

  explicit chirp_convolution(std::size_t length)
      : n(length), m(std::bit_ceil(2 * length - 1)), chirp(length), chirp_spectrum(m / 2 + 1) {
    const int points = fftw_length(m);
    // j^2 mod 2n in integers, so that the angle is exact before sin and cos.
    const std::uint64_t period = 2 * static_cast<std::uint64_t>(n);
    for (std::size_t j = 0; j < n; ++j) {
      const std::uint64_t r = static_cast<std::uint64_t>(j) * j % period;
      const double angle = std::numbers::pi * static_cast<double>(r) / static_cast<double>(n);
      chirp[j] = {std::cos(angle), -std::sin(angle)};
    }
    complex_array work = make_complex_array(m);
    {
      std::lock_guard lock(planner_mutex());
      forward.reset(fftw_plan_dft_1d(points, work.get(), work.get(), FFTW_FORWARD, FFTW_ESTIMATE));
      backward.reset(fftw_plan_dft_1d(points, work.get(), work.get(), FFTW_BACKWARD, FFTW_ESTIMATE));
    }
    if (!forward || !backward) throw std::bad_alloc();
    fftw_complex* b = work.get();
    std::fill(b[n], b[m - n + 1], 0.0);
    const double scale = 1 / static_cast<double>(m);
    for (std::size_t j = 0; j < n; ++j) {
      const std::complex<double> v = std::conj(chirp[j]) * scale;
      b[j][0] = v.real();
      b[j][1] = v.imag();
      if (j != 0) {
        b[m - j][0] = v.real();
        b[m - j][1] = v.imag();
      }
    }
    fftw_execute_dft(forward.get(), b, b);
    for (std::size_t k = 0; k <= m / 2; ++k) chirp_spectrum[k] = {b[k][0], b[k][1]};
    spare = std::move(work);
  }

  // Transforms z[j] = re[j] re_scale + i im[j] im_scale (im empty: zero), then
  // calls use(a), where Z[k] = a[k] w[k] for k < n (see at()).
  template <class Use>
  void transform(std::span<const double> re, double re_scale, std::span<const double> im, double im_scale,
                 Use&& use) const {
    complex_array own;
    fftw_complex* a = nullptr;
    std::unique_lock lock(spare_mutex, std::try_to_lock);
    if (lock.owns_lock()) {
      a = spare.get();
    } else {
      own = make_complex_array(m);
      a = own.get();
    }
    if (im.empty()) {
      for (std::size_t j = 0; j < n; ++j) {
        const double x = re[j] * re_scale;
        a[j][0] = x * chirp[j].real();
        a[j][1] = x * chirp[j].imag();
      }
    } else {
      for (std::size_t j = 0; j < n; ++j) multiply(re[j] * re_scale, im[j] * im_scale, chirp[j], a[j]);
    }
    std::fill(a[n], a[0] + 2 * m, 0.0);
    fftw_execute_dft(forward.get(), a, a);
    for (std::size_t k = 0; k <= m / 2; ++k) multiply(a[k][0], a[k][1], chirp_spectrum[k], a[k]);
    for (std::size_t k = m / 2 + 1; k < m; ++k) multiply(a[k][0], a[k][1], chirp_spectrum[m - k], a[k]);
    fftw_execute_dft(backward.get(), a, a);
    use(static_cast<const fftw_complex*>(a));
  }

  // Z[k] from the array transform() hands over.
  std::complex<double> at(const fftw_complex* a, std::size_t k) const {
    fftw_complex v;
    multiply(a[k][0], a[k][1], chirp[k], v);
    return {v[0], v[1]};
  }
};

real_fft::real_fft(std::size_t n, fft_method method) : n_(n) {
  assert(n >= 1);
  const bool bluestein = method == fft_method::bluestein ||
                         (method == fft_method::automatic && largest_prime_factor(n) > kLargestDirectPrime);
  if (bluestein) {
    bluestein_ = std::make_unique<chirp_convolution>(n);
    return;
  }
  // Planned on aligned scratch arrays, so the plan may use SIMD.
  const int length = fftw_length(n);
  const auto in = make_real_array(n);
  const auto out = make_complex_array(n / 2 + 1);
  std::lock_guard lock(planner_mutex());
  plan_ = fftw_plan_dft_r2c_1d(length, in.get(), out.get(), FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
  if (!plan_) throw std::bad_alloc();
}

real_fft::~real_fft() {
  if (plan_ == nullptr) return;
  std::lock_guard lock(planner_mutex());
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
}

void real_fft::forward(std::span<const double> samples, std::span<std::complex<double>> spectrum) const {
  assert(samples.size() == n_ && spectrum.size() == bins());
  if (bluestein_) {
    bluestein_->transform(samples, 1, {}, 1, [&](const fftw_complex* a) {
      for (std::size_t k = 0; k < spectrum.size(); ++k) spectrum[k] = bluestein_->at(a, k);
    });
    return;
  }
  const auto plan = static_cast<fftw_plan>(plan_);
  // The input is preserved (FFTW_PRESERVE_INPUT); FFTW's signature is not const.
  auto* in = const_cast<double*>(samples.data());
  auto* out = reinterpret_cast<fftw_complex*>(spectrum.data());
  if (fftw_alignment_of(in) == 0 && fftw_alignment_of(reinterpret_cast<double*>(out)) == 0) {
    fftw_execute_dft_r2c(plan, in, out);
    return;
  }
  // The plan's arrays must be aligned as the planner's were (FFTW's rule for
  // executing a plan on new arrays).
  const auto aligned_in = make_real_array(n_);
  const auto aligned_out = make_complex_array(bins());
  std::copy(samples.begin(), samples.end(), aligned_in.get());
  fftw_execute_dft_r2c(plan, aligned_in.get(), aligned_out.get());
  for (std::size_t k = 0; k < bins(); ++k) spectrum[k] = {aligned_out[k][0], aligned_out[k][1]};
}

void real_fft::forward_pair(std::span<const double> a, std::span<const double> b,
                            std::span<std::complex<double>> a_spectrum,
                            std::span<std::complex<double>> b_spectrum) const {
  assert(a.size() == n_ && b.size() == n_ && a_spectrum.size() == bins() && b_spectrum.size() == bins());
  if (!bluestein_) {
    forward(a, a_spectrum);
    forward(b, b_spectrum);
    return;
  }
  // Z = A + iB of z = a sa + i b sb; A[k] = (Z[k] + conj(Z[n-k])) / 2 / sa and
  // B[k] = (Z[k] - conj(Z[n-k])) / 2i / sb. The scales bring both spectra to
  // one size (in the sum of squares), so that neither is lost in the rounding
  // of the other.
  const double sa = power_of_two_scale(a), sb = power_of_two_scale(b);
  if (sa == 0 || sb == 0) {  // a record of zeros: a spectrum of zeros, not the rounding of the other
    forward(a, a_spectrum);
    forward(b, b_spectrum);
    return;
  }
  const double ua = 0.5 / sa, ub = 0.5 / sb;
  bluestein_->transform(a, sa, b, sb, [&](const fftw_complex* z) {
    for (std::size_t k = 0; k < bins(); ++k) {
      const std::complex<double> p = bluestein_->at(z, k), q = std::conj(bluestein_->at(z, k == 0 ? 0 : n_ - k));
      const std::complex<double> sum = p + q, difference = p - q;
      a_spectrum[k] = sum * ua;
      b_spectrum[k] = std::complex<double>(difference.imag(), -difference.real()) * ub;
    }
  });
}

}  // namespace qv::frf
