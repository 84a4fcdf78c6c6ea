// The console over standard input, output and error, or over memory for tests.
#include "platform/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

bool open_missing_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the ones below it are open.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != fd) return false;
  }
  return true;
}

console::console() {
  in.attach(STDIN_FILENO, in_buffer, sizeof in_buffer);
  out.attach(STDOUT_FILENO, out_buffer, sizeof out_buffer);
  err.attach(STDERR_FILENO, err_buffer, sizeof err_buffer);
}

console::console(const std::string& replies, std::string* transcript, std::string* errors) : replies_(replies) {
  in.attach_memory(replies_.data(), replies_.size());
  out.attach_string(transcript, out_buffer, sizeof out_buffer);
  err.attach_string(errors, err_buffer, sizeof err_buffer);
}

}  // namespace qv
