// A disk for tests that fails the Nth call of an operation, or the Nth call of
// any operation, with a chosen errno, and counts the calls; everything else
// goes to the real disk. A close that is made to fail still closes, as Linux
// does.
//
//   fault_disk d;
//   d.fail_call(3, ENOSPC);               // the third disk effect of any kind
//   d.fail(disk_op::rename, 1, EXDEV);    // the first rename
//   ... code under test given d ...
//   d.calls(disk_op::write), d.total_calls(), d.failed()
#pragma once

#include <cerrno>
#include <string>

#include "common/replace_file.h"

namespace qv_test {

enum class disk_op { create_new, open, set_flags, write, sync, truncate, close, rename, unlink, count };

inline const char* op_name(disk_op op) {
  static const char* const names[] = {"create_new", "open",  "set_flags", "write", "sync",
                                      "truncate",   "close", "rename",    "unlink"};
  return names[static_cast<int>(op)];
}

class fault_disk : public qv::common::disk {
 public:
  explicit fault_disk(qv::common::disk& real = qv::common::system_disk()) : real_(real) {}

  // The nth call (from 1) of op fails with error.
  void fail(disk_op op, int nth, int error) {
    fail_op_ = op;
    fail_nth_ = nth;
    error_ = error;
  }
  // The nth call (from 1) of any operation fails with error.
  void fail_call(int nth, int error) {
    fail_op_ = disk_op::count;
    fail_nth_ = nth;
    error_ = error;
  }
  int calls(disk_op op) const { return calls_[static_cast<int>(op)]; }
  int total_calls() const { return total_; }
  // The operation that was made to fail, or disk_op::count when none was.
  disk_op failed() const { return failed_; }

  int create_new(const char* path, mode_t mode) override {
    return fails(disk_op::create_new) ? -1 : real_.create_new(path, mode);
  }
  int open(const char* path, int flags, mode_t mode) override {
    return fails(disk_op::open) ? -1 : real_.open(path, flags, mode);
  }
  int set_flags(int fd, int flags) override { return fails(disk_op::set_flags) ? -1 : real_.set_flags(fd, flags); }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    return fails(disk_op::write) ? -1 : real_.write(fd, data, size);
  }
  int sync(int fd) override { return fails(disk_op::sync) ? -1 : real_.sync(fd); }
  int truncate(int fd, off_t length) override {
    return fails(disk_op::truncate) ? -1 : real_.truncate(fd, length);
  }
  int close(int fd) override {
    const bool fail_it = fails(disk_op::close);
    const int result = real_.close(fd);
    if (!fail_it) return result;
    errno = error_;
    return -1;
  }
  int rename(const char* from, const char* to) override {
    return fails(disk_op::rename) ? -1 : real_.rename(from, to);
  }
  int unlink(const char* path) override { return fails(disk_op::unlink) ? -1 : real_.unlink(path); }

 private:
  qv::common::disk& real_;
  int calls_[static_cast<int>(disk_op::count)] = {};
  int total_ = 0;
  disk_op fail_op_ = disk_op::count;
  int fail_nth_ = 0;
  int error_ = 0;
  disk_op failed_ = disk_op::count;

  bool fails(disk_op op) {
    const int of_op = ++calls_[static_cast<int>(op)];
    const int of_all = ++total_;
    const bool hit = fail_nth_ > 0 && (fail_op_ == disk_op::count ? of_all == fail_nth_ : fail_op_ == op && of_op == fail_nth_);
    if (!hit) return false;
    failed_ = op;
    errno = error_;
    return true;
  }
};

}  // namespace qv_test
