/*
 * Estimates one response's frequency responses to several forces. average_references turns the
 * records into per-line densities: for every force, its cross density with the response, and for
 * every pair of forces, their cross density. These are stored line-major in reference_densities.
 * estimate_references then solves the m x m system Gff h = gfx at each line, after an eigenvalue
 * check of conditioning. It fills per-line values and merges ill-conditioned lines into bands.
 */
#include "frf/references.h"

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace qv::frf {

reference_estimates estimate_references(const reference_densities& d) {
  const std::size_t m = d.forces, lines = d.lines();
  if (m == 0 || d.gff.size() != lines * m * m || d.gfx.size() != lines * m)
    throw std::invalid_argument("estimate_references: the densities do not fit m forces");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto n = static_cast<Eigen::Index>(m);
  reference_estimates r;
  // The outputs are filled with NaN first, so any line that is skipped keeps NaN without further
  // writes.
  r.h.assign(lines * m, {nan, nan});
  r.coherence.assign(lines, nan);
  Eigen::MatrixXcd a(n, n);
  Eigen::VectorXcd b(n);
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen;
  for (std::size_t line = 0; line < lines; ++line) {
    bool any_force = false;
    for (Eigen::Index i = 0; i < n; ++i) {
      for (Eigen::Index j = 0; j < n; ++j) a(i, j) = d.gff[(line * m + std::size_t(i)) * m + std::size_t(j)];
      b(i) = d.gfx[line * m + std::size_t(i)];
      any_force = any_force || a(i, i).real() > 0;
    }
    // If every diagonal force density is 0, the line stays NaN and is not reported.
    if (!any_force) continue;
    eigen.compute(a, Eigen::EigenvaluesOnly);
    // Eigen returns a self-adjoint matrix's eigenvalues in ascending order. For example,
    // eigenvalues 1e-7 and 2 give a ratio of 2e7, above 1e6, so the line is rejected. The negated
    // comparison also rejects a NaN ratio.
    const double smallest = eigen.eigenvalues()(0), largest = eigen.eigenvalues()(n - 1);
    if (eigen.info() != Eigen::Success || !(smallest > 0) || !(largest / smallest <= kMaxReferenceCondition)) {
      if (!r.ill_conditioned.empty() && r.ill_conditioned.back().last + 1 == line)
        r.ill_conditioned.back().last = line;
      else
        r.ill_conditioned.push_back({line, line});
      continue;
    }
    const Eigen::VectorXcd h = a.partialPivLu().solve(b);
    for (Eigen::Index i = 0; i < n; ++i) r.h[line * m + std::size_t(i)] = h(i);
    // gfx^H Gff^-1 gfx is real for a Hermitian Gff; its rounding's imaginary part is dropped.
    const double explained = b.dot(h).real();
    // If gxx is 0, gamma is infinite or NaN, and the coherence is left as NaN.
    const double gamma = explained / d.gxx[line];
    if (std::isfinite(gamma)) r.coherence[line] = gamma;
  }
  return r;
}

// Makes m force-response passes and one pass per force pair. For m = 3, that is 3 + 3 = 6 calls to
// sums_of.
reference_densities average_references(std::span<const std::span<const double>> forces,
                                       std::span<const double> response, const segment_plan& plan,
                                       const segment_windows& windows, detrend_kind detrend, double sample_rate_hz) {
  const std::size_t m = forces.size();
  for (const std::span<const double> f : forces)
    if (f.size() != response.size()) throw std::invalid_argument("average_references: records differ in length");
  // Two forces are a pair of one transform with the force window on both; the
  // scaling stays the response window's, as for every other density.
  segment_windows force_pair = windows;
  force_pair.response = windows.force;
  segment_transform transform(plan.length);
  const std::size_t n = plan.length;
  auto sums_of = [&](std::span<const double> a, std::span<const double> b, const segment_windows& w) {
    spectral_sums sums(n);
    for (std::size_t s = 0; s < plan.count; ++s)
      transform.add(a.subspan(s * plan.step, n), b.subspan(s * plan.step, n), w, detrend, sums);
    return average(sums, windows, sample_rate_hz);
  };
  reference_densities d;
  d.forces = m;
  std::vector<averaged_spectra> with_response;
  for (std::size_t i = 0; i < m; ++i) with_response.push_back(sums_of(forces[i], response, windows));
  // With no forces, there are no lines and every array stays empty.
  const std::size_t lines = with_response.empty() ? 0 : with_response[0].gxx.size();
  d.gxx = lines == 0 ? std::vector<double>{} : with_response[0].gxx;
  d.gff.assign(lines * m * m, {});
  d.gfx.assign(lines * m, {});
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t k = 0; k < lines; ++k) {
      d.gfx[k * m + i] = with_response[i].gfx[k];
      d.gff[(k * m + i) * m + i] = with_response[i].gff[k];
    }
    for (std::size_t j = i + 1; j < m; ++j) {
      const averaged_spectra cross = sums_of(forces[i], forces[j], force_pair);
      for (std::size_t k = 0; k < lines; ++k) {
        d.gff[(k * m + i) * m + j] = cross.gfx[k];
        // The lower triangle is the conjugate of the upper one, which keeps each line's Gff
        // Hermitian as estimate_references requires.
        d.gff[(k * m + j) * m + i] = std::conj(cross.gfx[k]);
      }
    }
  }
  return d;
}

}  // namespace qv::frf
