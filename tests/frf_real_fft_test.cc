// Tests of the planned real transform: its sign and scale against a transform
// summed out here, and the same bits from arrays of any alignment.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

#include "frf/real_fft.h"

namespace {

using cplx = std::complex<double>;

TEST(RealFft, EqualsTheTransformSummedOut) {
  for (std::size_t n : {1u, 2u, 7u, 8u, 97u, 1024u, 1000u}) {
    SCOPED_TRACE(n);
    std::vector<double> x(n);
    for (std::size_t j = 0; j < n; ++j) x[j] = std::sin(0.7 * j) + 0.25 * std::cos(2.9 * j + 1) + 0.1;
    qv::frf::real_fft fft(n);
    ASSERT_EQ(fft.bins(), n / 2 + 1);
    std::vector<cplx> got(fft.bins());
    fft.forward(x, got);
    double scale = 0;
    for (double v : x) scale += std::abs(v);
    for (std::size_t k = 0; k < fft.bins(); ++k) {
      cplx want = 0;  // X[k] = sum x[j] exp(-2 pi i j k / n)
      for (std::size_t j = 0; j < n; ++j) want += x[j] * std::polar(1.0, -2 * std::numbers::pi * ((j * k) % n) / n);
      EXPECT_NEAR(std::abs(got[k] - want), 0, 1e-13 * scale) << k;
    }
  }
}

TEST(RealFft, AnyAlignmentGivesTheSameBits) {
  const std::size_t n = 4096;
  std::vector<double> storage(n + 1);
  for (std::size_t j = 0; j <= n; ++j) storage[j] = std::sin(0.013 * j * j);
  const std::vector<double> aligned(storage.begin() + 1, storage.end());
  qv::frf::real_fft fft(n);
  std::vector<cplx> a(fft.bins()), b(fft.bins());
  fft.forward(aligned, a);
  // A span one double into a vector, as a segment at an odd offset: copied first.
  fft.forward(std::span(storage).subspan(1), b);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(cplx)), 0);
}

}  // namespace
