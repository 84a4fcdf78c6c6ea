// The result files of an analysis in its output folder: frf.csv (the
// averaged spectra and the estimates), hits.csv (each hit's force density,
// impact tests), hits_time.csv (each hit's samples and the windows, impact
// tests) and frf.info (key=value lines describing the analysis).
//
//   result_set results{.spectra = &a.spectra, .h = &a.h, .hits = &a.hit_densities,
//                      .hit_times = &a.hit_times, .info = info_for(a, request)};
//   write_results("out", results);   // throws output_error; old files untouched then
//
// Every number is written in the shortest form that reads back to the same
// double (common/number_text.h); a NaN is always `nan`. Each file is written
// under a temporary name in the folder (common/replace_file.h) and renamed
// into place once every file of the run is complete; frf.info, written last,
// records the set (run_record.h), so a folder never holds a half-written file
// or a mix of two runs' files that a reader would take for one run.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/replace_file.h"
#include "frf/analysis.h"
#include "frf/run_record.h"
#include "frf/spectra.h"

namespace qv::frf {

// An output that cannot be written; what() names the file and the reason.
class output_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};


inline constexpr const char* kFrfHeader =
    "frequency_hz,h1_re,h1_im,h2_re,h2_im,hv_re,hv_im,coherence,gff,gxx,gfx_re,gfx_im";

// hits.csv's first column, then one column per hit: force_N, or
// force_N_dropped for a hit left out of the average (N from 1).
inline constexpr const char* kHitsFrequencyColumn = "frequency_hz";
inline std::string hit_column(std::size_t number, bool dropped) {
  return "force_" + std::to_string(number) + (dropped ? "_dropped" : "");
}

// hits_time.csv's columns: the time from the record's start, the two
// windows, then per hit its force and its response, named as in hits.csv
// (force_N or force_N_dropped, response_N or response_N_dropped). A hit whose
// record leaves the file has nan samples.
inline constexpr const char* kHitsTimeColumns = "time_s,force_window,response_window";
inline std::string hit_response_column(std::size_t number, bool dropped) {
  return "response_" + std::to_string(number) + (dropped ? "_dropped" : "");
}

// The keys of frf.info that its readers use.
inline constexpr const char* kInfoUsableBand = "usable_band";  // "none": no band computed
inline constexpr const char* kInfoNoBand = "none";
inline constexpr const char* kInfoBandReference = "band_reference_gff";
inline constexpr const char* kInfoBand10 = "band_10db_hz";
inline constexpr const char* kInfoBand20 = "band_20db_hz";
inline constexpr const char* kInfoPeakFrequency = "peak_frequency_hz";
inline constexpr const char* kInfoPeak = "peak";  // "none": no line above 0 Hz with force in it
inline constexpr const char* kInfoNoPeak = "none";
inline constexpr const char* kInfoPeakAddedDamping = "peak_added_damping_ratio";
inline constexpr const char* kInfoExpDecay = "exp_decay_per_s";
inline constexpr const char* kInfoForceUnit = "force_unit";
inline constexpr const char* kInfoResponseUnit = "response_unit";  // the FRF's numerator (after --form)
inline constexpr const char* kInfoResponseChannelUnit = "response_channel_unit";  // the samples', where --form changes it
inline constexpr const char* kInfoForm = "form";  // with --form: receptance, mobility or accelerance
// A run's DOFs (--response-dof, --reference-dof), which quorvid-modes reads
// from a folder of one run.
inline constexpr const char* kInfoResponseDof = "response_dof";
inline constexpr const char* kInfoReferenceDof = "reference_dof";

// Appends frf.csv's lines for frequency lines [first, last), each ending in '\n'.
void append_frf_lines(std::string& out, const averaged_spectra& spectra, const estimates& h, std::size_t first,
                      std::size_t last);

// hits.csv's first line (without '\n').
std::string hits_header(const hit_spectra& hits);
void append_hits_lines(std::string& out, const hit_spectra& hits, std::size_t first, std::size_t last);

// hits_time.csv's first line (without '\n') and its lines for samples [first, last).
std::string hits_time_header(const hit_time_records& hits);
void append_hits_time_lines(std::string& out, const hit_time_records& hits, std::size_t first, std::size_t last);

using info_lines = std::vector<std::pair<std::string, std::string>>;

// frf.info's lines: the analysis's settings and figures, numbers in shortest form.
info_lines info_for(const analysis& result, const analysis_request& request);

// The pictures quorvid-plot draws in a result folder: those of an earlier
// run go when a run replaces its results.
inline constexpr const char* kPictureNames[] = {"frf.svg",       "frf.png",        "hits.svg",
                                                "hits.png",      "time.svg",       "time.png",
                                                "frf.svg.table", "frf.png.table",  "hits.svg.table",
                                                "hits.png.table", "time.svg.table", "time.png.table"};

struct result_set {
  const averaged_spectra* spectra = nullptr;  // frf.csv, required
  const estimates* h = nullptr;
  const hit_spectra* hits = nullptr;  // hits.csv; none: an earlier hits.csv is removed
  const hit_time_records* hit_times = nullptr;  // hits_time.csv; none: an earlier one is removed
  info_lines info;                    // frf.info
  std::string uff_path{}, uff_text{};  // a UFF file written with them (--uff of a single run); none: empty path
};

// Writes the run's files into dir (which must exist), and the UFF file when
// given; frf.info's values escaped, and the set with its sizes, digests and
// run id added to it. The earlier frf.info goes first and the new one comes
// last, so that a stop at any instant leaves a folder that verify_result_set()
// takes for one whole run or refuses. On failure before the first rename none
// of the files has changed and output_error names the file and the reason.
// Every disk effect goes through d (a test's may fail any of them).
void write_results(const std::string& dir, const result_set& results, common::disk& d = common::system_disk());

}  // namespace qv::frf
