// The checks of every hit and the decisions to drop (hit_decisions.h).
#include "frf/hit_decisions.h"

#include <algorithm>
#include <cmath>

#include "frf/table_reader.h"

namespace qv::frf {

bool is_pulse(std::span<const double> force, double percent) {
  double peak = 0;
  for (double f : force) peak = std::max(peak, std::fabs(f));
  const double level = peak * percent / 100;
  const auto quiet = std::count_if(force.begin(), force.end(), [&](double f) { return std::fabs(f) < level; });
  return 2 * static_cast<std::size_t>(quiet) >= force.size();
}

void decide_hits(std::vector<hit_summary>& hits, std::span<const std::span<const double>> force,
                 std::span<const std::span<const double>> response, double sample_rate_hz,
                 const hit_decision_request& request, std::vector<std::string>& warnings) {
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
    hit.pulse = request.all_pulses || is_pulse(force[i], request.checks.double_hit_percent);
    if (!hit.pulse) continue;
    hit.check = check_hit(force[i], response[i], sample_rate_hz, request.checks);
    if (hit.check.passed() || hit.rejected) continue;
    if (request.auto_reject) {
      hit.auto_rejected = true;
    } else {
      warnings.push_back("hit " + std::to_string(hit.number) + " is kept but failed a check (" + hit.check.detail +
                         "): drop it with --reject " + std::to_string(hit.number) + " or --auto-reject");
    }
  }
  if (std::none_of(hits.begin(), hits.end(), [](const hit_summary& h) { return h.kept(); })) {
    throw input_error("every hit is dropped: nothing to average (" + std::to_string(hits.size()) +
                      (hits.size() == 1 ? " hit)" : " hits)"));
  }
}

}  // namespace qv::frf
