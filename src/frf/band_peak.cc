// The usable band and the peak of |H1| (band_peak.h).
#include "frf/band_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace qv::frf {

usable_band find_usable_band(std::span<const double> gff, std::span<const double> frequency_hz) {
  if (gff.size() != frequency_hz.size())
    throw std::invalid_argument("the force density has " + std::to_string(gff.size()) + " lines but there are " +
                                std::to_string(frequency_hz.size()) + " frequencies");
  usable_band band;
  const std::size_t lines = std::min<std::size_t>(5, gff.size() > 0 ? gff.size() - 1 : 0);
  if (lines == 0) return band;
  double sum = 0;
  for (std::size_t k = 1; k <= lines; ++k) sum += gff[k];
  const double reference = sum / static_cast<double>(lines);
  // The negated test also catches a NaN mean. Either way the band keeps reference 0 and no
  // frequencies.
  if (!(reference > 0)) return band;
  band.reference = reference;
  // The loop stops at the first line with gff ≤ reference/100. Such a line is also ≤ reference/10,
  // so f10 is set no later than f20. With reference 2, a first line at 0.015 sets both to its
  // frequency.
  for (std::size_t k = 1; k < gff.size() && !band.f20_hz; ++k) {
    if (!band.f10_hz && gff[k] <= reference / 10) band.f10_hz = frequency_hz[k];
    if (gff[k] <= reference / 100) band.f20_hz = frequency_hz[k];
  }
  return band;
}

std::size_t peak_search_end(const averaged_spectra& spectra, const std::optional<usable_band>& band) {
  // The frequency is looked up by exact equality. If it is not in spectra.frequency_hz, std::find
  // returns end and the whole length is used.
  if (!band || !band->f20_hz) return spectra.gff.size();
  return static_cast<std::size_t>(
      std::find(spectra.frequency_hz.begin(), spectra.frequency_hz.end(), *band->f20_hz) -
      spectra.frequency_hz.begin());
}

std::optional<h1_peak> find_h1_peak(const averaged_spectra& spectra, const estimates& h, std::size_t last,
                                    double exp_decay_per_s) {
  last = std::min(last, spectra.gff.size());
  double largest = 0;
  // The 1 % threshold is taken from the largest gff over the searched lines only, with 0 Hz
  // excluded.
  for (std::size_t k = 1; k < last; ++k) largest = std::max(largest, spectra.gff[k]);
  std::optional<h1_peak> peak;
  for (std::size_t k = 1; k < last; ++k) {
    const double magnitude = std::abs(h.h1[k]);
    // If the largest gff is not positive, every line is skipped and no peak is returned. Because
    // the comparison below is strict, equal magnitudes keep the earliest line.
    if (spectra.gff[k] < 0.01 * largest || !(largest > 0) || std::isnan(magnitude)) continue;
    if (!peak || magnitude > peak->magnitude) {
      peak = h1_peak{.line = k, .frequency_hz = spectra.frequency_hz[k], .magnitude = magnitude,
                     .coherence = h.coherence[k]};
    }
  }
  // For example, a decay of 10 /s at a 50 Hz peak adds 10 / (2π·50) ≈ 0.0318.
  if (peak) peak->added_damping = exp_decay_per_s / (2 * std::numbers::pi * peak->frequency_hz);
  return peak;
}

}  // namespace qv::frf
