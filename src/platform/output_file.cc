// Opening the files of a run; see output_file.h.
#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {
namespace {

// True when one of the open inputs is the file described by st.
bool is_open_input(std::span<const int> open_inputs, const struct stat& st) {
  for (const int fd : open_inputs) {
    struct stat open_st;
    if (fstat(fd, &open_st) == 0 && open_st.st_dev == st.st_dev && open_st.st_ino == st.st_ino) return true;
  }
  return false;
}

// Creates a new file beside name under a temporary name and renames it over
// name; the descriptor, or -1 with errno set and nothing left behind.
int create_replacing(const char* name, common::disk& disk) {
  try {
    common::replacement file(name, disk);
    file.commit_at_open();
    return file.release();
  } catch (const common::file_error& e) {
    errno = e.error_number();
    return -1;
  }
}

// Opens name for writing where it stands, not emptied yet; the descriptor,
// or -1 with errno set. A pipe without a reader fails at once (ENXIO).
int open_in_place(const char* name, common::disk& disk) {
  const int fd = disk.open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || disk.set_flags(fd, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    disk.close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// The earlier output of the run that st is, under another name; null when none.
const char* earlier_output(std::span<const opened_output> earlier, const char* name, const struct stat& st) {
  if (S_ISCHR(st.st_mode)) return nullptr;
  for (const opened_output& o : earlier) {
    if (o.device == st.st_dev && o.inode == st.st_ino && std::strcmp(o.name, name) != 0) return o.name;
  }
  return nullptr;
}

}  // namespace

int open_input(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fd = -1;
    errno = EISDIR;
  }
  return fd;
}

output_opening open_output(const char* name, std::span<const int> open_inputs,
                           std::span<const opened_output> earlier, common::disk& disk) {
  output_opening o;
  struct stat st;
  const bool found = lstat(name, &st) == 0;
  const bool absent = !found && errno == ENOENT;
  // An earlier output may write this file through a link: replacing it would
  // leave that output's text in a file no name leads to.
  if (found && (o.same_file_as = earlier_output(earlier, name, st)) != nullptr) return o;
  int fd = -1;
  bool created = false;
  if (absent || (found && S_ISREG(st.st_mode) && !is_open_input(open_inputs, st))) {
    fd = create_replacing(name, disk);
    created = fd >= 0;
  }
  // Where nothing can be created (a folder without write permission), an
  // existing file is emptied instead.
  if (fd < 0) fd = open_in_place(name, disk);
  if (fd < 0 || fstat(fd, &st) != 0) {
    o.error = errno;
    if (fd >= 0) disk.close(fd);
    return o;
  }
  // A file just created is no earlier output.
  if (!created && (o.same_file_as = earlier_output(earlier, name, st)) != nullptr) {
    disk.close(fd);
    return o;
  }
  if (!created && S_ISREG(st.st_mode) && disk.truncate(fd, 0) != 0) {
    o.error = errno;
    disk.close(fd);
    return o;
  }
  o.fd = fd;
  o.device = st.st_dev;
  o.inode = st.st_ino;
  return o;
}

}  // namespace qv
