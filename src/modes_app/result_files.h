// The result files of a quorvid-modes run, as text, and their writing as one
// set:
//
//   modes_files files = files_of(result);
//   write_together(dir, files);  // throws common::file_error; earlier files stay whole
//
// modes.csv (mode,frequency_hz,damping_ratio,frequency_sd_hz,damping_ratio_sd),
// shapes.csv (node,direction,mode_1_re,mode_1_im,...), shapes.uff (UFF
// dataset 55, complex modal data, one per mode), stabilisation.csv
// (order,frequency_hz,damping_ratio,status), fit.csv (the measured and
// resynthesised FRFs the pictures draw) and modes.info (key=value, naming
// the set); modal/result_layout.h gives the layouts.
// Numbers are in their shortest round-trip form, except in shapes.uff, whose
// fields are E13.5 as the format fixes them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "modal/modal_analysis.h"
#include "modes_app/inputs.h"

namespace qv::modes_app {

struct modes_result {
  const test_band* band = nullptr;
  const modal::modal_analysis* analysis = nullptr;
  std::optional<std::size_t> driving_output{};
  std::vector<std::string> inputs{};
  std::string run_id{};
  std::vector<std::string> warnings{};
};

using info_lines = std::vector<std::pair<std::string, std::string>>;

struct modes_files {
  std::vector<std::pair<std::string, std::string>> files;  // name, text; modes.info last
};

// The point fitted worst (the highest fit error).
std::size_t worst_output(const modes_result& r);

info_lines info_of(const modes_result& r);
modes_files files_of(const modes_result& r);

// Replaces the files in `dir` together: every one written whole before any
// is renamed, modes.info last; the pictures of earlier results are removed.
void write_together(const std::string& dir, const modes_files& files);

}  // namespace qv::modes_app
