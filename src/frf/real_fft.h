// The forward transform of real samples, planned once for a length and reused:
//
//   real_fft fft(n);                 // plans (serialised: the planner is shared)
//   fft.forward(samples, spectrum);  // n samples in, n / 2 + 1 bins out
//
// X[k] = sum_j x[j] exp(-2 pi i j k / n), unscaled, as numpy's rfft. Plans
// come from FFTW's estimate mode, so the same input gives the same bits on
// every run; forward() may run on several threads at once with one plan.
// The plan uses FFTW's SIMD code, which needs arrays aligned to 16 bytes, as
// a std::vector's are; other arrays (a span at an odd offset) are copied into
// aligned ones first, so they cost a copy but give the same bits.
#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace qv::frf {

class real_fft {
 public:
  explicit real_fft(std::size_t n);
  ~real_fft();
  real_fft(const real_fft&) = delete;
  real_fft& operator=(const real_fft&) = delete;

  std::size_t size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }

  // samples.size() == size(), spectrum.size() == bins(); samples unchanged.
  void forward(std::span<const double> samples, std::span<std::complex<double>> spectrum) const;

 private:
  std::size_t n_;
  void* plan_;  // fftw_plan, kept out of this header
};

}  // namespace qv::frf
