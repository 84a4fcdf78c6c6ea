// The modal estimation on structures whose modes are known in closed form:
// a 5-DOF spring-mass chain, clean and with noisy hits (every FRF form), the
// honesty of the standard deviations over 30 noisy replicas, a free-free beam
// whose rigid-body modes lie below the band and higher modes above it (the
// residual terms), and the window's added damping taken off.
#include "modal/modal_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "modes_model.h"

using qv::modal::frf_band;
using qv::modal::frf_form;
using qv::modal::modal_analysis;

namespace {

const std::vector<double> kChainDamping = {0.02, 0.015, 0.01, 0.008, 0.005};

// Roving hammer over the chain's 5 DOFs, accelerometer at the free end (DOF
// 5): by reciprocity each point's FRF is the response at the point to the
// reference DOF 5.
frf_band chain_band(const modes_test::system& s, modes_test::form f, int hits, double noise, std::mt19937_64* rng,
                    double decay_per_s = 0) {
  frf_band band{.form = static_cast<frf_form>(f), .frequencies_hz = modes_test::lines(20, 0.25, 1521), .outputs = 5};
  for (std::size_t o = 0; o < 5; ++o) {
    modes_test::system windowed = s;
    // A window of decay α adds α to each pole's decay: λ → λ - α.
    for (modes_test::mode& m : windowed.modes) {
      const std::complex<double> lambda(-m.zeta * m.omega - decay_per_s, m.omega * std::sqrt(1 - m.zeta * m.zeta));
      m.omega = std::abs(lambda);
      m.zeta = -lambda.real() / m.omega;
    }
    std::vector<std::complex<double>> h = modes_test::frf(windowed, o, 4, band.frequencies_hz, f);
    if (hits > 0) {
      double rms = 0;
      for (const auto& v : h) rms += std::norm(v);
      h = modes_test::noisy_h1(h, hits, noise * std::sqrt(rms / static_cast<double>(h.size())), *rng);
    }
    band.h.insert(band.h.end(), h.begin(), h.end());
  }
  return band;
}

double shape_mac(const std::vector<std::complex<double>>& a, const std::vector<double>& b) {
  std::complex<double> cross = 0;
  double aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    cross += std::conj(a[i]) * b[i];
    aa += std::norm(a[i]);
    bb += b[i] * b[i];
  }
  return std::norm(cross) / (aa * bb);
}

struct chain_case {
  const char* name;
  modes_test::form form;
  int hits;            // 0: clean
  double noise;        // response noise rms per hit, relative to the FRF's rms
  double frequency_tolerance, damping_tolerance, min_mac, amplitude_tolerance;
};

class ChainModes : public ::testing::TestWithParam<chain_case> {};

