// Replacing a file whole, for every program's outputs: the new text goes to a
// temporary file beside the old one (".NAME.new-PID-N") and is renamed over
// it, so that a reader sees the old file or the new one, never a mix or a
// half-written file.
//
//   qv::common::replacement out("results/frf.csv");   // throws file_error
//   out.text() += header;
//   for (...) { append_lines(out.text()); out.write_if_full(); }
//   out.commit();            // writes the rest, closes, renames; throws file_error
//   // not committed (an exception on the way): the destructor removes the temp
//
// A set of files of one run is committed together with commit_together():
// every file complete before the first is renamed. A program that claims its
// output names when it opens them (quorvid) renames at once with
// commit_at_open() and then writes into the file under its final name.
//
// Every disk effect goes through a `disk`, system_disk() unless a test passes
// another: a test double can make the Nth create, write, sync, close or rename
// fail and check what is left on disk.
//
// Temp names are registered while they exist; SIGINT, SIGTERM and SIGHUP (when
// not ignored or caught by the program) remove them before the program ends by
// the signal, and a program with handlers of its own calls
// remove_registered_temps() in them. remove_stale_temps() clears the temps a
// process that no longer runs left in a folder (a kill -9, a crash).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::common {

// Every effect on the disk of writing and replacing a file, as the POSIX calls
// of the same names: a descriptor or 0 on success, -1 with errno set on failure.
class disk {
 public:
  virtual ~disk() = default;
  // open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode): a new file only.
  virtual int create_new(const char* path, mode_t mode) = 0;
  // open(path, flags, mode), for a file written where it stands.
  virtual int open(const char* path, int flags, mode_t mode) = 0;
  // fcntl(fd, F_SETFL, flags).
  virtual int set_flags(int fd, int flags) = 0;
  virtual ssize_t write(int fd, const void* data, std::size_t size) = 0;
  virtual int sync(int fd) = 0;  // fsync
  virtual int truncate(int fd, off_t length) = 0;  // ftruncate
  virtual int close(int fd) = 0;
  virtual int rename(const char* from, const char* to) = 0;
  virtual int unlink(const char* path) = 0;
};

// The operating system's disk.
disk& system_disk();

// Writes all of text to fd, again after a short write or an interrupted one;
// 0, or the errno of the failure (EIO for a write that wrote nothing).
int write_all(disk& d, int fd, std::string_view text);

// A file that cannot be written; what() is "PATH: REASON", with REASON
// "cannot create a file in the folder DIR: <strerror>" or "cannot write: <strerror>".
class file_error : public std::runtime_error {
 public:
  file_error(const std::string& path, const std::string& reason, int error_number);
  const std::string& path() const { return path_; }
  int error_number() const { return error_number_; }

 private:
  std::string path_;
  int error_number_;
};

// The folder of path as a message names it: "." for a bare name.
std::string folder_of(const std::string& path);

// Whether the temp is synced to the disk (fsync) before it is renamed.
enum class sync_mode { none, before_rename };

// One file replaced whole; see the top of this file.
class replacement {
 public:
  // Creates the temp beside path (the folder must exist); throws file_error.
  explicit replacement(std::string path, disk& d = system_disk(), sync_mode sync = sync_mode::none);
  ~replacement();  // closes; removes the temp unless committed
  replacement(const replacement&) = delete;
  replacement& operator=(const replacement&) = delete;

  const std::string& path() const { return path_; }
  const std::string& temp_path() const { return temp_; }

  // The text not yet written: append to it, then write_if_full() now and then.
  std::string& text() { return buffer_; }
  void append(std::string_view more);
  // Writes the text out once it holds a large block; throws file_error.
  void write_if_full();

  // Writes the rest, syncs (sync_mode::before_rename) and closes: the file is
  // complete on disk, not yet in place. Throws file_error; a second call does
  // nothing.
  void finish();
  // finish(), then renames the temp over the path. Throws file_error.
  void commit();
  bool committed() const { return committed_; }

  // Renames the new file over the path at once, while it is still open and
  // before its text is written (nothing is buffered yet); finish() or
  // release() follow. Throws file_error.
  void commit_at_open();
  // After commit_at_open(): hands over the descriptor, which the caller
  // writes and closes through the same disk; the replacement is done with it.
  int release();

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  disk& disk_;
  sync_mode sync_;
  std::string path_, temp_, buffer_;
  std::unique_ptr<char[]> registered_;  // temp_'s copy in the signal-time registry
  int fd_ = -1;
  bool finished_ = false, committed_ = false;

  [[noreturn]] void fail(int error) const;
  void write_buffer();
  void rename_over();
  void forget_temp();
};

// Finishes every file, then renames them in the given order (the file that
// marks a complete set last). When a file cannot be finished, none is renamed;
// the temps go with their replacements. Throws file_error.
void commit_together(std::span<replacement* const> in_order);

// Removes the temps registered now (async-signal-safe: for signal handlers).
void remove_registered_temps() noexcept;

// Removes from folder the temps (".NAME.new-PID-N") of processes that no
// longer exist; the number removed. Another running process's temps stay.
int remove_stale_temps(const std::string& folder, disk& d = system_disk());

}  // namespace qv::common
