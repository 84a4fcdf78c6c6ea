// Runs of several channels of one measurement:
//
//   --response-column 3,4,5      one result per response, DIR/c3/, DIR/c4/, ...
//                                 (DIR/NAME/ for a MATLAB vector NAME), each
//                                 the run of that channel alone
//   --force-column 2,3           several references: for each response the
//                                 row of H = Gxf Gff^-1, DIR/RESPONSE-FORCE/
//
//   int status = run_responses(options, out, err);   // 0, 1 or 2, as a test run
#pragma once

#include <ostream>
#include <string>

#include "frf_app/options.h"

namespace qv::frf_app {

// The folder of a channel: its MATLAB name made safe (bytes other than
// letters, digits, '.', '-' and '_' become '_'), or "c" and its column.
std::string channel_folder(const command_options::channel_ref& channel);

int run_responses(const command_options& options, std::ostream& out, std::ostream& err);

int run_references(const command_options& options, std::ostream& out, std::ostream& err);

}  // namespace qv::frf_app
