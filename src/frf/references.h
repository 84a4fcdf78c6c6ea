// Several references: the FRFs of one response to m forces at once, from the
// averaged densities, line by line:
//
//   reference_densities d{.forces = 2, .gff = ..., .gfx = ..., .gxx = ...};
//   reference_estimates r = estimate_references(d);
//   // r.h[line * m + i]: the response's FRF to force i; r.coherence[line]
//
// With gff[i][j] = c mean(conj(F_i) F_j) (the forces' cross densities, an
// m x m Hermitian matrix) and gfx[i] = c mean(conj(F_i) X), the FRF row h
// solves Gff h = gfx (H = Gxf Gff^-1 written for one response), and the
// multiple coherence is gfx^H Gff^-1 gfx / gxx. A line whose Gff is singular
// or has a condition number (largest over smallest eigenvalue) above 1e6
// gets NaN in h and the coherence; when some force density at it is above 0
// it is an ill-conditioned line (the forces are correlated there), reported
// in bands of consecutive lines. A line where every force density is 0 is NaN
// without a report, as H1 is where gff is 0.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "frf/spectra.h"

namespace qv::frf {

constexpr double kMaxReferenceCondition = 1e6;

struct reference_densities {
  std::size_t forces = 0;                     // m >= 1
  std::vector<std::complex<double>> gff;      // per line m * m values, row-major: gff[i][j]
  std::vector<std::complex<double>> gfx;      // per line m values
  std::vector<double> gxx;                    // per line
  std::size_t lines() const { return gxx.size(); }
};

struct line_band {
  std::size_t first = 0, last = 0;  // lines, inclusive
  friend bool operator==(const line_band&, const line_band&) = default;
};

struct reference_estimates {
  std::vector<std::complex<double>> h;  // per line m values
  std::vector<double> coherence;        // per line
  std::vector<line_band> ill_conditioned;
};

// Throws std::invalid_argument for sizes that do not fit together.
reference_estimates estimate_references(const reference_densities& d);

// The densities of one response and m forces over the segments of records
// of equal length: each force windowed with the force window, the response
// with the response window, one scaling for all (average()'s); the
// diagonal of gff equals the gff of that force alone, gfx[i] the gfx of the
// pair (force i, response).
reference_densities average_references(std::span<const std::span<const double>> forces,
                                       std::span<const double> response, const segment_plan& plan,
                                       const segment_windows& windows, detrend_kind detrend, double sample_rate_hz);

}  // namespace qv::frf
