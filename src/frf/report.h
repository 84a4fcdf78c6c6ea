// The console report of a run: what was read, how it was averaged, and the
// figures a user checks first (resolution, peak of |H1|, coherence there).
//
//   std::cout << report_text(result, options);
#pragma once

#include <string>

#include "frf/options.h"
#include "frf/result_files.h"
#include "frf/run.h"

namespace qv::frf {

std::string report_text(const frf_result& result, const run_options& options);

// frf.info's lines: the run's settings and figures, numbers in shortest form.
info_lines info_for(const frf_result& result, const run_options& options);

// A number for the console: six significant digits, "nan" for a NaN.
std::string console_number(double v);

}  // namespace qv::frf
