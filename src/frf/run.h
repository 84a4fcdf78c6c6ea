// The analysis of a run: the FORCE RESPONSE pairs read, cut into segments,
// transformed, summed and averaged, and the estimates made from the averages.
//
//   frf_result r = analyse(options);   // throws input_error naming file and reason
//   write_results(options.output_dir, {&r.spectra, &r.h, ...});
//   std::cout << report_text(r, options);
//
// With --segment each pair's two files are streamed in lockstep, block by
// block, each file read on its own thread: memory does not grow with the
// record length. Without it every record is one segment and is read whole.
// Nothing is shared between runs: the result is a value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "frf/hits.h"
#include "frf/options.h"
#include "frf/result_files.h"
#include "frf/spectra.h"
#include "frf/table_reader.h"

namespace qv::frf {

// One channel of a pair, as read.
struct channel_summary {
  std::string path;
  time_base base;
  double peak = 0;               // largest absolute value
  double peak_time_s = 0;        // its time, in the file's time
  bool constant = false;         // every sample the same
  double first_value = 0;        // the value of a constant channel
};

struct pair_summary {
  channel_summary force, response;
  std::size_t segments = 0;
  std::size_t unused = 0;  // samples after the last whole segment
};

// The highest |H1| where the force put energy in.
struct h1_peak {
  std::size_t line = 0;
  double frequency_hz = 0;
  double magnitude = 0;
  double coherence = 0;
  double added_damping = 0;  // alpha / (2 pi f) of the exponential window; 0 without one
};

// One hit of an impact run and the decisions on it.
struct hit_summary {
  std::size_t number = 0;   // from 1
  double start_s = 0;       // its record's start, in the file's time
  double force_peak = 0;    // the largest force in its record (a pair: by magnitude, signed)
  std::string edge_drop{};  // not empty: dropped, its record would pass the file's edge (why)
  bool pulse = true;        // the force is a pulse; else a record of random excitation, not checked
  hit_check check{};        // the checks (none made for a hit dropped at the edge or a random record)
  bool rejected = false;    // dropped by --reject
  bool auto_rejected = false;  // dropped by --auto-reject
  bool kept() const { return edge_drop.empty() && !rejected && !auto_rejected; }
};

struct frf_result {
  std::vector<pair_summary> pairs;
  std::vector<hit_summary> hits;  // impact runs (without --segment)
  hit_spectra hit_densities;      // each hit's force density, for hits.csv
  std::optional<usable_band> band;  // hammer hits only: none for random (shaker) excitation
  double sample_rate_hz = 0;
  segment_plan plan;  // length and step of the segments (count, unused: per pair)
  bool rate_from_first_pass = false;  // the force window's rate came from a first read of the times
  segment_windows windows;
  averaged_spectra spectra;
  estimates h;
  std::optional<h1_peak> peak;
  std::vector<std::string> warnings;  // data problems: exit status 2
};

frf_result analyse(const run_options& options);

// The peak of |H1| over lines 1 .. last - 1 whose gff is at least 1 % of the
// largest gff there (0 Hz excluded: a static offset is no resonance).
// `last` is the line of the 20 dB frequency, or every line when there is none
// (or no band).
std::optional<h1_peak> find_h1_peak(const averaged_spectra& spectra, const estimates& h, std::size_t last,
                                    double exp_decay_per_s);

}  // namespace qv::frf
