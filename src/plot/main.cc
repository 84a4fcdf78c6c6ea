// quorvid-plot: the pictures of a result folder of quorvid or quorvid-frf.
// SIGINT, SIGTERM and SIGHUP stop the drawing through a pipe: gnuplot is
// ended, no picture is replaced, and the status is 128 + the signal.
#include <fcntl.h>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "plot/command.h"

namespace {

int stop_pipe[2] = {-1, -1};

extern "C" void on_stop(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] const ssize_t ignored = ::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int stop_fd = -1;
  if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    stop_fd = stop_pipe[0];
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      // A signal ignored by the caller (nohup) stays ignored.
      if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) ::sigaction(sig, &action, nullptr);
    }
  }
  // A write past a file size limit fails with EFBIG and is reported, rather
  // than ending this program; gnuplot keeps the action it was given.
  struct sigaction xfsz {};
  const bool xfsz_default = ::sigaction(SIGXFSZ, nullptr, &xfsz) == 0 && xfsz.sa_handler == SIG_DFL;
  if (xfsz_default) ::signal(SIGXFSZ, SIG_IGN);
  return qv::plot::run_command(args, std::cout, std::cerr, stop_fd, xfsz_default);
}
