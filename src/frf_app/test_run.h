// A whole roving-hammer test in one command (--points FILE -o DIR): one line
// per measurement point,
//
//   # name  response DOF  files (pairs; one pair of recordings with --trigger)
//   P1      1:+Z          p1/hit1_f.txt p1/hit1_x.txt p1/hit2_f.txt p1/hit2_x.txt
//
// fields separated by blanks or tabs, paths relative to FILE's folder, blank
// lines and '#' comments allowed. Each point is run into DIR/NAME/
// (point_run.h), the points several at a time (--jobs, default one per core),
// the report in point order; every written point's FRFs go into one UFF58
// file.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "frf/uff58.h"
#include "frf_app/options.h"

namespace qv::frf_app {

struct point_line {
  std::string name;
  frf::dof response;
  std::vector<std::string> files;
  std::size_t line = 0;  // in the points file
};

// The points of FILE; throws input_error naming the file, the line and the
// reason (a point without files, files not in pairs, a bad DOF, a name twice
// or one that is no folder name).
std::vector<point_line> read_points(const std::string& path, bool trigger);

// The whole test; returns the exit status: 0 every point written cleanly, 2
// some point with a warning or some failed while others were written, 1 none
// written.
int run_test(const command_options& options, std::ostream& out, std::ostream& err);

}  // namespace qv::frf_app
