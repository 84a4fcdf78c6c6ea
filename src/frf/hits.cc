// Cutting hits from a recording and checking them (hits.h).
#include "frf/hits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common/number_text.h"

namespace qv::frf {

using common::shortest;

namespace {

// A crossing closer than this many half-peak widths of the previous hit is a
// rebound: a record that short could not resolve the hit's own band.
constexpr double kHoldOffWidths = 50;
// ... or closer than this fraction of the median spacing of the hits.
constexpr double kHoldOffSpacing = 0.1;

// "120 samples (0.012 s)": the time with three significant digits, enough in a sentence.
std::string samples_text(std::size_t samples, double sample_rate_hz) {
  return fmt::format("{} {} ({:.3g} s)", samples, samples == 1 ? "sample" : "samples",
                     static_cast<double>(samples) / sample_rate_hz);
}

void require_rate(double sample_rate_hz) {
  if (!(sample_rate_hz > 0) || !std::isfinite(sample_rate_hz))
    throw std::invalid_argument("the sample rate must be positive, not " + shortest(sample_rate_hz));
}

std::size_t to_samples(double seconds, double sample_rate_hz, const char* what) {
  const double samples = std::round(seconds * sample_rate_hz);
  if (!(samples >= 0) || samples > 0x1p53)
    throw std::invalid_argument(std::string("the ") + what + " must be a non-negative time, not " +
                                shortest(seconds) + " s");
  return static_cast<std::size_t>(samples);
}

std::size_t default_pretrigger(std::size_t length) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::round(static_cast<double>(length) / 100.0)));
}

std::vector<std::size_t> rising_crossings(std::span<const double> force, double level) {
  std::vector<std::size_t> crossings;
  for (std::size_t i = 0; i < force.size(); ++i)
    if (force[i] >= level && (i == 0 || !(force[i - 1] >= level))) crossings.push_back(i);
  return crossings;
}

// Width at half its peak of the pulse that starts at a crossing.
std::size_t half_peak_width(std::span<const double> force, std::size_t crossing, double level) {
  std::size_t peak = crossing;
  for (std::size_t i = crossing; i < force.size() && force[i] >= level; ++i)
    if (force[i] > force[peak]) peak = i;
  const double half = force[peak] / 2;
  std::size_t first = peak, end = peak + 1;
  while (first > 0 && force[first - 1] >= half) --first;
  while (end < force.size() && force[end] >= half) ++end;
  return end - first;
}

// The crossings that are hits under the hold-off, earliest first.
std::vector<std::size_t> hold_off_hits(std::span<const double> force, double level,
                                       const std::vector<std::size_t>& crossings, double min_spacing) {
  std::vector<std::size_t> hits;
  double hold_off = 0;
  for (std::size_t crossing : crossings) {
    if (!hits.empty() && static_cast<double>(crossing - hits.back()) < hold_off) continue;
    hits.push_back(crossing);
    hold_off = std::max(kHoldOffWidths * static_cast<double>(half_peak_width(force, crossing, level)), min_spacing);
  }
  return hits;
}

std::vector<std::size_t> spacings(const std::vector<std::size_t>& hits) {
  std::vector<std::size_t> gaps;
  for (std::size_t i = 1; i < hits.size(); ++i) gaps.push_back(hits[i] - hits[i - 1]);
  return gaps;
}

std::vector<std::size_t> hits_without_length(std::span<const double> force, double level,
                                             const std::vector<std::size_t>& crossings) {
  std::vector<std::size_t> hits = hold_off_hits(force, level, crossings, 0);
  std::vector<std::size_t> gaps = spacings(hits);
  if (gaps.empty()) return hits;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
  return hold_off_hits(force, level, crossings, kHoldOffSpacing * static_cast<double>(gaps[gaps.size() / 2]));
}

// The record of a single hit reaches the file's end; the default pretrigger
// depends on that length, so iterate to its fixed point (it only grows).
std::size_t rest_of_file_length(std::size_t samples, std::size_t crossing, std::optional<std::size_t> pretrigger) {
  const std::size_t after = samples - crossing;
  if (pretrigger) return after + *pretrigger;
  std::size_t length = after;
  while (after + default_pretrigger(length) != length) length = after + default_pretrigger(length);
  return length;
}

