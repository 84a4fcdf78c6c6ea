// The whole command: options, then one point or a whole test, and the exit
// status. main() is only run_command(), so tests run the command in-process:
//
//   std::ostringstream out, err;
//   int status = run_command({"quorvid-frf", "-o", dir, "f.txt", "x.txt"}, out, err);
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace qv::frf_app {

// args[0] is the program's name. The report goes to out, errors and warnings
// to err; returns the exit status (options.h lists them).
int run_command(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace qv::frf_app
