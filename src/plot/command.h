// The command quorvid-plot: its options, its help, its messages and exit
// status; the drawing itself is draw_folder().
//
//   return qv::plot::run_command(args, std::cout, std::cerr, stop_fd, true);
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace qv::plot {

// Runs the command on args (without the program's name); the paths of the
// pictures go to out as each is put in place, messages to err. stop_fd and
// renderer_default_xfsz as in settings.
int run_command(std::span<const std::string> args, std::ostream& out, std::ostream& err, int stop_fd = -1,
                bool renderer_default_xfsz = false);

}  // namespace qv::plot
