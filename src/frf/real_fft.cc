#include "frf/real_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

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
std::unique_ptr<double[], fftw_deleter> real_array(std::size_t n) {
  std::unique_ptr<double[], fftw_deleter> p(fftw_alloc_real(n));
  if (!p) throw std::bad_alloc();
  return p;
}
std::unique_ptr<fftw_complex[], fftw_deleter> complex_array(std::size_t n) {
  std::unique_ptr<fftw_complex[], fftw_deleter> p(fftw_alloc_complex(n));
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

real_fft::real_fft(std::size_t n) : n_(n), plan_(nullptr) {
  assert(n >= 1);
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw std::length_error("transform too long for FFTW");
  // Planned on aligned scratch arrays, so the plan may use SIMD.
  const auto in = real_array(n);
  const auto out = complex_array(n / 2 + 1);
  std::lock_guard lock(planner_mutex());
  plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
  if (!plan_) throw std::bad_alloc();
}

real_fft::~real_fft() {
  std::lock_guard lock(planner_mutex());
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
}

void real_fft::forward(std::span<const double> samples, std::span<std::complex<double>> spectrum) const {
  assert(samples.size() == n_ && spectrum.size() == bins());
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
  const auto aligned_in = real_array(n_);
  const auto aligned_out = complex_array(bins());
  std::copy(samples.begin(), samples.end(), aligned_in.get());
  fftw_execute_dft_r2c(plan, aligned_in.get(), aligned_out.get());
  for (std::size_t k = 0; k < bins(); ++k) spectrum[k] = {aligned_out[k][0], aligned_out[k][1]};
}

}  // namespace qv::frf
