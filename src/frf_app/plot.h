// The pictures of a result folder, drawn by quorvid-plot (a script beside the
// programs, which runs gnuplot):
//
//   plot_outcome p = draw_pictures("out/P12", "P12", options);
//   if (p.status != 0) warn(p.output);
#pragma once

#include <string>

#include "frf_app/options.h"

namespace qv::frf_app {

struct plot_outcome {
  int status = 0;      // quorvid-plot's exit status; 127 when it cannot be started
  std::string output;  // its standard output and standard error, as they came
};

// quorvid-plot from beside this program, else from PATH; the title and the
// units of the options passed on. Safe to call from several threads.
plot_outcome draw_pictures(const std::string& folder, const std::string& title, const command_options& options);

}  // namespace qv::frf_app
