// The gnuplot script that draws the pictures of a folder's curves. It holds
// only numbers this program wrote and texts as strings of octal escapes, so
// nothing read from a folder, an option or a name can become a command; the
// curves are data files beside it.
//
//   const std::vector<std::string> names = picture_files(c, texts);
//   for (const auto& [name, text] : data_files(c)) write(scratch + "/" + name, *text);
//   const std::string script = gnuplot_script(c, texts, temps, scratch);  // temps[i]: where names[i] goes
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plot/curves.h"

namespace qv::plot {

struct script_texts {
  std::string title{};                     // of every picture
  std::string force_unit{}, response_unit{};  // "": the files' own units, unnamed
  bool db = false, cut_band = false;
  bool png = false, table = false;
};

// The names of the files a set of pictures makes, in the order they are
// drawn and put in place: each picture's .svg, then .png and .table.
std::vector<std::string> picture_files(const curves& c, const script_texts& t);

// The data files of the curves: a name (NAME.dat) and its text each, the
// text one of c's; written into one folder for the script.
std::vector<std::pair<std::string, const std::string*>> data_files(const curves& c);

// The script drawing every file of picture_files() into temps (one path per
// name, in the same order), from the data files in data_folder.
std::string gnuplot_script(const curves& c, const script_texts& t, const std::vector<std::string>& temps,
                           const std::string& data_folder);

// A gnuplot string holding the bytes of text as they are: every byte an
// octal escape, so that no quote, backslash or line break can end it.
std::string gnuplot_string(std::string_view text);

// A title or a unit as the pictures show it: valid UTF-8 that an SVG can
// hold, each byte that is not (a control byte other than a line break or a
// tab, a byte of no UTF-8 character) written as the text \xNN.
std::string shown_text(std::string_view text);

// Whether a file of this name ends as a whole one of its kind ends: an SVG
// closed, a PNG's last chunk, a table's last line.
bool is_whole(const std::string& name, std::string_view text_end);

}  // namespace qv::plot
