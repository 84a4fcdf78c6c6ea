/*
 * Refines given poles by minimising a weighted squared misfit of a pole-residue model to every
 * output's FRF, then derives frequencies, damping ratios, their standard deviations, residues and
 * shapes. Complex values are stacked as real parts over imaginary parts so every solve is real;
 * for fixed poles the residues and residual terms follow linearly from a QR projection, and only
 * the poles are stepped, by damped Gauss-Newton on the derivative basis.
 */
#include "modal/modal_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qv::modal {

namespace {

using Eigen::Index;
using Eigen::MatrixXd;
using Eigen::VectorXd;
using cd = std::complex<double>;

constexpr cd kJ{0, 1};

// The complex basis functions of the model at every line: per mode the pair
// g + g', j(g - g') (the real and imaginary parts of the residue), then the
// lower and upper residual terms, each as x and jx.
struct basis {
  Index lines = 0, modes = 0;
  MatrixXd a;  // 2·lines × (2·modes + 4): real parts on top, imaginary parts below
  MatrixXd g;  // 2·lines × 2·modes: the derivatives' functions P_r, Q_r
};

// Repeated multiplication or division, so k may be negative: k = -2 gives -1/ω².
cd power_of_jw(double w, int k) {
  cd v = 1;
  for (int i = 0; i < k; ++i) v *= cd(0, w);
  for (int i = 0; i > k; --i) v /= cd(0, w);
  return v;
}

void set_column(MatrixXd& m, Index row, Index col, Index lines, cd v) {
  m(row, col) = v.real();
  m(row + lines, col) = v.imag();
}

basis make_basis(const std::vector<double>& omega, int k, const std::vector<cd>& poles) {
  basis b;
  b.lines = static_cast<Index>(omega.size());
  b.modes = static_cast<Index>(poles.size());
  b.a.resize(2 * b.lines, 2 * b.modes + 4);
  b.g.resize(2 * b.lines, 2 * b.modes);
  for (Index f = 0; f < b.lines; ++f) {
    const double w = omega[static_cast<std::size_t>(f)];
    const cd jw(0, w), jwk = power_of_jw(w, k);
    for (Index r = 0; r < b.modes; ++r) {
      const cd lambda = poles[static_cast<std::size_t>(r)];
      // With residue x + jy, the mode and its conjugate give (x+jy)g + (x−jy)gc = x(g + gc) +
      // y·j(g − gc), so the two real unknowns are the residue's parts.
      const cd g = jwk / (jw - lambda), gc = jwk / (jw - std::conj(lambda));
      set_column(b.a, f, 2 * r, b.lines, g + gc);
      set_column(b.a, f, 2 * r + 1, b.lines, kJ * (g - gc));
      // d and e are the derivatives of g and gc with respect to their poles, since d/dλ of 1/(jω −
      // λ) is 1/(jω − λ)².
      const cd d = g / (jw - lambda), e = gc / (jw - std::conj(lambda));
      set_column(b.g, f, 2 * r, b.lines, d + e);
      set_column(b.g, f, 2 * r + 1, b.lines, kJ * (d - e));
    }
    // In receptance (k = 0) the lower term is 1/(jω)² and the upper a constant; each has a complex
    // coefficient, hence two columns.
    const cd lower = power_of_jw(w, k - 2), upper = jwk;
    set_column(b.a, f, 2 * b.modes, b.lines, lower);
    set_column(b.a, f, 2 * b.modes + 1, b.lines, kJ * lower);
    set_column(b.a, f, 2 * b.modes + 2, b.lines, upper);
    set_column(b.a, f, 2 * b.modes + 3, b.lines, kJ * upper);
  }
  return b;
}

// The least-squares solution for every output at once (columns scaled for
// the conditioning), an orthonormal basis of the columns, and each output's
// residual sum of squares. The residuals themselves are formed one output at
// a time where needed, so no matrix of them is held.
struct projection {
  MatrixXd q;         // 2·lines × unknowns
  MatrixXd qth;       // qᵀh: unknowns × outputs
  MatrixXd x;         // unknowns × outputs
  VectorXd residual_power;  // per output
};

projection project(const MatrixXd& a, const MatrixXd& h) {
  // Columns are scaled to unit norm for the conditioning; the 1e-300 floor keeps a zero column
  // from giving an infinite scale.
  const VectorXd norms = a.colwise().norm().transpose().cwiseMax(1e-300);
  const Eigen::HouseholderQR<MatrixXd> qr(a * norms.cwiseInverse().asDiagonal());
  projection p;
  // Applying the Householder Q to a rows × cols identity keeps only its first cols columns, the
  // thin basis.
  p.q = qr.householderQ() * MatrixXd::Identity(a.rows(), a.cols());
  p.qth = p.q.transpose() * h;
  const MatrixXd r = qr.matrixQR().topLeftCorner(a.cols(), a.cols()).triangularView<Eigen::Upper>();
  p.x = norms.cwiseInverse().asDiagonal() * r.triangularView<Eigen::Upper>().solve(p.qth);
  p.residual_power.resize(h.cols());
  VectorXd residual(h.rows());
  for (Index o = 0; o < h.cols(); ++o) {
    residual.noalias() = h.col(o) - p.q * p.qth.col(o);
    p.residual_power(o) = residual.squaredNorm();
  }
  return p;
}

// Gᵀr for every output.
MatrixXd basis_times_residuals(const MatrixXd& g, const projection& p, const MatrixXd& h) {
  MatrixXd out(g.cols(), h.cols());
  VectorXd residual(h.rows());
  for (Index o = 0; o < h.cols(); ++o) {
    residual.noalias() = h.col(o) - p.q * p.qth.col(o);
    // Each residual is orthogonal to Q, so Gᵀr equals the projected basis's transpose times r.
    out.col(o).noalias() = g.transpose() * residual;
  }
  return out;
}

// C_o: the Jacobian of the model with respect to (Re λ_r, Im λ_r) is G C_o.
MatrixXd coefficient_map(const MatrixXd& x, Index output, Index modes) {
  MatrixXd c = MatrixXd::Zero(2 * modes, 2 * modes);
  for (Index r = 0; r < modes; ++r) {
    // For residue x + jy, ∂/∂Re λ = xP + yQ and ∂/∂Im λ = −yP + xQ, which these entries encode.
    const double re = x(2 * r, output), im = x(2 * r + 1, output);
    c(2 * r, 2 * r) = re;
    c(2 * r + 1, 2 * r) = im;
    c(2 * r, 2 * r + 1) = -im;
    c(2 * r + 1, 2 * r + 1) = re;
  }
  return c;
}

}  // namespace

