/*
 * Fits one common denominator to all outputs' FRFs for each order from 1 to max_order and turns
 * its roots into poles with shapes. The FRFs' sums against exp(jωmΔt) are formed once for every
 * lag, and each order then builds small Toeplitz blocks from them, reduces these to a system for
 * the denominator, takes its roots from a companion matrix and evaluates each numerator there. An
 * order whose factorisation, solve or roots fail is left out, so read each entry's order field,
 * not its position.
 */
#include "modal/lscf.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qv::modal {

namespace {

using Eigen::Index;
using Eigen::MatrixXcd;
using Eigen::MatrixXd;
using Eigen::VectorXd;

}  // namespace

std::vector<model_order> lscf_poles(const frf_band& band, int max_order) {
  const Index lines = static_cast<Index>(band.lines());
  const Index outputs = static_cast<Index>(band.outputs);
  if (lines < 2) throw std::invalid_argument("the band holds fewer than 2 lines");
  if (band.references != 1) throw std::invalid_argument("this version fits one reference");
  if (max_order < 1 || max_order >= lines)
    throw std::invalid_argument("the highest model order must be from 1 to the band's line count less 1");
  const Index p = max_order;

  // Δt puts the band's top line at the Nyquist frequency: a top of 500 Hz gives Δt = 1 ms, and
  // exp(jωΔt) turns by π/2 at 250 Hz.
  const double dt = 1 / (2 * band.frequencies_hz.back());
  VectorXd omega(lines);
  for (Index f = 0; f < lines; ++f) omega(f) = 2 * std::numbers::pi * band.frequencies_hz[static_cast<std::size_t>(f)];

  // Every FRF at unit rms: the shapes are scaled back by `scale`.
  MatrixXcd h(outputs, lines);
  std::vector<double> scale(static_cast<std::size_t>(outputs), 0);
  bool any = false;
  for (Index o = 0; o < outputs; ++o) {
    const std::complex<double>* src = band.function(static_cast<std::size_t>(o), 0);
    double power = 0;
    for (Index f = 0; f < lines; ++f) power += std::norm(src[f]);
    const double rms = std::sqrt(power / static_cast<double>(lines));
    // A zero or non-finite FRF gets weight 0, so it adds nothing to the sums and its numerator
    // comes out zero.
    const double w = rms > 0 && std::isfinite(rms) ? 1 / rms : 0;
    any = any || w > 0;
    scale[static_cast<std::size_t>(o)] = rms;
    for (Index f = 0; f < lines; ++f) h(o, f) = src[f] * w;
  }
  if (!any) throw std::invalid_argument("every FRF of the band is zero");

  // Sums over the lines of exp(jωmΔt), weighted by 1, by each FRF and by the
  // FRFs' summed power, for lags m = 0..p (and -m for the FRFs).
  MatrixXcd e(lines, p + 1);
  for (Index f = 0; f < lines; ++f)
    for (Index m = 0; m <= p; ++m) e(f, m) = std::polar(1.0, omega(f) * static_cast<double>(m) * dt);
  const MatrixXcd s_plus = h * e;                // Σ h e^{+jωmΔt}
  const MatrixXcd s_minus = h * e.conjugate();   // Σ h e^{-jωmΔt}
  VectorXd power(lines);
  // power(f) is the summed squared magnitude of all normalised outputs at line f; r and t are the
  // real lag sums, plain and weighted by it, that fill R and T.
  for (Index f = 0; f < lines; ++f) power(f) = h.col(f).squaredNorm();
  const VectorXd r = e.real().colwise().sum().transpose();
  const VectorXd t = e.real().transpose() * power;

  std::vector<model_order> result;
  for (Index n = 1; n <= p; ++n) {
    const Index size = n + 1;
    MatrixXd rn(size, size), m(size, size);
    for (Index k = 0; k < size; ++k)
      for (Index l = 0; l < size; ++l) {
        rn(k, l) = r(std::abs(k - l));
        m(k, l) = t(std::abs(k - l));
      }
    // R is the Toeplitz block shared by every output's numerator; an order whose LDLT reports
    // failure is skipped.
    const Eigen::LDLT<MatrixXd> rn_factor(rn);
    if (rn_factor.info() != Eigen::Success) continue;
    // S_o(k, l) = -Re Σ h e^{jω(k-l)Δt}; M = T - Σ_o S_oᵀ R⁻¹ S_o.
    MatrixXd s(size, size);
    const auto build_s = [&](Index o) {
      for (Index k = 0; k < size; ++k)
        for (Index l = 0; l < size; ++l) s(k, l) = -(k >= l ? s_plus(o, k - l) : s_minus(o, l - k)).real();
    };
    for (Index o = 0; o < outputs; ++o) {
      build_s(o);
      // Eliminating each numerator subtracts Sᵀ R⁻¹ S, leaving a matrix in the denominator alone.
      m.noalias() -= s.transpose() * rn_factor.solve(s);
    }

    // The denominator with its highest coefficient 1.
    VectorXd alpha(size);
    alpha(n) = 1;
    // Fixing α_n = 1 excludes the zero solution: the first n rows are solved for α_0..α_{n-1} with
    // the last column moved across.
    alpha.head(n) = m.topLeftCorner(n, n).ldlt().solve(-m.topRightCorner(n, 1));
    if (!alpha.allFinite()) continue;

    MatrixXd companion = MatrixXd::Zero(n, n);
    for (Index k = 1; k < n; ++k) companion(k, k - 1) = 1;
    companion.col(n - 1) = -alpha.head(n);
    // The companion matrix has characteristic polynomial z^n + α_{n-1}z^{n-1} + … + α_0, so its
    // eigenvalues are the denominator's roots.
    const Eigen::EigenSolver<MatrixXd> roots(companion, false);
    if (roots.info() != Eigen::Success) continue;

    // The numerators' coefficients, a column per output: β_o = -R⁻¹ S_o α.
    MatrixXd beta(size, outputs);
    for (Index o = 0; o < outputs; ++o) {
      build_s(o);
      beta.col(o) = -rn_factor.solve(s * alpha);
    }

    model_order order{.order = static_cast<int>(n)};
    const double f_low = band.frequencies_hz.front(), f_high = band.frequencies_hz.back();
    for (Index i = 0; i < n; ++i) {
      const std::complex<double> z = roots.eigenvalues()(i);
      // With z = exp(-λΔt), λ = -ln z / Δt; a zero root has no logarithm, and keeping only
      // positive imaginary parts takes one of each conjugate pair and drops real roots.
      if (z == 0.0) continue;
      const std::complex<double> lambda = -std::log(z) / dt;
      if (!(lambda.imag() > 0)) continue;
      estimated_pole pole{.lambda = lambda,
                          .frequency_hz = std::abs(lambda) / (2 * std::numbers::pi),
                          .damping_ratio = -lambda.real() / std::abs(lambda)};
      if (pole.frequency_hz < f_low || pole.frequency_hz > f_high) continue;
      // The residue of N_o / D at the root, up to a factor common to all outputs.
      std::complex<double> slope = 0;
      // Horner's rule gives D'(z) = Σ k α_k z^{k-1}, e.g. 2z + α_1 for n = 2; N_o(z) / D'(z) is
      // the residue at a simple root.
      for (Index k = n; k >= 1; --k) slope = slope * z + static_cast<double>(k) * alpha(k);
      pole.shape.resize(static_cast<std::size_t>(outputs));
      for (Index o = 0; o < outputs; ++o) {
        std::complex<double> numerator = 0;
        for (Index k = n; k >= 0; --k) numerator = numerator * z + beta(k, o);
        // The output's rms undoes the unit-rms scaling.
        pole.shape[static_cast<std::size_t>(o)] = numerator / slope * scale[static_cast<std::size_t>(o)];
      }
      order.poles.push_back(std::move(pole));
    }
    std::sort(order.poles.begin(), order.poles.end(),
              [](const estimated_pole& a, const estimated_pole& b) { return a.frequency_hz < b.frequency_hz; });
    result.push_back(std::move(order));
  }
  return result;
}

}  // namespace qv::modal