void require_pretrigger_within(const hit_cutting& cut, double sample_rate_hz, const char* record_note) {
  if (cut.pretrigger >= cut.length)
    throw std::invalid_argument("the pretrigger (" + samples_text(cut.pretrigger, sample_rate_hz) +
                                ") must be shorter than the record (" + samples_text(cut.length, sample_rate_hz) +
                                record_note + ")");
}

double largest_in(std::span<const double> values) {
  double largest = values.empty() ? 0 : -std::numeric_limits<double>::infinity();
  for (double v : values) largest = std::max(largest, v);
  return std::isfinite(largest) ? largest : 0;
}

}  // namespace

hit_cutting cut_hits(std::span<const double> force, double sample_rate_hz, const trigger_request& request) {
  require_rate(sample_rate_hz);
  if (!(request.level > 0) || !std::isfinite(request.level))
    throw std::invalid_argument("the trigger level must be a positive force, not " + shortest(request.level));
  std::optional<std::size_t> pretrigger;
  if (request.pretrigger_s) pretrigger = to_samples(*request.pretrigger_s, sample_rate_hz, "pretrigger");

  hit_cutting cut;
  cut.largest_force = largest_in(force);
  const std::vector<std::size_t> crossings = rising_crossings(force, request.level);
  if (crossings.empty()) return cut;

  std::vector<std::size_t> hits;
  if (request.length_s) {
    cut.length = to_samples(*request.length_s, sample_rate_hz, "record length");
    if (cut.length == 0) throw std::invalid_argument("the record length must be at least one sample");
    cut.pretrigger = pretrigger.value_or(default_pretrigger(cut.length));
    require_pretrigger_within(cut, sample_rate_hz, "");
    // The next hit may trigger once this record has ended: record_end = crossing - pretrigger + length.
    std::size_t armed_from = 0;
    for (std::size_t crossing : crossings)
      if (crossing >= armed_from) {
        hits.push_back(crossing);
        armed_from = crossing + (cut.length - cut.pretrigger);
      }
  } else {
    hits = hits_without_length(force, request.level, crossings);
    if (hits.size() == 1) {
      cut.length = rest_of_file_length(force.size(), hits[0], pretrigger);
    } else {
      const std::vector<std::size_t> gaps = spacings(hits);
      cut.length = *std::min_element(gaps.begin(), gaps.end());
    }
    cut.pretrigger = pretrigger.value_or(default_pretrigger(cut.length));
    require_pretrigger_within(cut, sample_rate_hz, ", the shortest distance between two hits");
  }
  // The default pretrigger is a convenience, not a request: it shrinks to the
  // samples before the first hit rather than drop that hit.
  if (!pretrigger && hits[0] < cut.pretrigger) {
    cut.default_pretrigger = cut.pretrigger;
    cut.pretrigger = hits[0];
    if (!request.length_s && hits.size() == 1) cut.length = force.size();
  }

  for (std::size_t crossing : hits) {
    cut_hit hit;
    hit.number = cut.hits.size() + 1;
    hit.crossing = crossing;
    if (crossing < cut.pretrigger) {
      hit.dropped = true;
      hit.drop_reason =
          "its record would begin " + samples_text(cut.pretrigger - crossing, sample_rate_hz) + " before the file's start";
    } else {
      hit.start = crossing - cut.pretrigger;
      if (force.size() - hit.start < cut.length) {
        hit.dropped = true;
        hit.drop_reason = "its record would run " +
                          samples_text(cut.length - (force.size() - hit.start), sample_rate_hz) +
                          " past the file's end";
      }
    }
    const std::size_t record_end = std::min(force.size(), crossing + (cut.length - cut.pretrigger));
    hit.force_peak = largest_in(force.subspan(hit.start, record_end - hit.start));
    cut.hits.push_back(std::move(hit));
  }
  return cut;
}