modal_fit fit_modes(const frf_band& band, const fit_request& request) {
  if (request.poles.empty()) throw std::invalid_argument("no poles to fit");
  if (band.references != 1) throw std::invalid_argument("this version fits one reference");
  const Index lines = static_cast<Index>(band.lines());
  const Index outputs = static_cast<Index>(band.outputs);
  const Index modes = static_cast<Index>(request.poles.size());
  const Index unknowns = 2 * modes + 4;
  // Needs as many lines as unknowns: three modes give 10 unknowns, so 10 lines.
  if (2 * lines < 2 * unknowns) throw std::invalid_argument("the band holds too few lines for the modes fitted");
  const int k = static_cast<int>(band.form);

  std::vector<double> omega(band.lines());
  for (std::size_t f = 0; f < omega.size(); ++f) omega[f] = 2 * std::numbers::pi * band.frequencies_hz[f];
  MatrixXd h(2 * lines, outputs);
  VectorXd weight(outputs);
  for (Index o = 0; o < outputs; ++o) {
    const cd* src = band.function(static_cast<std::size_t>(o), 0);
    for (Index f = 0; f < lines; ++f) {
      h(f, o) = src[f].real();
      h(f + lines, o) = src[f].imag();
    }
    // This is the stacked column's 2-norm; weighting by its inverse makes each output's misfit
    // relative, and a zero FRF gets weight 0 and drops out.
    const double rms = h.col(o).norm();
    weight(o) = rms > 0 ? 1 / rms : 0;
  }

  std::vector<cd> poles = request.poles;
  const auto weighted_cost = [&](const projection& p) {
    double c = 0;
    for (Index o = 0; o < outputs; ++o) c += weight(o) * weight(o) * p.residual_power(o);
    return c;
  };
  basis b = make_basis(omega, k, poles);
  projection p = project(b.a, h);
  double cost = weighted_cost(p);

  // Gauss-Newton with a Levenberg-Marquardt damping on the pole parameters.
  modal_fit fit;
  MatrixXd information;
  double mu = 1e-3;
  bool converged = false;
  for (int iteration = 0; iteration < 50 && !converged; ++iteration) {
    const MatrixXd gp = b.g - p.q * (p.q.transpose() * b.g);
    const MatrixXd kk = gp.transpose() * gp;
    const MatrixXd gtr = basis_times_residuals(b.g, p, h);
    MatrixXd f = MatrixXd::Zero(2 * modes, 2 * modes);
    VectorXd gradient = VectorXd::Zero(2 * modes);
    for (Index o = 0; o < outputs; ++o) {
      const MatrixXd c = coefficient_map(p.x, o, modes);
      const double w2 = weight(o) * weight(o);
      // F approximates the Hessian and the gradient is Σ w² Cᵀ Gᵀr; solving gives the step on the
      // poles' real and imaginary parts.
      f.noalias() += w2 * c.transpose() * kk * c;
      gradient.noalias() += w2 * c.transpose() * gtr.col(o);
    }
    bool improved = false;
    for (int attempt = 0; attempt < 12 && !improved; ++attempt) {
      MatrixXd damped = f;
      // Each rejected attempt, including one leaving a pole's imaginary part at or below 0,
      // multiplies mu by 10; an accepted one divides it by 10, down to 1e-12.
      damped.diagonal() += mu * f.diagonal();
      const VectorXd step = damped.ldlt().solve(gradient);
      if (!step.allFinite()) break;
      std::vector<cd> trial = poles;
      bool valid = true;
      for (Index r = 0; r < modes; ++r) {
        trial[static_cast<std::size_t>(r)] += cd(step(2 * r), step(2 * r + 1));
        valid = valid && trial[static_cast<std::size_t>(r)].imag() > 0;
      }
      if (valid) {
        basis tb = make_basis(omega, k, trial);
        projection tp = project(tb.a, h);
        const double trial_cost = weighted_cost(tp);
        if (trial_cost < cost) {
          const double gain = (cost - trial_cost) / cost;
          poles = std::move(trial);
          b = std::move(tb);
          p = std::move(tp);
          cost = trial_cost;
          mu = std::max(mu / 10, 1e-12);
          improved = true;
          ++fit.iterations;
          // Converged once a step lowers the cost by less than a relative 1e-12.
          converged = gain < 1e-12;
          break;
        }
      }
      mu *= 10;
    }
    // Ends also when no attempt lowers the cost or a step is not finite, and at a zero cost, which
    // no step can lower.
    if (!improved || cost == 0) break;
  }

  // The covariance of the poles: F⁻¹ (Σ w⁴ s² C'KC) F⁻¹, s² each output's
  // residual variance per real number.
  const MatrixXd gp = b.g - p.q * (p.q.transpose() * b.g);
  const MatrixXd kk = gp.transpose() * gp;
  MatrixXd f = MatrixXd::Zero(2 * modes, 2 * modes), middle = MatrixXd::Zero(2 * modes, 2 * modes);
  const double dof = static_cast<double>(2 * lines - unknowns);
  fit.fit_error.resize(band.outputs);
  for (Index o = 0; o < outputs; ++o) {
    const MatrixXd c = coefficient_map(p.x, o, modes);
    const double w2 = weight(o) * weight(o);
    const double s2 = p.residual_power(o) / dof;
    const MatrixXd ckc = c.transpose() * kk * c;
    f += w2 * ckc;
    middle += w2 * w2 * s2 * ckc;
    // The residual norm relative to the FRF's norm: 0.05 means a misfit of 5% of the measured
    // function.
    fit.fit_error[static_cast<std::size_t>(o)] = weight(o) > 0 ? std::sqrt(p.residual_power(o)) * weight(o) : 0;
  }
  // The complete orthogonal decomposition gives a minimum-norm solution even for singular F;
  // solving twice forms F⁻¹ Mᵀ F⁻¹, the sandwich, as M is symmetric.
  const Eigen::CompleteOrthogonalDecomposition<MatrixXd> f_inverse(f);
  const MatrixXd covariance = f_inverse.solve(f_inverse.solve(middle).transpose());

  for (Index r = 0; r < modes; ++r) {
    fitted_mode m;
    m.measured_lambda = poles[static_cast<std::size_t>(r)];
    // A measured −2 + 100j with exp_decay_per_s 0.5 becomes −1.5 + 100j; frequency and damping
    // come from this λ, resynthesise from the measured one.
    m.lambda = m.measured_lambda + request.exp_decay_per_s;
    const double s = m.lambda.real(), w = m.lambda.imag(), a = std::abs(m.lambda);
    m.frequency_hz = a / (2 * std::numbers::pi);
    m.damping_ratio = -s / a;
    const Eigen::Vector2d df(s / (2 * std::numbers::pi * a), w / (2 * std::numbers::pi * a));
    // First-order propagation for λ = s + jw, a = |λ|: ∂f = (s, w)/(2πa), ∂ζ = (−w², sw)/a³; λ =
    // −3 + 4j gives f ≈ 0.796 Hz, ζ = 0.6.
    const Eigen::Vector2d dz(-w * w / (a * a * a), s * w / (a * a * a));
    const Eigen::Matrix2d cov = covariance.block(2 * r, 2 * r, 2, 2);
    m.frequency_sd_hz = std::sqrt(std::max(0.0, df.dot(cov * df)));
    m.damping_ratio_sd = std::sqrt(std::max(0.0, dz.dot(cov * dz)));
    m.residues.resize(band.outputs);
    for (Index o = 0; o < outputs; ++o) m.residues[static_cast<std::size_t>(o)] = cd(p.x(2 * r, o), p.x(2 * r + 1, o));
    fit.modes.push_back(std::move(m));
  }
  fit.lower_residual.resize(band.outputs);
  fit.upper_residual.resize(band.outputs);
  for (Index o = 0; o < outputs; ++o) {
    fit.lower_residual[static_cast<std::size_t>(o)] = cd(p.x(2 * modes, o), p.x(2 * modes + 1, o));
    fit.upper_residual[static_cast<std::size_t>(o)] = cd(p.x(2 * modes + 2, o), p.x(2 * modes + 3, o));
  }

  // Shapes.
  fit.mass_normalised = request.driving_output.has_value();
  for (fitted_mode& m : fit.modes) {
    m.shape = m.residues;
    const cd factor = 2.0 * kJ * m.lambda.imag();
    if (fit.mass_normalised) {
      // The driving point's entry becomes √(2jω_d·R_d), real part non-negative, and every entry
      // 2jω_d·R_o divided by it, so shape_o·shape_d = 2jω_d·R_o.
      cd driving = std::sqrt(factor * m.residues[*request.driving_output]);
      if (driving.real() < 0) driving = -driving;
      for (cd& v : m.shape) v = driving != 0.0 ? factor * v / driving : 0.0;
    } else {
      cd largest = 0;
      for (const cd& v : m.shape)
        if (std::abs(v) > std::abs(largest)) largest = v;
      // The largest-magnitude entry becomes exactly 1; an all-zero shape stays zero.
      for (cd& v : m.shape) v = largest != 0.0 ? v / largest : 0.0;
    }
  }
  std::sort(fit.modes.begin(), fit.modes.end(),
            [](const fitted_mode& x, const fitted_mode& y) { return x.frequency_hz < y.frequency_hz; });
  return fit;
}

// Rebuilds one output's FRF in the band's form from the measured poles, residues and residual
// terms, the model the fit matched.
std::vector<cd> resynthesise(const frf_band& band, const modal_fit& fit, std::size_t output) {
  const int k = static_cast<int>(band.form);
  std::vector<cd> out(band.lines());
  for (std::size_t f = 0; f < out.size(); ++f) {
    const double w = 2 * std::numbers::pi * band.frequencies_hz[f];
    const cd jw(0, w);
    cd v = fit.lower_residual[output] * power_of_jw(w, -2) + fit.upper_residual[output];
    for (const fitted_mode& m : fit.modes)
      v += m.residues[output] / (jw - m.measured_lambda) + std::conj(m.residues[output]) / (jw - std::conj(m.measured_lambda));
    out[f] = v * power_of_jw(w, k);
  }
  return out;
}

}  // namespace qv::modal
