// An advisory lock on a folder, so that two runs cannot write their results
// into the same folder at once. No lock file is created: the lock is held on
// the folder itself, until release() or the end of the process.
//
//   qv::common::folder_lock lock("results");   // tries at once, never waits
//   if (lock.state() == folder_lock::busy) { /* another run is here */ }
//   ...                                         // write the results
//   lock.release();                             // before waiting for the user
//
// quorvid locks its working folder, quorvid-frf its output folder.
#pragma once

#include <string>

namespace qv::common {

class folder_lock {
 public:
  enum status {
    taken,     // this process holds the lock
    busy,      // another process holds it
    no_locks,  // the folder's file system takes no locks (ENOLCK, EOPNOTSUPP)
    failed,    // the folder cannot be opened or locked for another reason
  };

  explicit folder_lock(const std::string& folder = ".");
  ~folder_lock() { release(); }
  folder_lock(const folder_lock&) = delete;
  folder_lock& operator=(const folder_lock&) = delete;

  status state() const { return state_; }
  // The errno behind no_locks and failed.
  int error() const { return error_; }
  // Gives the lock up (nothing when it is not held).
  void release();

 private:
  int fd_ = -1;
  status state_ = failed;
  int error_ = 0;
};

}  // namespace qv::common