std::optional<force_pulse> largest_pulse(std::span<const double> record, double percent) {
  if (record.empty()) return std::nullopt;
  const auto low = std::min_element(record.begin(), record.end());
  const auto high = std::max_element(record.begin(), record.end());
  const double sign = -*low > *high ? -1.0 : 1.0;
  const auto force = [&](std::size_t i) { return sign * record[i]; };
  const std::size_t peak = static_cast<std::size_t>((sign > 0 ? high : low) - record.begin());
  if (!(force(peak) > 0)) return std::nullopt;
  const double threshold = force(peak) * percent / 100;
  std::size_t first = peak, end = peak + 1;
  while (first > 0 && force(first - 1) >= threshold) --first;
  while (end < record.size() && force(end) >= threshold) ++end;
  return force_pulse{.first = first, .peak = peak, .end = end, .sign = sign};
}

namespace {

// Whether a flat top of two samples at `at` was cut: the crest that the two
// samples on each side point to (the cubic through them) rises above it by
// more than a quarter of its drop to its neighbours. A smooth crest gives two
// equal samples only where it lies midway between them, and then its
// neighbours point to the same top.
bool cut_crest(std::span<const double> channel, std::size_t at, double level) {
  if (at < 2 || at + 4 > channel.size()) return false;
  const double sign = level > 0 ? 1 : -1;
  const auto y = [&](std::size_t i) { return sign * channel[i]; };
  // The cubic through x = -2, -1, 2, 3 at x = 0 and x = 1.
  const double a = y(at - 2), b = y(at - 1), c = y(at + 2), d = y(at + 3);
  const double at0 = -0.3 * a + b + 0.5 * c - 0.2 * d, at1 = -0.2 * a + 0.5 * b + c - 0.3 * d;
  const double top = sign * level, drop = top - std::min(b, c);
  return drop > 0 && std::max(at0, at1) - top > 0.25 * drop;
}

// A level the channel is cut at: its top (or bottom) value held on 3 or more
// samples, taken on separate crests where the values near it are written
// finely enough (steps below 1 % of it) that the crests of a signal would
// hardly give the same value twice, or forming a flat top of two that its
// neighbours show was cut. The level and how many samples hold it.
std::optional<std::pair<double, std::size_t>> find_clip_level(std::span<const double> channel) {
  const auto [low, high] = std::minmax_element(channel.begin(), channel.end());
  for (const double level : {*high, *low}) {
    if (level == 0 || (level == *high && level < 0) || (level == *low && level > 0)) continue;
    std::size_t count = 0, runs = 0, longest = 0, run = 0, run_start = 0;
    for (std::size_t i = 0; i < channel.size(); ++i) {
      if (channel[i] != level) {
        run = 0;
        continue;
      }
      ++count;
      if (run++ == 0) {
        ++runs;
        run_start = i;
      }
      longest = std::max(longest, run);
    }
    if (count < 2) continue;
    if (longest >= 3 || (runs == 1 && cut_crest(channel, run_start, level))) return std::pair{level, count};
    if (runs == 1) continue;
    std::vector<double> near;  // the values on the level's side, at least half of it
    for (double v : channel)
      if (v / level >= 0.5) near.push_back(v);
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    double finest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < near.size(); ++i) finest = std::min(finest, near[i] - near[i - 1]);
    if (finest < 0.01 * std::abs(level)) return std::pair{level, count};
  }
  return std::nullopt;
}

