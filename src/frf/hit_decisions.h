// What becomes of each hit of an impact test: checked when its force is a
// pulse, dropped when asked (by number, or every hit that fails a check), and
// the warnings a kept hit that failed a check or a hit dropped at the file's
// edge gives.
//
//   std::vector<hit_summary> hits = ...;          // one per hit, from the pairs or cut_hits()
//   const auto checks = check_forces(hits, force_records, fs, request);   // once per force
//   decide_hits(hits, force_records, checks, response_records, fs, request, warnings);   // throws input_error
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frf/hits.h"

namespace qv::frf {

// One hit of an impact test and the decisions on it.
struct hit_summary {
  std::size_t number = 0;   // from 1
  double start_s = 0;       // its record's start, in the file's time
  double force_peak = 0;    // the largest force in its record (a pair: by magnitude, signed)
  std::string edge_drop{};  // not empty: dropped, its record would pass the file's edge (why)
  bool pulse = true;        // the force is a pulse; else a record of random excitation, not checked
  hit_check check{};        // the checks (none made for a hit dropped at the edge or a random record)
  bool rejected = false;    // dropped by number (--reject)
  bool auto_rejected = false;  // dropped for failing a check (--auto-reject)
  std::string window_cut{};    // not empty: the force window ends inside the force pulse (how)
  bool kept() const { return edge_drop.empty() && !rejected && !auto_rejected; }
};

struct hit_decision_request {
  check_request checks;
  std::vector<std::size_t> reject;  // hit numbers, from 1
  bool auto_reject = false;
  bool all_pulses = false;  // hits cut at a trigger level: every one a pulse
  std::optional<double> force_window_s = std::nullopt;  // the force window's end, from each record's start
};

// Whether a record's force is a pulse: below the double-hit level (PERCENT %
// of its largest absolute value) on at least half of its samples. A hammer
// record is; a record of random excitation is not (most samples of noise
// exceed a tenth of its peak), and the hit checks do not apply to it.
bool is_pulse(std::span<const double> force, double percent);

// The force's part of the checks of every hit not dropped at the edge (its
// force record; empty for such a hit): whether the force is a pulse (set in
// hits) and, for a pulse, its force checks. Several responses of one force
// share them.
std::vector<std::optional<force_check>> check_forces(std::vector<hit_summary>& hits,
                                                     std::span<const std::span<const double>> force,
                                                     double sample_rate_hz, const hit_decision_request& request);

// Checks every hit's response where its force was checked (check_forces())
// and decides on it; adds the warnings, among them a
// force window that ends before a hit's force pulse does (the pulse: the force
// at or above the double-hit level around its peak). Throws input_error for a
// number to reject that is no hit, and when every hit is dropped, saying why
// each one was.
void decide_hits(std::vector<hit_summary>& hits, std::span<const std::span<const double>> force,
                 std::span<const std::optional<force_check>> force_checks,
                 std::span<const std::span<const double>> response, double sample_rate_hz,
                 const hit_decision_request& request, std::vector<std::string>& warnings);

}  // namespace qv::frf
