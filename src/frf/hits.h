// Impact hits: the records of the hits in one long force recording and the
// checks made on every hit (overload, double hit). Pure functions over
// samples; the caller reads and reports.
//
//   hit_cutting cut = cut_hits(force, fs, {.level = 20});
//   for (const cut_hit& hit : cut.hits) {
//     if (hit.dropped) { warn(hit.drop_reason); continue; }
//     hit_check check = check_hit(force.subspan(hit.start, cut.length),
//                                 response.subspan(hit.start, cut.length), fs, {});
//   }
//
// Seconds become samples by rounding to the nearest sample. A request that
// cannot be met (a level that is not positive, a pretrigger not shorter than
// the record) throws std::invalid_argument whose what() says why.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::frf {

// A crossing is a sample whose force is at least the level where the sample
// before it (if any) is below: the force must fall back below the level
// before it can trigger again. A hit's record starts `pretrigger` samples
// before its crossing and holds `length` samples, the same for every hit.
//
// With a length, a hit is the first crossing after the previous hit's record
// has ended. Without one, a crossing is a hit when it comes at least
// max(50 w, S / 10) after the previous hit's crossing, w being that hit's
// pulse width at half its peak and S the median distance between the hits
// found with 50 w alone; a closer crossing is a rebound inside that hit's
// record. The length is then the shortest distance between two hits'
// crossings (records never overlap), or the rest of the file for one hit.
struct trigger_request {
  double level = 0;                    // force units, > 0
  std::optional<double> pretrigger_s = std::nullopt;  // default: 1 % of the record, at least one sample
  std::optional<double> length_s = std::nullopt;      // default: from the hits' crossings, as above
};

struct cut_hit {
  std::size_t number = 0;    // from 1, in time order, dropped hits included
  std::size_t crossing = 0;  // the sample that triggered the hit
  std::size_t start = 0;     // the record's first sample; 0 for a hit dropped at the file's start
  double force_peak = 0;     // the largest force in the record (its part inside the file)
  bool dropped = false;      // the record would begin before the file's start or run past its end
  std::string drop_reason;   // "its record would run 120 samples (0.012 s) past the file's end"
};

struct hit_cutting {
  std::size_t length = 0;      // samples per record
  std::size_t pretrigger = 0;  // samples before the crossing
  // Without a pretrigger asked for: the default, when it was shortened to the
  // samples before the first hit (0: not shortened). A pretrigger asked for
  // is kept, and a hit too near the start is dropped.
  std::size_t default_pretrigger = 0;
  std::vector<cut_hit> hits;   // empty: no sample reaches the level
  double largest_force = 0;    // the largest force in the recording (0 when it is empty)
};

hit_cutting cut_hits(std::span<const double> force, double sample_rate_hz, const trigger_request& request);

// Overload: a channel whose largest absolute value is held on 3 or more
// consecutive samples, whose top (or bottom) value recurs as a clip level
// does (on 2 or more samples, held or not, where the values near it are
// written in steps below 1 % of it, so a peak would hardly repeat), or that
// reaches its range (absolute value at least R); a channel of zeros is
// silent, not overloaded. Double hit: outside the largest
// force pulse (the samples around its peak that are at least PERCENT % of it)
// the force rises above PERCENT % of that peak, before the pulse or after it;
// a force whose largest absolute value is negative (a hammer wired the other
// way) is checked with its sign turned.
struct check_request {
  std::optional<double> force_range = std::nullopt, response_range = std::nullopt;  // > 0
  double double_hit_percent = 10;                      // 0 < PERCENT < 100
};

struct hit_check {
  bool force_overload = false, response_overload = false, double_hit = false;
  // What failed, for the report, checks joined by "; ": "double hit: force
  // back to 34 % of the peak 0.012 s after it"; empty when the hit passed.
  std::string detail;
  bool passed() const { return !force_overload && !response_overload && !double_hit; }
};

hit_check check_hit(std::span<const double> force, std::span<const double> response, double sample_rate_hz,
                    const check_request& request);

// The checks of a hit's force alone (overload, double hit), made once when
// several responses share the force, and then each response's own check:
// check_hit(force_checks, response, request) is check_hit(force, response, ...).
struct force_check {
  std::optional<std::string> overload, double_hit;  // what was found
};
force_check check_force(std::span<const double> force, double sample_rate_hz, const check_request& request);
hit_check check_hit(const force_check& force, std::span<const double> response, const check_request& request);

// The largest pulse of a force record: the samples [first, end) around its
// peak that are at least PERCENT % of it, the force taken with the sign of its
// largest absolute value. None for a record without force.
struct force_pulse {
  std::size_t first = 0, peak = 0, end = 0;
  double sign = 1;
};
std::optional<force_pulse> largest_pulse(std::span<const double> force, double percent);

}  // namespace qv::frf
