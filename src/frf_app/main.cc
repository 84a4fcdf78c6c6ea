// quorvid-frf: the averaged frequency response of force/response pairs.
// Everything is in run_command(); see `quorvid-frf --help`.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "frf_app/command.h"

int main(int argc, char** argv) {
  // Past a file-size limit a write fails (and is reported) instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv, argv + argc);
  return qv::frf_app::run_command(args, std::cout, std::cerr);
}
