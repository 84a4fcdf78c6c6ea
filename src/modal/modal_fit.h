// The residues of chosen poles fitted to every FRF (least squares in the
// frequency domain, with lower and upper residual terms for the modes below
// and above the band), the poles refined with them over all FRFs at once,
// each frequency and damping ratio with its standard deviation, and the
// shapes as displacement per force, mass-normalised from a driving point.
//
//   modal_fit fit = fit_modes(band, {.poles = initial, .exp_decay_per_s = 3.2, .driving_output = 0});
//   for (const fitted_mode& m : fit.modes) use(m.frequency_hz, m.frequency_sd_hz, m.shape);
//
// The model of an FRF in the form (jω)^k times a receptance:
//   H(ω) = (jω)^k [Σ_r R_r / (jω - λ_r) + conj(R_r) / (jω - conj λ_r) + L / (jω)^2 + U]
// R_r, L, U complex, per output. The poles are refined by Gauss-Newton steps
// on the projected problem (the residues eliminated), each FRF weighted by the
// inverse of its rms; the covariance of the poles is that of this weighted
// least squares with each FRF's noise variance taken from its fit residual,
// so the deviations grow with the noise and with a model that does not fit.
//
// An exponential window of decay α (1/s) adds α to every pole's decay: the
// fit is made on the poles as measured and α is taken off their real parts
// after it (λ + α). Shapes: a residue of a mass-normalised mode is
// ψ_o ψ_d / (2jω_d), so ψ_d = sqrt(2jω_d R_d) (real part at least 0) and
// ψ_o = 2jω_d R_o / ψ_d; without a driving point each shape is divided by
// its largest component.
#pragma once

#include <complex>
#include <cstddef>
#include <optional>
#include <vector>

#include "modal/frf_band.h"

namespace qv::modal {

struct fit_request {
  std::vector<std::complex<double>> poles{};  // as in the data, imaginary parts above 0
  double exp_decay_per_s = 0;
  std::optional<std::size_t> driving_output{};
};

struct fitted_mode {
  std::complex<double> measured_lambda{};  // the pole in the data (rad/s)
  std::complex<double> lambda{};           // without the window's decay
  double frequency_hz = 0, damping_ratio = 0;
  double frequency_sd_hz = 0, damping_ratio_sd = 0;
  std::vector<std::complex<double>> residues{};  // receptance residues per output
  std::vector<std::complex<double>> shape{};
};

struct modal_fit {
  std::vector<fitted_mode> modes{};  // rising frequency
  std::vector<std::complex<double>> lower_residual{}, upper_residual{};  // per output
  std::vector<double> fit_error{};   // per output: rms of the misfit over rms of the FRF
  bool mass_normalised = false;
  int iterations = 0;
};

// Throws std::invalid_argument for no poles, a band of one reference not
// given, or fewer lines than twice the unknowns of an FRF.
modal_fit fit_modes(const frf_band& band, const fit_request& request);

// The model of output `output` at the band's lines, in the band's form.
std::vector<std::complex<double>> resynthesise(const frf_band& band, const modal_fit& fit, std::size_t output);

}  // namespace qv::modal
