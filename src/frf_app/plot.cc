// quorvid-plot run as a child process, its output collected through a pipe.
#include "frf_app/plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// The process environment, handed to quorvid-plot unchanged so that its own PATH search for
// gnuplot and its settings work as they would from a shell.
extern char** environ;

namespace qv::frf_app {

namespace {

// quorvid-plot beside the running program (the build folder and the
// installation both put it there), else the name alone for a PATH search.
std::string plot_program() {
  std::vector<char> self(4096);
  // readlink does not end the text with a zero byte, so one byte is kept back and only the n bytes
  // it reports are used; when it fails, n is negative and the name alone is searched in PATH.
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n > 0) {
    std::string path(self.data(), static_cast<std::size_t>(n));
    // The folder part of the path keeps its final slash, so "/opt/q/bin/quorvid-frf" becomes
    // "/opt/q/bin/quorvid-plot".
    path = path.substr(0, path.rfind('/') + 1) + "quorvid-plot";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "quorvid-plot";
}

}  // namespace

plot_outcome draw_pictures(const std::string& folder, const std::string& title, const command_options& options) {
  std::vector<std::string> args = {plot_program(), "--title", title};
  if (!options.force_unit.empty()) args.insert(args.end(), {"--force-unit", options.force_unit});
  if (!options.response_unit.empty()) args.insert(args.end(), {"--response-unit", options.response_unit});
  args.insert(args.end(), {"--", folder});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  // Both ends close on exec, so no other child holds them open; the dup2 actions below give the
  // child its own copies as 1 and 2.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {127, std::string("cannot make a pipe: ") + std::strerror(errno)};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  // Standard output and standard error share one pipe, so the output keeps the order in which
  // quorvid-plot wrote it.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  plot_outcome outcome;
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return {127, args[0] + ": cannot be started: " + std::strerror(spawned)};
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal reports 128 plus the signal number, as a shell does.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace qv::frf_app
