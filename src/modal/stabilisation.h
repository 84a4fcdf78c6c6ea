// The stabilisation diagram and the automatic choice of modes from it: each
// pole of an order is compared with the poles of the order below, and a mode
// is a cluster of poles stable in frequency, damping and shape over enough
// orders.
//
//   stabilisation_rules rules = default_rules(max_order);
//   stabilisation s = stabilise(lscf_poles(band, max_order), rules);
//   for (const diagram_pole& p : s.poles) if (p.status == pole_status::selected) ...;
//   s.selected: the chosen pole of each mode, rising frequency
//
// A pole's status against the order below: `new` (no pole there within the
// frequency tolerance, or a damping ratio outside (0, max_damping)),
// `frequency` (only the frequency within tolerance), `damping` (frequency and
// damping), `shape` (frequency and shape MAC), `stable` (all three). The
// stable poles are grouped in rising frequency, a group ending where the next
// pole is more than the frequency tolerance above the last; a group holding
// stable poles of at least min_stable_orders orders is a mode, and its
// pole at the highest order is `selected`.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "modal/lscf.h"

namespace qv::modal {

struct stabilisation_rules {
  double frequency_tolerance = 0.01;  // relative
  double damping_tolerance = 0.05;    // relative
  double min_mac = 0.98;
  double max_damping = 0.2;
  int min_stable_orders = 4;
};

// The rules with min_stable_orders = max(4, max_order / 5).
stabilisation_rules default_rules(int max_order);

// The rules in words, one per line, as the report and modes.info give them.
std::vector<std::string> describe(const stabilisation_rules& rules);

enum class pole_status { new_pole, frequency, damping, shape, stable, selected };
const char* status_name(pole_status status);

struct diagram_pole {
  int order = 0;
  estimated_pole pole{};
  pole_status status = pole_status::new_pole;
};

struct stabilisation {
  std::vector<diagram_pole> poles{};     // by order, then rising frequency
  std::vector<estimated_pole> selected{};  // one per mode, rising frequency
  std::vector<int> stable_orders{};      // per mode: how many orders hold it stable
};

double mac(const std::vector<std::complex<double>>& a, const std::vector<std::complex<double>>& b);

stabilisation stabilise(const std::vector<model_order>& orders, const stabilisation_rules& rules);

}  // namespace qv::modal
