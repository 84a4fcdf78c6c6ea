/*
 * Builds the stabilisation diagram and picks modes from it: stabilise rates each pole against the
 * poles of the order just before it, using mac and the rules' tolerances, then groups the stable
 * poles by frequency and marks as selected one pole of each group that spans enough orders.
 * default_rules, describe and status_name supply the rules, their wording and the status text.
 */
#include "modal/stabilisation.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "modal/result_layout.h"

namespace qv::modal {

stabilisation_rules default_rules(int max_order) {
  stabilisation_rules rules;
  // Integer division: a max_order of 30 gives 6, and any max_order below 25 gives 4.
  rules.min_stable_orders = std::max(4, max_order / 5);
  return rules;
}

std::vector<std::string> describe(const stabilisation_rules& r) {
  const auto percent = [](double v) { return std::to_string(static_cast<int>(std::lround(v * 100))) + " %"; };
  char mac_text[32];
  std::snprintf(mac_text, sizeof mac_text, "%.2f", r.min_mac);
  return {"frequency stable: within " + percent(r.frequency_tolerance) + " of a pole of the order below",
          "damping stable: damping ratio within " + percent(r.damping_tolerance) + " of that pole's",
          std::string("shape stable: MAC with that pole's shape at least ") + mac_text,
          "physical: 0 < damping ratio < " + percent(r.max_damping) + " (else new)",
          "a mode: stable poles (all three) grouped within " + percent(r.frequency_tolerance) +
              " in frequency over at least " + std::to_string(r.min_stable_orders) +
              " orders; its pole of the highest order is selected"};
}

const char* status_name(pole_status status) { return kStatusNames[static_cast<int>(status)]; }

// The MAC is |a^H b|^2 / (|a|^2 |b|^2), from 0 to 1 and blind to a complex scale (b = 2j a gives
// 1). Only the shorter vector's length is compared, and an empty or all-zero vector gives 0.
double mac(const std::vector<std::complex<double>>& a, const std::vector<std::complex<double>>& b) {
  std::complex<double> cross = 0;
  double aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    cross += std::conj(a[i]) * b[i];
    aa += std::norm(a[i]);
    bb += std::norm(b[i]);
  }
  return aa > 0 && bb > 0 ? std::norm(cross) / (aa * bb) : 0;
}

stabilisation stabilise(const std::vector<model_order>& orders, const stabilisation_rules& rules) {
  stabilisation s;
  const model_order* below = nullptr;
  for (const model_order& order : orders) {
    for (const estimated_pole& p : order.poles) {
      diagram_pole d{.order = order.order, .pole = p};
      // A pole on the first order, or one without a damping ratio in (0, max_damping), stays new.
      const bool physical = p.damping_ratio > 0 && p.damping_ratio < rules.max_damping;
      if (physical && below) {
        int best = -1;
        double best_gap = 0;
        for (const estimated_pole& q : below->poles) {
          // The gap is relative to the lower order's pole: 101 Hz against 100 Hz gives 0.01, which
          // still passes a tolerance of 0.01.
          const double gap = std::abs(p.frequency_hz - q.frequency_hz) / q.frequency_hz;
          if (gap > rules.frequency_tolerance) continue;
          const bool damping_ok = std::abs(p.damping_ratio - q.damping_ratio) <= rules.damping_tolerance * q.damping_ratio;
          const bool shape_ok = mac(p.shape, q.shape) >= rules.min_mac;
          const int score = 1 + damping_ok + 2 * shape_ok;  // stable 4, shape 3, damping 2, frequency 1
          // The highest score wins, and a tie goes to the smaller gap. best stays -1 when nothing
          // is within tolerance, which leaves the pole new.
          if (score > best || (score == best && gap < best_gap)) best = score, best_gap = gap;
        }
        if (best == 4) d.status = pole_status::stable;
        else if (best == 3) d.status = pole_status::shape;
        else if (best == 2) d.status = pole_status::damping;
        else if (best == 1) d.status = pole_status::frequency;
      }
      s.poles.push_back(std::move(d));
    }
    below = &order;
  }

  // Group the stable poles in rising frequency.
  std::vector<std::size_t> stable;
  for (std::size_t i = 0; i < s.poles.size(); ++i)
    if (s.poles[i].status == pole_status::stable) stable.push_back(i);
  std::sort(stable.begin(), stable.end(), [&](std::size_t a, std::size_t b) {
    return s.poles[a].pole.frequency_hz < s.poles[b].pole.frequency_hz;
  });
  for (std::size_t first = 0; first < stable.size();) {
    std::size_t last = first + 1;
    // Only neighbours are compared, so a group can span more than the tolerance: 100, 100.9 and
    // 101.8 Hz form one group at 1 %.
    while (last < stable.size() &&
           s.poles[stable[last]].pole.frequency_hz - s.poles[stable[last - 1]].pole.frequency_hz <=
               rules.frequency_tolerance * s.poles[stable[last - 1]].pole.frequency_hz)
      ++last;
    std::map<int, std::size_t> by_order;  // the highest order's pole is chosen
    // emplace keeps the first pole of each order, so an order counts once however many of its
    // poles fall in the group.
    for (std::size_t i = first; i < last; ++i) by_order.emplace(s.poles[stable[i]].order, stable[i]);
    if (static_cast<int>(by_order.size()) >= rules.min_stable_orders) {
      diagram_pole& chosen = s.poles[by_order.rbegin()->second];
      chosen.status = pole_status::selected;
      s.selected.push_back(chosen.pole);
      s.stable_orders.push_back(static_cast<int>(by_order.size()));
    }
    first = last;
  }
  return s;
}

}  // namespace qv::modal
