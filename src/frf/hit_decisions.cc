// The checks of every hit and the decisions to drop (hit_decisions.h).
#include "frf/hit_decisions.h"

#include <algorithm>
#include <cmath>

#include "common/number_text.h"
#include "frf/table_reader.h"

namespace qv::frf {

namespace {

// Why a dropped hit was dropped.
std::string drop_reason(const hit_summary& hit) {
  // A hit dropped at the file's edge reports that reason first, then a drop by number; any other
  // dropped hit was auto-rejected, so its check detail names what failed.
  if (!hit.edge_drop.empty()) return hit.edge_drop;
  if (hit.rejected) return "dropped by --reject";
  return hit.check.detail + ", dropped by --auto-reject";
}

// "the force pulse lasts to 0.0125 s of the record, past the force window's
// end at 0.005 s", or nothing when the window holds the whole pulse.
std::string window_cut(std::span<const double> force, double sample_rate_hz, double percent, double window_s) {
  const std::optional<force_pulse> pulse = largest_pulse(force, percent);
  if (!pulse) return "";
  // The pulse's end is one past its last sample, so the last sample is end - 1: with end 126 at
  // 10000 Hz, the pulse lasts to 0.0125 s.
  const double last_s = static_cast<double>(pulse->end - 1) / sample_rate_hz;
  if (last_s <= window_s) return "";
  return "the force pulse lasts to " + common::shortest(last_s) + " s of the record, past the force window's end at " +
         common::shortest(window_s) + " s";
}

}  // namespace

bool is_pulse(std::span<const double> force, double percent) {
  double peak = 0;
  for (double f : force) peak = std::max(peak, std::fabs(f));
  // Quiet samples lie below PERCENT % of the peak. With 1000 samples, at least 500 of them must be
  // quiet for a pulse. An empty record counts as a pulse, and an all-zero non-empty one does not.
  const double level = peak * percent / 100;
  const auto quiet = std::count_if(force.begin(), force.end(), [&](double f) { return std::fabs(f) < level; });
  return 2 * static_cast<std::size_t>(quiet) >= force.size();
}

std::vector<std::optional<force_check>> check_forces(std::vector<hit_summary>& hits,
                                                     std::span<const std::span<const double>> force,
                                                     double sample_rate_hz, const hit_decision_request& request) {
  std::vector<std::optional<force_check>> checks(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i) {
    hit_summary& hit = hits[i];
    // A hit dropped at the edge stays unchecked and keeps an empty force check.
    if (!hit.edge_drop.empty()) continue;
    // Hits cut at a trigger level skip the pulse test. Only a pulse gets force checks, so several
    // responses of one force share them.
    hit.pulse = request.all_pulses || is_pulse(force[i], request.checks.double_hit_percent);
    if (hit.pulse) checks[i] = check_force(force[i], sample_rate_hz, request.checks);
  }
  return checks;
}

void decide_hits(std::vector<hit_summary>& hits, std::span<const std::span<const double>> force,
                 std::span<const std::optional<force_check>> force_checks,
                 std::span<const std::span<const double>> response, double sample_rate_hz,
                 const hit_decision_request& request, std::vector<std::string>& warnings) {
  // Numbers count from 1. A number above the hit count throws, and a number given twice only marks
  // its hit again.
  for (std::size_t number : request.reject) {
    if (number > hits.size()) {
      throw input_error("--reject " + std::to_string(number) + ": there " +
                        (hits.size() == 1 ? "is 1 hit" : "are " + std::to_string(hits.size()) + " hits"));
    }
    hits[number - 1].rejected = true;
  }
  for (std::size_t i = 0; i < hits.size(); ++i) {
    hit_summary& hit = hits[i];
    if (!hit.edge_drop.empty()) {
      warnings.push_back("hit " + std::to_string(hit.number) + " dropped: " + hit.edge_drop);
      continue;
    }
    // A record of random excitation keeps its empty check, so it passes and stays kept unless
    // rejected by number.
    if (!hit.pulse) continue;
    // check_forces() set this check for every pulse hit, so both calls need the same hits, forces
    // and request.
    hit.check = check_hit(*force_checks[i], response[i], request.checks);
    // A hit already dropped by number that fails a check gets neither the auto-reject mark nor a
    // warning.
    if (!hit.check.passed() && !hit.rejected) {
      if (request.auto_reject) {
        hit.auto_rejected = true;
      } else {
        warnings.push_back("hit " + std::to_string(hit.number) + " is kept but failed a check (" +
                           hit.check.detail + "): drop it with --reject " + std::to_string(hit.number) +
                           " or --auto-reject");
      }
    }
    // Only kept hits, pulses or not, are checked against the force window.
    if (request.force_window_s && hit.kept()) {
      hit.window_cut = window_cut(force[i], sample_rate_hz, request.checks.double_hit_percent, *request.force_window_s);
      if (!hit.window_cut.empty()) {
        warnings.push_back("hit " + std::to_string(hit.number) + ": " + hit.window_cut +
                           ": the window cuts the force (give a longer --force-window)");
      }
    }
  }
  // This also throws when there are no hits at all, reporting 0 hits.
  if (std::none_of(hits.begin(), hits.end(), [](const hit_summary& h) { return h.kept(); })) {
    std::string why;
    for (const hit_summary& hit : hits) why += "; hit " + std::to_string(hit.number) + ": " + drop_reason(hit);
    throw input_error("every hit is dropped: nothing to average (" + std::to_string(hits.size()) +
                      (hits.size() == 1 ? " hit)" : " hits)") + why);
  }
}

}  // namespace qv::frf
