// Several references: a 2 x 2 system driven by two uncorrelated noises gives
// back its FRF matrix within the noise; correlated forces give NaN and a
// band; one force gives H1.
#include "frf/references.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "frf_test_support.h"

namespace qv::frf {
namespace {

constexpr double kFs = 1024;

// y[n] = sum b[j] x[n - j] and its exact FRF.
std::vector<double> fir(const std::vector<double>& x, const std::vector<double>& b) {
  return frf_test::filtered(x, b, 0);
}
// Evaluates the filter's transfer function at f Hz as sum b[j] exp(-2 pi i f j / kFs); for b = {1,
// 0.5} it gives 1.5 at 0 Hz and 0.5 at kFs / 2.
std::complex<double> fir_response(const std::vector<double>& b, double f) {
  std::complex<double> h;
  for (std::size_t j = 0; j < b.size(); ++j) h += b[j] * std::polar(1.0, -2 * std::numbers::pi * f * double(j) / kFs);
  return h;
}

struct welch {
  segment_plan plan;
  segment_windows windows;
};
// Hann-windowed segments of the given length with 50 % overlap over a record of n samples.
welch hann_segments(std::size_t n, std::size_t length) {
  return {plan_segments(n, {.length = length, .overlap_percent = 50}),
          make_windows(length, kFs, {.kind = window_kind::hann})};
}

TEST(References, TwoByTwoSystemOfUncorrelatedNoisesIsRecovered) {
  const std::size_t n = std::size_t(1) << 16, length = 256;
  const std::vector<double> f1 = frf_test::noise(n, 1), f2 = frf_test::noise(n, 2);
  // b[2 * r + i] is the path from force i to response r: b[0] and b[1] feed response 1, b[2] and
  // b[3] response 2.
  const std::vector<std::vector<double>> b = {{1.0, 0.5, -0.25}, {0.3, -0.2}, {-0.4, 0.0, 0.6}, {0.8, 0.1, 0.1}};
  // Each response starts with force 1's path; force 2's path and a small independent noise are
  // added in the loop below.
  std::vector<double> x1 = fir(f1, b[0]), x2 = fir(f1, b[2]);
  const std::vector<double> from2_to1 = fir(f2, b[1]), from2_to2 = fir(f2, b[3]);
  const std::vector<double> noise1 = frf_test::noise(n, 5), noise2 = frf_test::noise(n, 6);
  for (std::size_t i = 0; i < n; ++i) {
    // The 0.01 noise is uncorrelated with both forces, so the coherence stays a little under 1,
    // which the 0.99 bound allows.
    x1[i] += from2_to1[i] + 0.01 * noise1[i];
    x2[i] += from2_to2[i] + 0.01 * noise2[i];
  }
  const welch w = hann_segments(n, length);
  // The order of the forces fixes the order of the estimates within each line of e.h.
  const std::span<const double> forces[] = {f1, f2};
  for (std::size_t r = 0; r < 2; ++r) {
    SCOPED_TRACE("response " + std::to_string(r + 1));
    const reference_densities d =
        average_references(forces, r == 0 ? x1 : x2, w.plan, w.windows, detrend_kind::none, kFs);
    const reference_estimates e = estimate_references(d);
    EXPECT_TRUE(e.ill_conditioned.empty());
    for (std::size_t k = 1; k < length / 2; ++k) {
      const double f = double(k) * kFs / double(length);
      for (std::size_t i = 0; i < 2; ++i) {
        const std::complex<double> want = fir_response(b[2 * r + i], f);
        // e.h holds each line's estimates for all forces in a row: force i of line k sits at k * 2
        // + i.
        EXPECT_LT(std::abs(e.h[k * 2 + i] - want), 0.03) << f << " Hz, force " << i + 1;
      }
      EXPECT_GT(e.coherence[k], 0.99) << f << " Hz";
      EXPECT_LE(e.coherence[k], 1 + 1e-12) << f << " Hz";
    }
  }
}

TEST(References, CorrelatedForcesGiveNanAndTheirBand) {
  const std::size_t n = 8192, length = 256;
  const std::vector<double> f1 = frf_test::noise(n, 1);
  std::vector<double> f2 = f1;  // the second shaker driven by the first one's signal
  // Scaling by -0.5 keeps the forces fully correlated, so the 2 x 2 force density matrix is
  // singular on every line.
  for (double& v : f2) v *= -0.5;
  const std::vector<double> x = fir(f1, {1.0, 0.5});
  const welch w = hann_segments(n, length);
  const std::span<const double> forces[] = {f1, f2};
  const reference_estimates e =
      estimate_references(average_references(forces, x, w.plan, w.windows, detrend_kind::none, kFs));
  ASSERT_EQ(e.ill_conditioned, (std::vector<line_band>{{0, length / 2}}));
  for (std::size_t k = 0; k <= length / 2; ++k) {
    EXPECT_TRUE(std::isnan(e.h[2 * k].real()) && std::isnan(e.h[2 * k + 1].imag()));
    EXPECT_TRUE(std::isnan(e.coherence[k]));
  }
}

// With a single reference the matrix solve must reduce to the one-pair H1 and coherence.
TEST(References, OneForceIsH1) {
  const std::size_t n = 4096, length = 128;
  std::vector<double> f = frf_test::noise(n, 9);
  const std::vector<double> x = fir(f, {0.7, -0.3, 0.2});
  const welch w = hann_segments(n, length);
  const std::span<const double> forces[] = {f};
  const reference_densities d = average_references(forces, x, w.plan, w.windows, detrend_kind::mean, kFs);
  const reference_estimates e = estimate_references(d);

  // The same segments, windows and mean detrend summed through the one-pair interface; segment s
  // starts at s * plan.step.
  spectral_sums sums(length);
  segment_transform transform(length);
  for (std::size_t s = 0; s < w.plan.count; ++s)
    transform.add(std::span(f).subspan(s * w.plan.step, length), std::span(x).subspan(s * w.plan.step, length),
                  w.windows, detrend_kind::mean, sums);
  const estimates h = estimate(average(sums, w.windows, kFs));
  EXPECT_TRUE(e.ill_conditioned.empty());
  for (std::size_t k = 0; k <= length / 2; ++k) {
    EXPECT_LE(std::abs(e.h[k] - h.h1[k]), 1e-14 * std::abs(h.h1[k])) << k;
    EXPECT_NEAR(e.coherence[k], h.coherence[k], 1e-13) << k;
  }
}

}  // namespace
}  // namespace qv::frf

