// Tests of the planned real transform: its sign and scale against a transform
// summed out here, and the same bits from arrays of any alignment; Bluestein's
// path for lengths with a large prime factor against the same sums, known
// signals and FFTW's own plan, alone, in pairs of very different sizes and on
// several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "frf/real_fft.h"

namespace {

using cplx = std::complex<double>;
using qv::frf::fft_method;
using qv::frf::real_fft;

// X[k] = sum x[j] exp(-2 pi i j k / n), k < n / 2 + 1, the angle reduced in integers.
std::vector<cplx> summed_transform(const std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<cplx> turns(n), out(n / 2 + 1);
  for (std::size_t r = 0; r < n; ++r) turns[r] = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(r) / n);
  for (std::size_t k = 0; k < out.size(); ++k) {
    for (std::size_t j = 0; j < n; ++j) out[k] += x[j] * turns[(j * k) % n];
  }
  return out;
}

// The largest difference between two spectra, relative to the largest bin of the second.
double relative_difference(const std::vector<cplx>& got, const std::vector<cplx>& want) {
  double largest = 0, difference = 0;
  for (std::size_t k = 0; k < want.size(); ++k) {
    largest = std::max(largest, std::abs(want[k]));
    difference = std::max(difference, std::abs(got[k] - want[k]));
  }
  return difference / largest;
}

std::vector<double> broadband(std::size_t n, unsigned seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> noise;
  std::vector<double> x(n);
  for (double& v : x) v = noise(random);
  return x;
}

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

namespace {

TEST(RealFft, LargestPrimeFactors) {
  const std::pair<std::size_t, std::size_t> cases[] = {{1, 1},     {2, 2},         {4096, 2},      {4097, 241},
                                                       {4099, 4099}, {25600, 5},    {8191 * 8, 8191}, {4194301, 4194301},
                                                       {4194304, 2}, {4194302, 337}};
  for (const auto& [n, p] : cases) EXPECT_EQ(qv::frf::largest_prime_factor(n), p) << n;
}

// Bluestein's path on every kind of length (odd, even, prime, a power of
// two) against the sums, within 1e-13 of the largest bin; chosen by itself
// only above the largest prime FFTW's plan takes.
TEST(RealFft, BluesteinEqualsTheTransformSummedOut) {
  for (std::size_t n : {1u, 2u, 3u, 5u, 8u, 97u, 1000u, 1024u, 4099u, 8194u}) {
    SCOPED_TRACE(n);
    const std::vector<double> x = broadband(n, static_cast<unsigned>(n));
    const real_fft bluestein(n, fft_method::bluestein);
    EXPECT_TRUE(bluestein.uses_bluestein());
    EXPECT_EQ(real_fft(n).uses_bluestein(), qv::frf::largest_prime_factor(n) > real_fft::kLargestDirectPrime);
    std::vector<cplx> got(bluestein.bins());
    bluestein.forward(x, got);
    EXPECT_LT(relative_difference(got, summed_transform(x)), 1e-13);
  }
}

// A long prime length: a tone on a line gives n / 2 there and nothing
// elsewhere, a delayed impulse a unit phasor on every line.
TEST(RealFft, BluesteinGivesKnownSpectraAtALongPrimeLength) {
  const std::size_t n = 1048573;  // prime
  const real_fft fft(n);
  ASSERT_TRUE(fft.uses_bluestein());
  const std::size_t line = 12345, delay = 777;
  std::vector<double> tone(n), impulse(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) tone[j] = std::cos(2 * std::numbers::pi * static_cast<double>((j * line) % n) / n);
  impulse[delay] = 1;
  std::vector<cplx> tone_spectrum(fft.bins()), impulse_spectrum(fft.bins());
  fft.forward_pair(tone, impulse, tone_spectrum, impulse_spectrum);
  double tone_error = 0, impulse_error = 0;
  for (std::size_t k = 0; k < fft.bins(); ++k) {
    tone_error = std::max(tone_error, std::abs(tone_spectrum[k] - cplx(k == line ? n / 2.0 : 0.0, 0)));
    const cplx phasor = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>((k * delay) % n) / n);
    impulse_error = std::max(impulse_error, std::abs(impulse_spectrum[k] - phasor));
  }
  EXPECT_LT(tone_error / (n / 2.0), 1e-12);
  EXPECT_LT(impulse_error, 1e-12);
}

// Two records transformed together, one a million times the other, each as
// FFTW's plan transforms it alone (a length of small factors, so that the
// plan is exact to the last bits of a double and the comparison shows the
// pair's own error). Records of zeros stay zeros.
TEST(RealFft, BluesteinPairsKeepEachRecordsPrecision) {
  const std::size_t n = 6000;
  const real_fft bluestein(n, fft_method::bluestein), plan(n, fft_method::direct);
  std::vector<double> force = broadband(n, 1), response = broadband(n, 2);
  for (double& v : force) v *= 1e6;
  for (double& v : response) v *= 1e-6;
  std::vector<cplx> f(plan.bins()), x(plan.bins()), f_want(plan.bins()), x_want(plan.bins());
  bluestein.forward_pair(force, response, f, x);
  plan.forward(force, f_want);
  plan.forward(response, x_want);
  EXPECT_LT(relative_difference(f, f_want), 1e-13);
  EXPECT_LT(relative_difference(x, x_want), 1e-13);

  const std::vector<double> zeros(n, 0.0);
  bluestein.forward_pair(zeros, response, f, x);
  EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](cplx v) { return v == cplx(0, 0); }));
  EXPECT_LT(relative_difference(x, x_want), 1e-13);
}

// One plan used from several threads at once: every call gives the bits of a
// call made alone (one uses the kept work array, the others their own).
TEST(RealFft, BluesteinFromSeveralThreadsGivesTheSameBits) {
  const std::size_t n = 40009;  // prime
  const real_fft fft(n);
  ASSERT_TRUE(fft.uses_bluestein());
  const std::vector<double> x = broadband(n, 3), y = broadband(n, 4);
  std::vector<cplx> alone_x(fft.bins()), alone_y(fft.bins());
  fft.forward_pair(x, y, alone_x, alone_y);
  std::vector<std::vector<cplx>> got(4, std::vector<cplx>(fft.bins()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      std::vector<cplx> other(fft.bins());
      for (int round = 0; round < 5; ++round) fft.forward_pair(x, y, got[t], other);
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::vector<cplx>& g : got) EXPECT_EQ(std::memcmp(g.data(), alone_x.data(), g.size() * sizeof(cplx)), 0);
}

}  // namespace
