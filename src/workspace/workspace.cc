// The workspace and its file slots; see workspace.h.
#include "workspace/workspace.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv {
namespace {

// True when an input open in a slot of the run is the file described by st.
bool is_open_input(workspace& ws, const struct stat& st) {
  for (int n = 1; n <= kSlots; ++n) {
    const file_slot& s = ws.slot(n);
    struct stat open_st;
    if (s.is_open() && !s.writing && fstat(s.fd, &open_st) == 0 && open_st.st_dev == st.st_dev &&
        open_st.st_ino == st.st_ino) {
      return true;
    }
  }
  return false;
}

// Opens an output by name; the descriptor, or -1 with errno set.
int open_output(workspace& ws, const char* name) {
  struct stat st;
  if (lstat(name, &st) == 0 && S_ISREG(st.st_mode) && !is_open_input(ws, st)) {
    // Removing the old file takes it out of the way whole; where it cannot be
    // removed (a folder without write permission), it is emptied instead.
    unlink(name);
  }
  return ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

}  // namespace

workspace& program_workspace() {
  static workspace ws;
#ifdef MADV_POPULATE_WRITE
  // The run touches the whole record: map its pages in one call rather than a
  // fault per page. Where the call is not known, pages fault in.
  static const bool populated = [] {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(&ws) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(&ws) + sizeof ws) & ~(page - 1);
    return last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0;
  }();
  (void)populated;
#endif
  return ws;
}

void set_slot_name(workspace& ws, int n, const char* name) {
  file_slot& s = ws.slot(n);
  std::strncpy(s.name, name, kNameSize - 1);
  s.name[kNameSize - 1] = '\0';
}

bool open_slot(workspace& ws, int n, open_mode mode) {
  file_slot& s = ws.slot(n);
  s.open_error = 0;
  int fd;
  if (mode == open_mode::read) {
    fd = ::open(s.name, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      errno = EISDIR;
    }
  } else {
    fd = open_output(ws, s.name);
  }
  if (fd < 0) {
    s.open_error = s.name[0] == '\0' ? ENOENT : errno;
    return false;
  }
  s.fd = fd;
  s.writing = mode == open_mode::write;
  if (s.writing) {
    s.out.attach(fd, s.buffer, sizeof s.buffer);
  } else {
    s.in.attach(fd, s.buffer, sizeof s.buffer);
  }
  return true;
}

void close_slot(workspace& ws, console& con, int n) {
  file_slot& s = ws.slot(n);
  if (!s.is_open()) return;
  int err = 0;
  if (s.writing) {
    s.out.flush();
    err = s.out.error();
    s.out.detach();
  } else {
    s.in.detach();
  }
  if (::close(s.fd) != 0 && err == 0 && s.writing) err = errno;
  s.fd = -1;
  s.writing = false;
  if (err != 0) report_file_error(ws, con, "write", s.name, err);
}

void report_file_error(workspace& ws, console& con, const char* what, const char* name, int err) {
  report_failure(ws, con, "\n Error: cannot %s file %s: %s \n", what, name, std::strerror(err));
}

}  // namespace qv
