// Runs of several channels of one measurement:
//
//   --response-column 3,4,5      one result per response, DIR/c3/, DIR/c4/, ...
//                                 (DIR/NAME/ for a column a text table's header
//                                 names, or a MATLAB vector NAME), each the
//                                 run of that channel alone
//   --force-column 2,3           several references: for each response the
//                                 row of H = Gxf Gff^-1, DIR/RESPONSE-FORCE/
//
//   int status = run_responses(options, out, err);   // 0, 1 or 2, as a test run
#pragma once

#include <ostream>
#include <string>

#include "frf_app/options.h"

namespace qv::frf_app {

// The folders of a list of channels of one file: each one's name made safe
// (bytes other than letters, digits, '.', '-' and '_' become '_'), the name
// being its MATLAB vector's or, for a column, the file's header's for it
// (header: the columns of a text table's header line, or none); else "c"
// and its column. A name that makes no folder ("", ".", "..") and names that
// would share a folder with another channel's give way to "cN" for each of
// those channels, so that no result lands on another's and every folder still
// says which column it holds; should a cN then still clash (a header naming a
// column "c4" beside column 4), every channel takes its cN.
std::vector<std::string> channel_folders(const std::vector<command_options::channel_ref>& channels,
                                         const std::vector<std::string>& header = {});

int run_responses(const command_options& options, std::ostream& out, std::ostream& err);

int run_references(const command_options& options, std::ostream& out, std::ostream& err);

}  // namespace qv::frf_app
