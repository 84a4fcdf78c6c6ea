// The workspace and its file slots; see workspace.h.
#include "workspace/workspace.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

// Creates a new file beside `name` under a temporary name and renames it over
// `name`; the descriptor, or -1 with errno set and nothing left behind.
int create_replacing(const char* name) {
  const char* slash = std::strrchr(name, '/');
  const int folder_length = slash ? int(slash - name + 1) : 0;
  char temp[kNameSize + 32];
  int fd = -1;
  // Another process's file under a name tried is never opened (O_EXCL).
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    std::snprintf(temp, sizeof temp, "%.*s.%s.new-%ld-%d", folder_length, name, name + folder_length, long(getpid()),
                  attempt);
    fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  if (rename(temp, name) != 0) {
    const int err = errno;
    unlink(temp);
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Opens `name` for writing where it stands, not emptied yet; the descriptor,
// or -1 with errno set. A pipe without a reader fails at once (ENXIO).
int open_in_place(const char* name) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// The earlier output of the run that `st` is, under another name; null when none.
const char* earlier_output(const workspace& ws, const char* name, const struct stat& st) {
  if (S_ISCHR(st.st_mode)) return nullptr;
  for (int k = 0; k < ws.output_count; ++k) {
    const opened_output& o = ws.outputs[k];
    if (o.device == st.st_dev && o.inode == st.st_ino && std::strcmp(o.name, name) != 0) return o.name;
  }
  return nullptr;
}

// Opens slot s's output; the descriptor, or -1 with s.open_error or
// s.same_file_as set.
int open_output(workspace& ws, file_slot& s) {
  struct stat st;
  const bool found = lstat(s.name, &st) == 0;
  const bool absent = !found && errno == ENOENT;
  // An earlier output may write this file through a link: replacing it would
  // leave that output's text in a file no name leads to.
  if (found && (s.same_file_as = earlier_output(ws, s.name, st)) != nullptr) return -1;
  int fd = -1;
  bool created = false;
  if (absent || (found && S_ISREG(st.st_mode) && !is_open_input(ws, st))) {
    fd = create_replacing(s.name);
    created = fd >= 0;
  }
  // Where nothing can be created (a folder without write permission), an
  // existing file is emptied instead.
  if (fd < 0) fd = open_in_place(s.name);
  if (fd < 0 || fstat(fd, &st) != 0) {
    s.open_error = errno;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // A file just created is no earlier output.
  if (!created && (s.same_file_as = earlier_output(ws, s.name, st)) != nullptr) {
    ::close(fd);
    return -1;
  }
  if (!created && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    s.open_error = errno;
    ::close(fd);
    return -1;
  }
  if (ws.output_count < kOutputsKept) {
    opened_output& o = ws.outputs[ws.output_count++];
    o.device = st.st_dev;
    o.inode = st.st_ino;
    std::memcpy(o.name, s.name, sizeof o.name);
  }
  return fd;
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
  s.same_file_as = nullptr;
  int fd;
  if (mode == open_mode::read) {
    fd = ::open(s.name, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      errno = EISDIR;
    }
    if (fd < 0) s.open_error = errno;
  } else {
    fd = open_output(ws, s);
  }
  if (fd < 0) {
    if (s.name[0] == '\0') s.open_error = ENOENT;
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

void report_open_error(workspace& ws, console& con, const file_slot& s) {
  if (s.same_file_as != nullptr) {
    report_failure(ws, con, "\n Error: cannot open file %s: it is the same file as %s, another output of this run \n",
                   s.name, s.same_file_as);
  } else {
    report_file_error(ws, con, "open", s.name, s.open_error);
  }
}

void report_endless_reply(workspace& ws, console& con) {
  report_failure(ws, con,
                 "\n Error: cannot read standard input: a reply is longer than %ld bytes; "
                 "the replies are two numbers and two file names \n",
                 long(kLongestReply));
}

}  // namespace qv
