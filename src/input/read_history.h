// The time-history reader: parses the input in slot 1 once, from its start to
// its end or to record 262,144, keeping the amplitudes in the real parts of
// `signal` and the times the time base and the checks need; sizes the
// transform to the largest power of two not above the count, checks that the
// used records' times never go back, prints the time base and statistics and
// closes slot 1. The input may be any file that reads, a pipe included.
#pragma once

#include "workspace/workspace.h"

namespace qv {

void read_history(workspace& ws, console& con);

}  // namespace qv
