// The working folder's lock; see folder_lock.h.
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

folder_lock lock_working_folder() {
  const int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return folder_lock::unsupported;
  int r;
  while ((r = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r == 0) return folder_lock::taken;  // fd stays open: the lock lasts until exit
  const bool busy = errno == EWOULDBLOCK;
  close(fd);
  return busy ? folder_lock::busy : folder_lock::unsupported;
}

}  // namespace qv
