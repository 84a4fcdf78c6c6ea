// quorvid-frf: the averaged frequency response of force/response pairs.
// Everything is in run_command(); see `quorvid-frf --help`.
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "frf_app/command.h"

int main(int argc, char** argv) {
  // Past a file-size limit a write fails (and is reported) instead of killing the run;
  // a reader of the report that has gone (| head) fails a write, reported at the end.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  try {
    const std::vector<std::string> args(argv, argv + argc);
    return qv::frf_app::run_command(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    // Nothing the run could not finish ends in an abort: it is named, status 1.
    std::cerr << "quorvid-frf: " << e.what() << "\n";
    return 1;
  }
}
