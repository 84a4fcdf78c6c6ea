// A folder's lock; see folder_lock.h.
#include "common/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qv::common {

folder_lock::folder_lock(const std::string& folder) {
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  int r;
  while ((r = flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r == 0) {
    state_ = taken;
    return;
  }
  error_ = errno;
  state_ = error_ == EWOULDBLOCK ? busy : error_ == ENOLCK || error_ == EOPNOTSUPP ? no_locks : failed;
  close(fd_);
  fd_ = -1;
}

void folder_lock::release() {
  if (fd_ < 0) return;
  close(fd_);  // the lock goes with the last descriptor of the open folder
  fd_ = -1;
}

}  // namespace qv::common
