// An advisory lock on the working folder for the life of the process, so that
// two runs cannot write their results into the same folder at once. No lock
// file is created: the lock is held on the folder itself and ends with the
// process.
//
//   if (lock_working_folder() == folder_lock::busy) { /* another run is here */ }
#pragma once

namespace qv {

enum class folder_lock {
  taken,        // this process holds the lock until it ends
  busy,         // another process holds it
  unsupported,  // the folder or its file system takes no lock: go on without
};

folder_lock lock_working_folder();

}  // namespace qv
