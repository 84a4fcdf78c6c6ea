// The whole quorvid-modes command: options, inputs, the modal analysis, the
// result files as one set and the report; each failure becomes a message
// naming the file and the reason, and an exit status that never claims more
// than was done (0 modes written, 2 written with a warning, 1 no result, 64
// usage).
//
//   int status = run_modes(args, std::cout, std::cerr);  // args[0] is the program name
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace qv::modes_app {

int run_modes(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// main(): run_modes on the process's arguments and standard streams.
int run_command(int argc, char** argv);

}  // namespace qv::modes_app
