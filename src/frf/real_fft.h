// The forward transform of real samples, planned once for a length and reused:
//
//   real_fft fft(n);                 // plans (serialised: the planner is shared)
//   fft.forward(samples, spectrum);  // n samples in, n / 2 + 1 bins out
//   fft.forward_pair(force, response, force_spectrum, response_spectrum);
//
// X[k] = sum_j x[j] exp(-2 pi i j k / n), unscaled, as numpy's rfft. Plans
// come from FFTW's estimate mode, so the same input gives the same bits on
// every run; forward() may run on several threads at once with one plan.
// The plan uses FFTW's SIMD code, which needs arrays aligned to 16 bytes, as
// a std::vector's are; other arrays (a span at an odd offset) are copied into
// aligned ones first, so they cost a copy but give the same bits.
//
// A length with a large prime factor (above kLargestDirectPrime) is
// transformed by Bluestein's method instead: the transform as a convolution
// with a chirp, done with FFTW's power-of-two transforms of at least 2n - 1
// points, at a few times the cost of a power-of-two length where FFTW's own
// plan for such a length costs tens of times more. Its results agree with a
// direct transform to about 1e-15 of the largest bin, not to the bit; every
// other length gives FFTW's bits. forward_pair() transforms two records of
// one length together: through FFTW it is two forward() calls; through
// Bluestein one complex transform carries both (the response as the
// imaginary part, each record scaled by a power of two to a common size).
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace qv::frf {

enum class fft_method {
  automatic,  // Bluestein's method above kLargestDirectPrime, else FFTW's plan
  direct,     // FFTW's plan for the length, whatever its factors
  bluestein,  // Bluestein's method (tests use it on short lengths)
};

class real_fft {
 public:
  // Lengths whose largest prime factor is at most this go to FFTW's own plan.
  static constexpr std::size_t kLargestDirectPrime = 4096;

  explicit real_fft(std::size_t n, fft_method method = fft_method::automatic);
  ~real_fft();
  real_fft(const real_fft&) = delete;
  real_fft& operator=(const real_fft&) = delete;

  std::size_t size() const { return n_; }
  std::size_t bins() const { return n_ / 2 + 1; }
  bool uses_bluestein() const { return bluestein_ != nullptr; }

  // samples.size() == size(), spectrum.size() == bins(); samples unchanged.
  void forward(std::span<const double> samples, std::span<std::complex<double>> spectrum) const;

  // Both records size() long, both spectra bins() long.
  void forward_pair(std::span<const double> a, std::span<const double> b, std::span<std::complex<double>> a_spectrum,
                    std::span<std::complex<double>> b_spectrum) const;

 private:
  struct chirp_convolution;

  std::size_t n_;
  void* plan_ = nullptr;  // fftw_plan, kept out of this header
  std::unique_ptr<chirp_convolution> bluestein_;
};

// The largest prime factor of n (1 for n <= 1).
std::size_t largest_prime_factor(std::size_t n);

}  // namespace qv::frf