// "1.5 held on 4 samples", "1.53 recurs on 2 samples (a clip level, not a
// peak)", "-520 reaches the range 500", or nothing.
std::optional<std::string> find_overload(std::span<const double> channel, std::optional<double> range) {
  double largest = 0;
  for (double v : channel) largest = std::max(largest, std::abs(v));
  if (largest == 0) return std::nullopt;

  std::size_t longest = 0, run = 0;
  std::optional<double> held, extreme;
  for (std::size_t i = 0; i < channel.size(); ++i) {
    if (std::abs(channel[i]) != largest) {
      run = 0;
      continue;
    }
    if (!extreme) extreme = channel[i];
    run = (run > 0 && channel[i] == channel[i - 1]) ? run + 1 : 1;
    if (run > longest) {
      longest = run;
      held = channel[i];
    }
  }
  const bool is_held = longest >= 3;
  const std::optional<std::pair<double, std::size_t>> clip = is_held ? std::nullopt : find_clip_level(channel);
  const bool reaches = range && largest >= *range;
  if (!is_held && !clip && !reaches) return std::nullopt;
  std::string text = shortest(is_held ? *held : clip ? clip->first : *extreme);
  if (is_held) text += " held on " + std::to_string(longest) + " samples";
  if (clip) text += " recurs on " + std::to_string(clip->second) + " samples (a clip level, not a peak)";
  if ((is_held || clip) && reaches) text += " and";
  if (reaches) text += " reaches the range " + shortest(*range);
  return text;
}

// "force back to 34 % of the peak 0.012 s after it", or nothing. A hammer
// wired with the opposite sign gives negative pulses: the force is taken with
// the sign of its largest absolute value.
std::optional<std::string> find_double_hit(std::span<const double> record, double sample_rate_hz, double percent) {
  const std::optional<force_pulse> pulse = largest_pulse(record, percent);
  if (!pulse) return std::nullopt;
  const double sign = pulse->sign;
  const auto force = [&](std::size_t i) { return sign * record[i]; };
  const std::size_t peak = pulse->peak, first = pulse->first, end = pulse->end;
  const double threshold = force(peak) * percent / 100;

  // The largest force above the threshold outside the pulse; after it wins a tie.
  std::optional<std::size_t> other;
  auto consider = [&](std::size_t i) {
    if (force(i) > threshold && (!other || force(i) > force(*other))) other = i;
  };
  for (std::size_t i = end; i < record.size(); ++i) consider(i);
  for (std::size_t i = 0; i < first; ++i) consider(i);
  if (!other) return std::nullopt;

  const bool after = *other > peak;
  const std::size_t distance = after ? *other - peak : peak - *other;
  const long percent_of_peak = std::lround(100 * force(*other) / force(peak));
  return fmt::format("force {} {} % of the peak {:.3g} s {}", after ? "back to" : "at", percent_of_peak,
                     static_cast<double>(distance) / sample_rate_hz, after ? "after it" : "before it");
}

void add_detail(std::string& detail, const std::string& text) {
  if (!detail.empty()) detail += "; ";
  detail += text;
}

void require_range(std::optional<double> range, const char* channel) {
  if (range && !(*range > 0))
    throw std::invalid_argument(std::string("the ") + channel + " range must be positive, not " + shortest(*range));
}

}  // namespace

force_check check_force(std::span<const double> force, double sample_rate_hz, const check_request& request) {
  require_rate(sample_rate_hz);
  require_range(request.force_range, "force");
  require_range(request.response_range, "response");
  if (!(request.double_hit_percent > 0 && request.double_hit_percent < 100))
    throw std::invalid_argument("the double-hit level must lie between 0 and 100 %, not " +
                                shortest(request.double_hit_percent));
  return {.overload = find_overload(force, request.force_range),
          .double_hit = find_double_hit(force, sample_rate_hz, request.double_hit_percent)};
}

hit_check check_hit(const force_check& force, std::span<const double> response, const check_request& request) {
  hit_check check;
  if (force.overload) {
    check.force_overload = true;
    add_detail(check.detail, "force overload: " + *force.overload);
  }
  if (auto text = find_overload(response, request.response_range)) {
    check.response_overload = true;
    add_detail(check.detail, "response overload: " + *text);
  }
  if (force.double_hit) {
    check.double_hit = true;
    add_detail(check.detail, "double hit: " + *force.double_hit);
  }
  return check;
}

hit_check check_hit(std::span<const double> force, std::span<const double> response, double sample_rate_hz,
                    const check_request& request) {
  return check_hit(check_force(force, sample_rate_hz, request), response, request);
}

}  // namespace qv::frf
