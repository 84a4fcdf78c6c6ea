// Reading back a result folder of quorvid-frf (frf.csv, and hits.csv,
// hits_time.csv and frf.info where present) for the programs that draw or analyse it, with
// every field checked: a file that is not what quorvid-frf writes is refused,
// naming the file, the line and the reason.
//
//   const result_folder r = read_result_folder("/abs/out/P12");  // throws result_error
//   if (r.info && r.info->peak_frequency_hz) mark(*r.info->peak_frequency_hz);
//
// The band and the peak are taken as frf.info records them, never computed
// again here: each frequency it gives must be one of frf.csv's lines. Once
// the files read well, the folder must hold one run's whole set as frf.info
// records it (verify_result_set(), run_record.h): a folder without frf.info,
// a file of another run or one cut short is refused as an interrupted run.
#pragma once

#include <complex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::frf {

// What a result file does not hold as its program writes it; what() is
// "PATH line N: REASON" or "PATH: REASON".
class result_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A field of a result file as a number: true with its value, which is NaN for
// nan, inf or infinity (any case, signed) and for a value beyond the largest
// double; false when the field is not a number.
bool read_number_field(std::string_view text, double& value);

// A field as a message shows it: between double quotes, cut to its first 40
// bytes (then "..."), control bytes as \xNN.
std::string field_text(std::string_view text);

// A file's lines, each without its '\n'; a last line without one counts.
std::vector<std::string_view> split_lines(std::string_view text);

// The whole of a file into text: false with the errno value when it cannot
// be read (ENOENT: not there).
bool read_file_text(const std::string& path, std::string& text, int& error);

// The whole of a file; throws result_error naming it when it cannot be read.
std::string read_whole_file(const std::string& path);

struct frf_table {
  std::vector<double> frequency_hz;
  std::vector<std::string> frequency_text;  // as written, for hits.csv's check
  std::vector<std::complex<double>> h1, h2, hv;
  std::vector<double> coherence, gff;
};

struct hits_table {
  std::vector<bool> dropped;             // per hit
  std::vector<std::vector<double>> gff;  // per hit, per line of frf.csv
};

// hits_time.csv: each hit's record in time and the windows over it.
struct hits_time_table {
  std::vector<double> time_s, force_window, response_window;
  std::vector<bool> dropped;                        // per hit
  std::vector<std::vector<double>> force, response;  // per hit, per sample
};

// What frf.info records of the band and the peak, the exponential window, the
// units and form, and the DOFs.
struct info_record {
  bool no_band = false;  // usable_band=none: no band was computed
  std::optional<double> band_reference_gff, band_10db_hz, band_20db_hz;
  std::optional<double> peak_frequency_hz, peak_added_damping_ratio;
  std::optional<double> exp_decay_per_s;
  std::string force_unit{}, response_unit{};  // as the run named them; empty: none
  std::string response_channel_unit{};         // the response samples' unit where --form changed it; empty: none
  std::optional<std::string> form{}, response_dof{}, reference_dof{};  // as written, unchecked
};

struct result_folder {
  frf_table frf;
  std::optional<hits_table> hits;  // hits.csv was there
  std::optional<hits_time_table> hit_times;  // hits_time.csv was there
  std::optional<info_record> info;  // frf.info was there
};

// Reads folder's result files; messages name them as FOLDER/NAME. Throws
// result_error.
result_folder read_result_folder(const std::string& folder);

// Reads one frf.info (path names it in messages) without its folder's other
// files, so without the check of its frequencies against frf.csv's lines.
// Throws result_error.
info_record read_info_file(const std::string& path);

}  // namespace qv::frf
