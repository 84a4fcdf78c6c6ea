// The analysis of one measurement point: its FORCE RESPONSE pairs read, cut
// into segments (or hits), transformed, summed and averaged, the estimates
// made from the averages, and the band, the peak and the warnings found.
//
//   analysis_request request{.files = {"f1.txt", "x1.txt"}, .segment = 8192};
//   analysis a = analyse(request);   // throws input_error naming file and reason
//   write_results(dir, {&a.spectra, &a.h, ..., info_for(a, request)});
//
// With a segment length each pair's two files are streamed in lockstep, block
// by block, each file read on its own thread: memory does not grow with the
// record length. Without one every record is one segment and is read whole.
// Nothing is shared between analyses: the result is a value.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frf/band_peak.h"
#include "frf/channels.h"
#include "frf/hit_decisions.h"
#include "frf/hits.h"
#include "frf/spectra.h"
#include "frf/table_reader.h"
#include "frf/units.h"

namespace qv::frf {

// The force density of every hit of an impact test, with the same frequency
// lines and scaling as gff.
struct hit_spectra {
  std::vector<double> frequency_hz;
  std::vector<std::vector<double>> gff;  // one per hit, in hit order
  std::vector<bool> dropped;             // per hit
};

// Each hit's record in time as analysed, for the picture of the hits: the
// force and the response after scaling and before any window, and the
// windows the spectra used, one value per record sample.
struct hit_time_records {
  double sample_rate_hz = 0;
  std::vector<double> force_window, response_window;
  std::vector<std::vector<double>> force, response;  // per hit; empty for a hit whose record leaves the file
  std::vector<bool> dropped;                         // per hit
};

struct analysis_request {
  std::vector<std::string> files;  // FORCE RESPONSE [FORCE RESPONSE ...]
  pair_columns columns;

  std::optional<std::size_t> segment;  // Welch segments of this length; none: each record is one segment
  double overlap_percent = 50;         // used only with a segment
  window_options windows;
  detrend_kind detrend = detrend_kind::none;

  // Hits cut from one pair of recordings, and the checks on every hit of an
  // impact test.
  std::optional<trigger_request> trigger;
  check_request checks;
  std::vector<std::size_t> reject;  // hit numbers, from 1
  bool auto_reject = false;

  // The channels' units as results name them, and the FRF's form: the
  // response converted by (j 2 pi f)^k before the estimates (units.h).
  std::string force_unit{}, response_unit{};
  std::optional<frf_form> form{};
  int response_derivative = 0;
  std::string response_channel_unit{};  // the response samples' own unit, when the form changes it

  // Impact tests (no segments) check their hits and have hit spectra.
  bool impact() const { return !segment.has_value(); }
};

struct analysis {
  std::vector<pair_summary> pairs;
  std::vector<hit_summary> hits;  // impact tests (without segments)
  hit_spectra hit_densities;      // each hit's force density, for hits.csv
  hit_time_records hit_times;     // each hit's samples and the windows, for hits_time.csv
  std::optional<usable_band> band;  // hammer hits only: none for random (shaker) excitation
  double sample_rate_hz = 0;
  segment_plan plan;  // length and step of the segments (count, unused: per pair)
  bool rate_from_first_pass = false;  // the force window's rate came from a first read of the times
  std::size_t pretrigger = 0;          // hits cut at a trigger: samples before each crossing
  std::size_t default_pretrigger = 0;  // not 0: the default, shortened to `pretrigger` for the first hit
  segment_windows windows;
  averaged_spectra spectra;
  estimates h;
  std::optional<h1_peak> peak;
  std::vector<std::string> warnings;  // data problems: exit status 2
};

// The force of an impact test (no segments) read, its hits found and their
// force checked, once for the analyses of several responses of it; each
// response is then checked on its own at those hits.
struct impact_force {
  std::vector<channel_summary> files;        // per pair, or the one recording
  std::vector<std::vector<double>> samples;  // per file
  std::vector<hit_summary> hits;
  struct place {
    std::size_t file = 0, start = 0, length = 0;  // length 0: a hit whose record leaves the file
  };
  std::vector<place> places;  // per hit
  std::size_t pretrigger = 0, default_pretrigger = 0;  // as analysis's
  std::vector<std::optional<force_check>> checks;     // per hit (check_forces())
  std::vector<std::span<const double>> records() const;  // per hit, into samples
};

// Throws input_error naming the file and the reason.
impact_force read_impact_force(const analysis_request& request);

// With force (an impact test's, of the same request but for the response
// channel), only the responses are read and checked.
analysis analyse(const analysis_request& request, const impact_force* force = nullptr);

}  // namespace qv::frf
