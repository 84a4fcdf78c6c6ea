// Shared file handling of the cross-spectral stages; see cross_files.h.
#include "cross/cross_files.h"

namespace qv {

bool open_slot_files(workspace& ws, console& con, const slot_file* files, int count) {
  // Every slot is named and opened before any is checked, so the check loop below sees the whole
  // list.
  for (int n = 0; n < count; ++n) {
    set_slot_name(ws, files[n].slot, files[n].name);
    open_slot(ws, files[n].slot, files[n].mode);
  }
  for (int n = 0; n < count; ++n) {
    const file_slot& s = ws.slot(files[n].slot);
    if (!s.is_open()) report_open_error(ws, con, s);
  }
  // Success is judged by ws.failed, so a failure marked before this call also closes these slots
  // and returns false.
  if (!ws.failed) return true;
  for (int n = 0; n < count; ++n) close_slot(ws, con, files[n].slot);
  return false;
}

bool read_columns(workspace& ws, int n, double& freq, double& re, double& im) {
  // Zeroing first is what makes a field that does not convert read as 0.
  freq = re = im = 0;
  return scan_columns(ws.slot(n).in, freq, re, im) > 0;
}

void check_read_error(workspace& ws, console& con, int n) {
  const file_slot& s = ws.slot(n);
  // Only an open slot that is being read is checked; write slots are not.
  if (s.is_open() && !s.writing && s.in.error() != 0) {
    report_file_error(ws, con, "read", s.name, s.in.error());
  }
}

}  // namespace qv
