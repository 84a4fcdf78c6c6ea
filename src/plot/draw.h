// Drawing the pictures of a result folder: the folder read and checked, the
// gnuplot script written, gnuplot run, and each picture put in place only
// once gnuplot ended well and the file is whole. The command quorvid-plot
// and quorvid-frf --plot both call it.
//
//   settings s;
//   s.title = "P12";
//   const outcome o = draw_folder("out/P12", s);
//   for (const std::string& path : o.pictures) std::cout << path << '\n';
//   if (o.status != 0) std::cerr << o.messages;
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/replace_file.h"

namespace qv::plot {

// The exit statuses of quorvid-plot, which draw_folder() returns.
inline constexpr int kDrawn = 0;
inline constexpr int kCannotWrite = 1;  // gnuplot failed, an output cannot be written or put in place
inline constexpr int kUsage = 2;        // also a range that holds no line
inline constexpr int kNoGnuplot = 3;
inline constexpr int kNoResults = 4;

struct settings {
  std::string output;  // the pictures' folder, made if needed; "": the results' folder
  std::string title;   // "": the folder's name
  bool png = false, table = false, db = false, cut_band = false;
  std::optional<double> fmin{}, fmax{};
  std::string force_unit, response_unit;
  // A descriptor that becomes readable when the program is told to stop
  // (each byte a signal number): gnuplot is then ended, nothing is put in
  // place, and the status is 128 + the signal. -1: none.
  int stop_fd = -1;
  // Where the pictures are created and renamed into place; null: the system's.
  common::disk* disk = nullptr;
  // gnuplot gets SIGXFSZ's default action (this program ignores it so that
  // a write past a file size limit fails instead).
  bool renderer_default_xfsz = false;
};

struct outcome {
  int status = kDrawn;
  std::vector<std::string> pictures;  // the paths put in place, in order
  std::string messages;  // lines for standard error, each "quorvid-plot: ..."; gnuplot's own as they came
};

// Draws the pictures of folder. gnuplot is $GNUPLOT, else gnuplot on PATH;
// scratch files go to $TMPDIR, else /tmp. Safe to call from several threads
// for different output folders.
outcome draw_folder(const std::string& folder, const settings& s);

}  // namespace qv::plot