TEST_P(ChainModes, FiveModesAsInClosedForm) {
  const chain_case& c = GetParam();
  const modes_test::system chain = modes_test::chain(5, 1.0, 1e6, kChainDamping);
  std::mt19937_64 rng(24);
  const frf_band band = chain_band(chain, c.form, c.hits, c.noise, &rng);
  const modal_analysis a = qv::modal::analyse_modes(band, {.max_order = 40, .driving_output = 4});
  ASSERT_EQ(a.fit.modes.size(), 5u);
  EXPECT_TRUE(a.fit.mass_normalised);
  for (std::size_t r = 0; r < 5; ++r) {
    SCOPED_TRACE("mode " + std::to_string(r + 1));
    const auto& m = a.fit.modes[r];
    const auto& truth = chain.modes[r];
    EXPECT_NEAR(m.frequency_hz, truth.frequency_hz(), c.frequency_tolerance * truth.frequency_hz());
    EXPECT_NEAR(m.damping_ratio, truth.zeta, c.damping_tolerance * truth.zeta);
    EXPECT_GE(shape_mac(m.shape, truth.shape), c.min_mac);
    for (std::size_t i = 0; i < 5; ++i)
      EXPECT_NEAR(m.shape[i].real(), truth.shape[i], c.amplitude_tolerance * std::abs(truth.shape[4])) << "DOF " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChainModes,
    ::testing::Values(chain_case{"clean_accelerance", modes_test::form::accelerance, 0, 0, 1e-4, 0.01, 0.9999, 0.01},
                      chain_case{"clean_mobility", modes_test::form::mobility, 0, 0, 1e-4, 0.01, 0.9999, 0.01},
                      chain_case{"clean_receptance", modes_test::form::receptance, 0, 0, 1e-4, 0.01, 0.9999, 0.01},
                      chain_case{"noisy_hits_accelerance", modes_test::form::accelerance, 5, 0.05, 1e-3, 0.05, 0.99, 0.05}),
    [](const auto& info) { return std::string(info.param.name); });

// On 30 replicas of noisy hits, each mode's true frequency and damping ratio
// lie within two standard deviations of the estimate in at least 85 % of
// them (26 of 30), so the deviations are neither too small nor the estimate
// biased; and the deviations are small against the tolerances above.
TEST(ChainModes, DeviationsCoverTheTruthOverReplicas) {
  const modes_test::system chain = modes_test::chain(5, 1.0, 1e6, kChainDamping);
  std::mt19937_64 rng(2024);
  constexpr int kReplicas = 30;
  std::vector<int> frequency_covered(5, 0), damping_covered(5, 0);
  for (int replica = 0; replica < kReplicas; ++replica) {
    const frf_band band = chain_band(chain, modes_test::form::accelerance, 5, 0.05, &rng);
    const modal_analysis a = qv::modal::analyse_modes(band, {.driving_output = 4});
    ASSERT_EQ(a.fit.modes.size(), 5u) << "replica " << replica;
    for (std::size_t r = 0; r < 5; ++r) {
      const auto& m = a.fit.modes[r];
      EXPECT_GT(m.frequency_sd_hz, 0);
      EXPECT_LT(m.frequency_sd_hz, 2e-4 * m.frequency_hz);
      EXPECT_LT(m.damping_ratio_sd, 0.03 * m.damping_ratio);
      frequency_covered[r] += std::abs(m.frequency_hz - chain.modes[r].frequency_hz()) <= 2 * m.frequency_sd_hz;
      damping_covered[r] += std::abs(m.damping_ratio - chain.modes[r].zeta) <= 2 * m.damping_ratio_sd;
    }
  }
  for (std::size_t r = 0; r < 5; ++r) {
    EXPECT_GE(frequency_covered[r], 26) << "mode " << r + 1;
    EXPECT_GE(damping_covered[r], 26) << "mode " << r + 1;
  }
}

// An exponential window's decay α adds α / ω to each damping ratio; given α,
// the estimate is the structure's own.
TEST(ChainModes, WindowDampingIsTakenOff) {
  const modes_test::system chain = modes_test::chain(5, 1.0, 1e6, kChainDamping);
  constexpr double kDecay = 3.0;
  const frf_band band = chain_band(chain, modes_test::form::accelerance, 0, 0, nullptr, kDecay);
  const modal_analysis a = qv::modal::analyse_modes(band, {.exp_decay_per_s = kDecay, .driving_output = 4});
  ASSERT_EQ(a.fit.modes.size(), 5u);
  for (std::size_t r = 0; r < 5; ++r) {
    EXPECT_NEAR(a.fit.modes[r].damping_ratio, chain.modes[r].zeta, 0.01 * chain.modes[r].zeta) << "mode " << r + 1;
    EXPECT_NEAR(a.fit.modes[r].frequency_hz, chain.modes[r].frequency_hz(), 1e-4 * chain.modes[r].frequency_hz());
  }
}

// A free-free beam seen between its second and fourth bending modes: two
// rigid-body modes below the band and four bending modes above it. The
// in-band modes come out right only when the lower and upper residual terms
// take the others' share.
TEST(BeamModes, ResidualTermsKeepTheInBandModesRight) {
  // Steel, 1 m, 40 x 10 mm: bending modes near 52, 143, 281, 464 Hz, ...
  const modes_test::system beam = modes_test::free_free_beam(1.0, 3.14, 7000.0, 11, 8, 0.01);
  const double f2 = beam.modes[3].frequency_hz(), f4 = beam.modes[5].frequency_hz();
  const double df = 0.25;
  const double f0 = std::floor((f2 * 0.7) / df) * df;
  const std::size_t n = static_cast<std::size_t>((f4 * 1.2 - f0) / df);
  frf_band band{.form = frf_form::accelerance, .frequencies_hz = modes_test::lines(f0, df, n), .outputs = 11};
  for (std::size_t o = 0; o < 11; ++o) {
    const auto h = modes_test::frf(beam, o, 0, band.frequencies_hz, modes_test::form::accelerance);
    band.h.insert(band.h.end(), h.begin(), h.end());
  }
  const modal_analysis a = qv::modal::analyse_modes(band, {.driving_output = 0});
  ASSERT_EQ(a.fit.modes.size(), 3u);
  for (std::size_t r = 0; r < 3; ++r) {
    SCOPED_TRACE("bending mode " + std::to_string(r + 2));
    const modes_test::mode& truth = beam.modes[r + 3];
    const auto& m = a.fit.modes[r];
    EXPECT_NEAR(m.frequency_hz, truth.frequency_hz(), 1e-4 * truth.frequency_hz());
    EXPECT_NEAR(m.damping_ratio, truth.zeta, 0.01 * truth.zeta);
    EXPECT_GE(shape_mac(m.shape, truth.shape), 0.9999);
    for (std::size_t i = 0; i < 11; ++i)
      EXPECT_NEAR(m.shape[i].real(), truth.shape[i], 0.01 * std::abs(truth.shape[0])) << "point " << i + 1;
  }
  for (double e : a.fit.fit_error) EXPECT_LT(e, 0.05);
}

}  // namespace
