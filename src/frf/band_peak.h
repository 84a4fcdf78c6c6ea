// The usable band of a hammer's force density and the peak of |H1| below it:
// the one place where these rules live. The report, frf.info and the pictures
// all take them from here (the pictures through frf.info).
//
//   std::optional<usable_band> band = find_usable_band(spectra.gff, spectra.frequency_hz);
//   std::optional<h1_peak> peak = find_h1_peak(spectra, h, peak_search_end(spectra, band), decay);
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "frf/spectra.h"

namespace qv::frf {

// The band a force density excites: reference = mean of gff over lines 1..5
// (0 Hz excluded; fewer when there are fewer lines); the 10 dB (20 dB)
// frequency is that of the first line k >= 1 whose gff <= reference / 10
// (/ 100). No band (reference 0, no frequencies) without a line above 0 Hz or
// with a reference that is not positive.
struct usable_band {
  double reference = 0;
  std::optional<double> f10_hz, f20_hz;
};

// gff and frequency_hz of the same size (std::invalid_argument otherwise).
usable_band find_usable_band(std::span<const double> gff, std::span<const double> frequency_hz);

// The highest |H1| where the force put energy in.
struct h1_peak {
  std::size_t line = 0;
  double frequency_hz = 0;
  double magnitude = 0;
  double coherence = 0;
  double added_damping = 0;  // alpha / (2 pi f) of the exponential window; 0 without one
};

// The line the peak is searched below: that of the 20 dB frequency, or every
// line when there is none (or no band: a random force).
std::size_t peak_search_end(const averaged_spectra& spectra, const std::optional<usable_band>& band);

// The peak of |H1| over lines 1 .. last - 1 whose gff is at least 1 % of the
// largest gff there (0 Hz excluded: a static offset is no resonance).
std::optional<h1_peak> find_h1_peak(const averaged_spectra& spectra, const estimates& h, std::size_t last,
                                    double exp_decay_per_s);

}  // namespace qv::frf
