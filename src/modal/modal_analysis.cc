/*
 * Runs the pole estimator, the stabilisation diagram and the modal fit in turn, feeding the
 * diagram's selected poles into the fit.
 */
#include "modal/modal_analysis.h"

#include <algorithm>

namespace qv::modal {

modal_analysis analyse_modes(const frf_band& band, const analysis_request& request) {
  modal_analysis a;
  // A one-line band gives 0 here, which lscf_poles rejects.
  a.max_order = std::min<int>(request.max_order, static_cast<int>(band.lines()) - 1);
  a.rules = default_rules(a.max_order);
  a.diagram = stabilise(lscf_poles(band, a.max_order), a.rules);
  if (a.diagram.selected.empty()) return a;
  fit_request fit{.exp_decay_per_s = request.exp_decay_per_s, .driving_output = request.driving_output};
  for (const estimated_pole& p : a.diagram.selected) fit.poles.push_back(p.lambda);
  a.fit = fit_modes(band, fit);
  return a;
}

}  // namespace qv::modal