namespace qv::frf {
namespace {

// Hand-made densities against the closed form of a 2 x 2 inverse.
TEST(References, ConditionLimitAndClosedForm) {
  using c = std::complex<double>;
  // gff holds each line's 2 x 2 matrix row by row, gfx two entries per line, gxx one.
  reference_densities d{.forces = 2,
                        .gff = {c(0), c(0), c(0), c(0),            // no force: NaN, no band
                                c(1), c(0), c(0), c(1e-7),         // condition 1e7: NaN, a band
                                c(1), c(0), c(0), c(2e-6),         // 5e5: solved
                                c(2), c(0, 1), c(0, -1), c(2)},   // Hermitian, determinant 3
                        .gfx = {c(1), c(1), c(1), c(1), c(1), c(1e-6), c(1), c(1)},
                        .gxx = {1, 1, 2, 2}};
  const reference_estimates e = estimate_references(d);
  EXPECT_EQ(e.ill_conditioned, (std::vector<line_band>{{1, 1}}));
  EXPECT_TRUE(std::isnan(e.h[0].real()) && std::isnan(e.coherence[0]));
  EXPECT_TRUE(std::isnan(e.h[2].real()) && std::isnan(e.coherence[1]));
  EXPECT_NEAR(std::abs(e.h[4] - c(1)), 0, 1e-15);
  EXPECT_NEAR(std::abs(e.h[5] - c(0.5)), 0, 1e-12);
  EXPECT_NEAR(e.coherence[2], (1 + 0.5e-6) / 2, 1e-15);
  // inverse [[2, -j], [j, 2]] / 3: h = (2 - j, 2 + j) / 3; gfx^H h = 4 / 3.
  EXPECT_NEAR(std::abs(e.h[6] - c(2, -1) / 3.0), 0, 1e-15);
  EXPECT_NEAR(std::abs(e.h[7] - c(2, 1) / 3.0), 0, 1e-15);
  EXPECT_NEAR(e.coherence[3], 4.0 / 3 / 2, 1e-15);
}

}  // namespace
}  // namespace qv::frf
