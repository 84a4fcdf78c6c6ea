// The least-squares complex-frequency estimator: one common denominator
// fitted to every FRF of the band at once, for each model order from 1 to
// the highest, giving the poles of a stabilisation diagram.
//
//   std::vector<model_order> orders = lscf_poles(band, 60);
//   for (const estimated_pole& p : orders.back().poles) use(p.frequency_hz, p.damping_ratio, p.shape);
//
// Each FRF is scaled to unit rms over the band, so every point weighs alike.
// The model is H_o = N_o(z) / D(z) with z = exp(-jωΔt), Δt = 1 / (2 f_max),
// real coefficients; the numerators are eliminated from the normal equations
// (whose blocks are Toeplitz, built from sums over the lines), which leaves a
// small system for D per order. The same reduced form takes several
// references as a matrix denominator; this version fits one.
#pragma once

#include <complex>
#include <vector>

#include "modal/frf_band.h"

namespace qv::modal {

struct estimated_pole {
  std::complex<double> lambda{};  // rad/s, imaginary part above 0
  double frequency_hz = 0;        // |λ| / 2π
  double damping_ratio = 0;       // -Re λ / |λ|
  std::vector<std::complex<double>> shape{};  // per output, unscaled
};

struct model_order {
  int order = 0;
  std::vector<estimated_pole> poles{};  // those within the band, rising frequency
};

// Orders 1 to max_order. Throws std::invalid_argument for fewer than 2 lines,
// max_order below 1 or at least the band's line count, more than one
// reference, or no FRF that is not zero.
std::vector<model_order> lscf_poles(const frf_band& band, int max_order);

}  // namespace qv::modal
