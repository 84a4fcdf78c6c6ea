// The whole modal estimation of a band of FRFs: the poles of every model
// order, the stabilisation diagram and its modes, and the fit of the modes.
//
//   modal_analysis a = analyse_modes(band, {.max_order = 60, .driving_output = 4});
//   a.fit.modes: frequency, damping ratio, their deviations, shapes
//   a.diagram.poles: every pole of every order with its status
#pragma once

#include <cstddef>
#include <optional>

#include "modal/frf_band.h"
#include "modal/modal_fit.h"
#include "modal/stabilisation.h"

namespace qv::modal {

constexpr int kDefaultMaxOrder = 60;

struct analysis_request {
  int max_order = kDefaultMaxOrder;
  double exp_decay_per_s = 0;
  std::optional<std::size_t> driving_output{};
};

struct modal_analysis {
  stabilisation_rules rules{};
  int max_order = 0;  // as used: at most the band's line count less 1
  stabilisation diagram{};
  modal_fit fit{};  // no modes when the diagram has none
};

// Throws std::invalid_argument as lscf_poles does.
modal_analysis analyse_modes(const frf_band& band, const analysis_request& request);

}  // namespace qv::modal
