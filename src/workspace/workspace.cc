// The workspace record and its file slots; see workspace.h. How a file is
// opened is the platform's (output_file.h).
#include "workspace/workspace.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

namespace qv {

// A function-local static is built once, on the first call, and keeps the large record off the
// stack.
workspace& program_workspace() {
  static workspace ws;
#ifdef MADV_POPULATE_WRITE
  // The run touches the whole record: map its pages in one call rather than a
  // fault per page. Where the call is not known, pages fault in.
  static const bool populated = [] {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // first rounds the record's start up to a page boundary, and last rounds its end down, so only
    // whole pages are advised. For example, with 4096-byte pages, a record at 0x1010 of size
    // 0x3000 gives first 0x2000 and last 0x4000, which is two pages.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(&ws) + page - 1) & ~(page - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(&ws) + sizeof ws) & ~(page - 1);
    // When the record covers no whole page, last <= first and madvise is not called. A failed call
    // only leaves the pages to fault in one by one.
    return last > first && madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0;
  }();
  (void)populated;
#endif
  return ws;
}

void set_slot_name(workspace& ws, int n, const char* name) {
  file_slot& s = ws.slot(n);
  // At most kNameSize - 1 bytes are copied, and the last byte is set to '\0', so a longer name is
  // cut short but still ends in a terminator.
  std::strncpy(s.name, name, kNameSize - 1);
  s.name[kNameSize - 1] = '\0';
}

bool open_slot(workspace& ws, int n, open_mode mode) {
  file_slot& s = ws.slot(n);
  // Both reasons are cleared first, so the reason left afterwards belongs to this open only.
  s.open_error = 0;
  s.same_file_as = nullptr;
  int fd;
  if (mode == open_mode::read) {
    fd = open_input(s.name);
    if (fd < 0) s.open_error = errno;
  } else {
    // The descriptors of the slots open for reading are gathered from slots 1..kSlots and passed
    // to open_output together with the outputs kept so far.
    int open_inputs[kSlots];
    int inputs = 0;
    for (int k = 1; k <= kSlots; ++k) {
      if (ws.slot(k).is_open() && !ws.slot(k).writing) open_inputs[inputs++] = ws.slot(k).fd;
    }
    const output_opening o = open_output(s.name, std::span(open_inputs, inputs),
                                         std::span(ws.outputs, ws.output_count), *ws.disk);
    fd = o.fd;
    s.open_error = o.error;
    s.same_file_as = o.same_file_as;
    // Only the first kOutputsKept outputs are recorded. An output opened after that still opens
    // but is not added to `outputs`.
    if (fd >= 0 && ws.output_count < kOutputsKept) {
      opened_output& kept = ws.outputs[ws.output_count++];
      kept.device = o.device;
      kept.inode = o.inode;
      std::memcpy(kept.name, s.name, sizeof kept.name);
    }
  }
  if (fd < 0) {
    // A slot with an empty name is reported as ENOENT, whatever error the open gave.
    if (s.name[0] == '\0') s.open_error = ENOENT;
    return false;
  }
  s.fd = fd;
  s.writing = mode == open_mode::write;
  if (s.writing) {
    // The slot has one buffer, which either its output or its input stream uses, depending on the
    // mode.
    s.out.attach(fd, s.buffer, sizeof s.buffer, *ws.disk);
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
    // The stream is flushed before its error is read, so a failure in the last buffered write is
    // counted. The error from close is kept only when no earlier error was found.
    s.out.flush();
    err = s.out.error();
    s.out.detach();
    if (ws.disk->close(s.fd) != 0 && err == 0) err = errno;
  } else {
    s.in.detach();
    ::close(s.fd);
  }
  // The slot is marked as holding no file even when closing failed, so a second close_slot call
  // does nothing.
  s.fd = -1;
  s.writing = false;
  if (err != 0) report_file_error(ws, con, "write", s.name, err);
}

void report_file_error(workspace& ws, console& con, const char* what, const char* name, int err) {
  report_failure(ws, con, "\n Error: cannot %s file %s: %s \n", what, name, std::strerror(err));
}

void report_open_error(workspace& ws, console& con, const file_slot& s) {
  // When the output is the same file as an earlier output, that reason takes the place of the
  // errno.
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
