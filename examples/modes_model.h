// Structures whose modes are known in closed form, and their FRFs, for the
// tests of quorvid-modes, its bundled example and its benchmark: a
// spring-mass chain and a free-free beam.
//
//   modes_test::system chain = modes_test::chain(5, 1.0, 1e6, {0.02, 0.015, 0.01, 0.008, 0.005});
//   std::vector<std::complex<double>> h = modes_test::frf(chain, 2, 4, freqs, modes_test::form::accelerance);
//
// A system holds its modes mass-normalised (φᵀMφ = 1) with modal damping;
// frf() sums φ_o φ_i / (ω_r² - ω² + 2jζ_r ω_r ω) over them, times (jω)^k.
#pragma once

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace modes_test {

struct mode {
  double omega = 0;  // rad/s, 0 for a rigid-body mode
  double zeta = 0;
  std::vector<double> shape{};  // mass-normalised, per DOF
  double frequency_hz() const { return omega / (2 * std::numbers::pi); }
};

struct system {
  std::vector<mode> modes{};
};

enum class form { receptance = 0, mobility = 1, accelerance = 2 };

// n masses m in a line, each joined to the one before by a spring k, the
// first to the ground (fixed-free); ζ per mode, lowest first.
inline system chain(int n, double m, double k, const std::vector<double>& zeta) {
  Eigen::MatrixXd stiffness = Eigen::MatrixXd::Zero(n, n);
  for (int i = 0; i < n; ++i) {
    stiffness(i, i) += k;
    if (i + 1 < n) {
      stiffness(i, i) += k;
      stiffness(i, i + 1) -= k;
      stiffness(i + 1, i) -= k;
    }
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(stiffness / m);
  system s;
  for (int r = 0; r < n; ++r) {
    mode md{.omega = std::sqrt(eig.eigenvalues()(r)), .zeta = zeta[static_cast<std::size_t>(r)]};
    const Eigen::VectorXd v = eig.eigenvectors().col(r) / std::sqrt(m);
    const double sign = v(n - 1) < 0 ? -1 : 1;
    for (int i = 0; i < n; ++i) md.shape.push_back(sign * v(i));
    s.modes.push_back(md);
  }
  return s;
}

// A free-free uniform beam of length l, mass per length mu, bending stiffness
// ei, seen at `points` evenly spaced points from end to end: its two
// rigid-body modes and the first `flexible` bending modes, damping ζ each.
inline system free_free_beam(double l, double mu, double ei, int points, int flexible, double zeta) {
  const double beta_l[] = {4.730040744862704, 7.853204624095838, 10.99560783800167, 14.13716549125746,
                           17.27875965739948, 20.42035224562606, 23.56194490204046, 26.70353755550818};
  system s;
  const double mass = mu * l;
  mode translation{.omega = 0, .zeta = 0}, rotation{.omega = 0, .zeta = 0};
  for (int i = 0; i < points; ++i) {
    const double x = l * i / (points - 1);
    translation.shape.push_back(1 / std::sqrt(mass));
    rotation.shape.push_back((x - l / 2) * std::sqrt(12 / (mass * l * l)));
  }
  s.modes.push_back(translation);
  s.modes.push_back(rotation);
  for (int r = 0; r < flexible; ++r) {
    const double b = beta_l[r] / l;
    const double sigma = (std::cosh(beta_l[r]) - std::cos(beta_l[r])) / (std::sinh(beta_l[r]) - std::sin(beta_l[r]));
    mode md{.omega = b * b * std::sqrt(ei / mu), .zeta = zeta};
    // Normalised so that ∫ μ φ² dx = 1: the shape's mean square over the
    // length is 1 for this form, so the factor is 1 / sqrt(μ l).
    for (int i = 0; i < points; ++i) {
      const double x = l * i / (points - 1);
      const double y = std::cosh(b * x) + std::cos(b * x) - sigma * (std::sinh(b * x) + std::sin(b * x));
      md.shape.push_back(y / std::sqrt(mass));
    }
    s.modes.push_back(md);
  }
  return s;
}

inline std::complex<double> jw_power(double w, form f) {
  std::complex<double> v = 1;
  for (int i = 0; i < static_cast<int>(f); ++i) v *= std::complex<double>(0, w);
  return v;
}

// The FRF of response DOF `out` to a force at `in`.
inline std::vector<std::complex<double>> frf(const system& s, std::size_t out, std::size_t in,
                                             const std::vector<double>& frequencies_hz, form f) {
  std::vector<std::complex<double>> h;
  for (double hz : frequencies_hz) {
    const double w = 2 * std::numbers::pi * hz;
    std::complex<double> v = 0;
    for (const mode& m : s.modes)
      v += m.shape[out] * m.shape[in] / std::complex<double>(m.omega * m.omega - w * w, 2 * m.zeta * m.omega * w);
    h.push_back(v * jw_power(w, f));
  }
  return h;
}

inline std::vector<double> lines(double f0, double df, std::size_t n) {
  std::vector<double> f(n);
  for (std::size_t k = 0; k < n; ++k) f[k] = f0 + df * static_cast<double>(k);
  return f;
}

// The H1 estimate of `hits` hits whose response has complex Gaussian noise of
// rms `noise` per line (each hit's force spectrum 1 at every line, random
// phase): what averaging hits with a noisy sensor gives.
inline std::vector<std::complex<double>> noisy_h1(const std::vector<std::complex<double>>& h, int hits, double noise,
                                                  std::mt19937_64& rng) {
  std::normal_distribution<double> normal(0, noise / std::sqrt(2.0));
  std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
  std::vector<std::complex<double>> out(h.size());
  for (std::size_t k = 0; k < h.size(); ++k) {
    std::complex<double> gfx = 0;
    double gff = 0;
    for (int i = 0; i < hits; ++i) {
      const std::complex<double> force = std::polar(1.0, phase(rng));
      const std::complex<double> response = h[k] * force + std::complex<double>(normal(rng), normal(rng));
      gfx += std::conj(force) * response;
      gff += std::norm(force);
    }
    out[k] = gfx / gff;
  }
  return out;
}

}  // namespace modes_test
