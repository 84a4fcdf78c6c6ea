#include "frf/real_fft.h"

#include <fftw3.h>

#include <cassert>
#include <mutex>
#include <new>
#include <vector>

namespace qv::frf {

namespace {
// FFTW's planner and plan destruction are not thread-safe; execution is.
std::mutex& planner_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

real_fft::real_fft(std::size_t n) : n_(n), plan_(nullptr) {
  assert(n >= 1);
  // Planned on scratch arrays; FFTW_UNALIGNED lets forward() take any arrays.
  std::vector<double> in(n);
  std::vector<std::complex<double>> out(n / 2 + 1);
  std::lock_guard lock(planner_mutex());
  plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), reinterpret_cast<fftw_complex*>(out.data()),
                               FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_PRESERVE_INPUT);
  if (!plan_) throw std::bad_alloc();
}

real_fft::~real_fft() {
  std::lock_guard lock(planner_mutex());
  fftw_destroy_plan(static_cast<fftw_plan>(plan_));
}

void real_fft::forward(std::span<const double> samples, std::span<std::complex<double>> spectrum) const {
  assert(samples.size() == n_ && spectrum.size() == bins());
  // The input is preserved (FFTW_PRESERVE_INPUT); FFTW's signature is not const.
  fftw_execute_dft_r2c(static_cast<fftw_plan>(plan_), const_cast<double*>(samples.data()),
                       reinterpret_cast<fftw_complex*>(spectrum.data()));
}

}  // namespace qv::frf
