// The console report of a point: what was read, how it was averaged, and the
// figures a user checks first (resolution, peak of |H1|, coherence there).
//
//   std::cout << report_text(result, request);
#pragma once

#include <string>

#include "frf/analysis.h"

namespace qv::frf_app {

std::string report_text(const frf::analysis& result, const frf::analysis_request& request);

// A number for the console: six significant digits, "nan" for a NaN.
std::string console_number(double v);

}  // namespace qv::frf_app
