// The analysis of a run: reading the pairs, segments, sums, averages,
// estimates, and the checks of rates and lengths between the files.
#include "frf/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <numbers>
#include <span>

#include "frf/result_files.h"

namespace qv::frf {

namespace {

constexpr std::size_t kBlock = 1 << 16;  // samples per block read from a file

// Running peak and constancy of a channel's samples.
struct channel_stats {
  std::size_t seen = 0;
  double peak = 0;
  std::size_t peak_index = 0;
  double first = 0;
  bool constant = true;

  void add(std::span<const double> values) {
    if (values.empty()) return;
    if (seen == 0) first = values[0];
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double v = values[i];
      if (std::fabs(v) > peak) {
        peak = std::fabs(v);
        peak_index = seen + i;
      }
      constant = constant && v == first;
    }
    seen += values.size();
  }

  channel_summary summary(const std::string& path, const time_base& base) const {
    return {.path = path, .base = base, .peak = peak,
            .peak_time_s = base.t_first + static_cast<double>(peak_index) * base.dt, .constant = constant,
            .first_value = first};
  }
};

// One channel read block by block on a thread of its own, one block ahead of
// its consumer.
class channel_stream {
 public:
  channel_stream(const std::string& path, column_choice columns) : reader_(path, columns) { start(); }
  ~channel_stream() {
    if (pending_.valid()) pending_.wait();
  }
  channel_stream(const channel_stream&) = delete;
  channel_stream& operator=(const channel_stream&) = delete;

  // The next block; empty at the end of the data. Rethrows the reader's error.
  std::span<const double> next() {
    if (!pending_.valid()) return {};
    const std::size_t n = pending_.get();
    current_ ^= 1;
    if (n > 0) start();
    return {blocks_[current_].data(), n};
  }

  // After next() returned an empty block.
  channel_summary finish() { return stats_.summary(reader_.path(), reader_.finish()); }

 private:
  table_reader reader_;
  std::vector<double> blocks_[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
  int current_ = 1;  // the block handed out last; the other is being filled
  std::future<std::size_t> pending_;
  channel_stats stats_;

  void start() {
    std::vector<double>& block = blocks_[current_ ^ 1];
    pending_ = std::async(std::launch::async, [this, &block] {
      const std::size_t n = reader_.read(block);
      stats_.add({block.data(), n});
      return n;
    });
  }
};

void check_same_rate(const channel_summary& c, const channel_summary& reference) {
  const double rate = c.base.sample_rate_hz, ref = reference.base.sample_rate_hz;
  if (std::fabs(rate - ref) > 1e-6 * ref) {
    throw input_error(c.path + ": the sample rate is " + shortest(rate) + " Hz, but " + shortest(ref) +
                      " Hz in " + reference.path +
                      ": every file of a run must have the same rate (within 1e-6 relative)");
  }
}

void check_same_length(const channel_summary& force, const channel_summary& response) {
  if (force.base.samples != response.base.samples) {
    throw input_error(force.path + " has " + std::to_string(force.base.samples) + " samples, " + response.path + " " +
                      std::to_string(response.base.samples) +
                      ": the force and response of a pair must have the same number of samples");
  }
}

// One pair streamed through Welch segments into sums.
pair_summary stream_pair(const std::string& force_path, const std::string& response_path,
                         const run_options& options, const segment_plan& shape, const segment_windows& windows,
                         segment_transform& transform, spectral_sums& sums) {
  const std::size_t n = shape.length, step = shape.step;
  // Both opened before either is read, so a missing file is named at once.
  channel_stream force(force_path, options.force_columns());
  channel_stream response(response_path, options.response_columns());
  std::vector<double> f, x;  // samples from record index `base` on, both channels
  f.reserve(n + kBlock);
  x.reserve(n + kBlock);
  std::size_t base = 0, next_start = 0, segments = 0;
  bool force_open = true, response_open = true;
  while (force_open || response_open) {
    // A channel that has ended only lets the other be counted to its end.
    const std::span<const double> fb = force_open ? force.next() : std::span<const double>();
    const std::span<const double> xb = response_open ? response.next() : std::span<const double>();
    force_open = !fb.empty();
    response_open = !xb.empty();
    if (!force_open || !response_open) {
      f.clear();
      x.clear();
      continue;
    }
    f.insert(f.end(), fb.begin(), fb.end());
    x.insert(x.end(), xb.begin(), xb.end());
    const std::size_t common = std::min(f.size(), x.size());
    while (next_start - base + n <= common) {
      const std::size_t at = next_start - base;
      transform.add({f.data() + at, n}, {x.data() + at, n}, windows, options.detrend, sums);
      next_start += step;
      ++segments;
    }
    const std::size_t drop = std::min(next_start - base, common);
    f.erase(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(drop));
    x.erase(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(drop));
    base += drop;
  }
  pair_summary pair{.force = force.finish(), .response = response.finish()};
  check_same_length(pair.force, pair.response);
  const segment_plan plan = plan_segments(pair.force.base.samples, {n, options.overlap_percent});
  if (plan.count == 0) {
    throw input_error(force_path + ": " + std::to_string(pair.force.base.samples) +
                      " samples, fewer than one segment of " + std::to_string(n) + " (--segment)");
  }
  pair.segments = segments;
  pair.unused = plan.unused;
  return pair;
}

// The rate of a run with segments that its force window needs before the
// first segment: from --fs, else from a first read of the first force file's
// times (a regular file only: a pipe cannot be read twice).
double rate_before_segments(const run_options& options) {
  if (options.time_column == 0) return options.sample_rate_hz;
  const std::string& path = options.files[0];
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    throw input_error(path + ": --force-window with --segment reads the times in a first pass, which needs a "
                             "regular file, not a pipe; give the rate with --time-column 0 --fs HZ");
  }
  table_reader reader(path, options.force_columns());
  std::vector<double> block(kBlock);
  while (reader.read(block) > 0) {
  }
  return reader.finish().sample_rate_hz;
}

struct whole_pair {
  pair_summary summary;
  std::vector<double> force, response;
};

// A pair read whole, each file on its own thread.
whole_pair read_whole_pair(const std::string& force_path, const std::string& response_path,
                           const run_options& options) {
  auto read = [](const std::string& path, column_choice columns) {
    channel_record record = read_channel(path, columns);
    channel_stats stats;
    stats.add(record.samples);
    return std::pair{stats.summary(record.path, record.base), std::move(record.samples)};
  };
  auto response = std::async(std::launch::async, read, response_path, options.response_columns());
  auto force = read(force_path, options.force_columns());
  auto resp = response.get();
  whole_pair pair{.summary = {.force = std::move(force.first), .response = std::move(resp.first)},
                  .force = std::move(force.second), .response = std::move(resp.second)};
  pair.summary.segments = 1;
  return pair;
}

void add_warnings(frf_result& r) {
  for (const pair_summary& pair : r.pairs) {
    for (const auto* c : {&pair.force, &pair.response}) {
      if (!c->constant) continue;
      const char* which = c == &pair.force ? "force" : "response";
      r.warnings.push_back(c->path + ": the " + which + " is constant (every sample " + shortest(c->first_value) +
                           "): its spectrum is zero at every frequency above 0 Hz");
    }
  }
  std::size_t nan_lines = 0;
  for (std::size_t k = 1; k < r.h.h1.size(); ++k) nan_lines += std::isnan(r.h.coherence[k]) ? 1 : 0;
  if (nan_lines > 0) {
    r.warnings.push_back(std::to_string(nan_lines) + " of " + std::to_string(r.h.h1.size() - 1) +
                         " frequency lines above 0 Hz have a zero force or response spectrum: their estimates "
                         "are written nan");
  }
}

}  // namespace

std::optional<h1_peak> find_h1_peak(const averaged_spectra& spectra, const estimates& h, std::size_t last,
                                    double exp_decay_per_s) {
  last = std::min(last, spectra.gff.size());
  double largest = 0;
  for (std::size_t k = 1; k < last; ++k) largest = std::max(largest, spectra.gff[k]);
  std::optional<h1_peak> peak;
  for (std::size_t k = 1; k < last; ++k) {
    const double magnitude = std::abs(h.h1[k]);
    if (spectra.gff[k] < 0.01 * largest || !(largest > 0) || std::isnan(magnitude)) continue;
    if (!peak || magnitude > peak->magnitude) {
      peak = h1_peak{.line = k, .frequency_hz = spectra.frequency_hz[k], .magnitude = magnitude,
                     .coherence = h.coherence[k]};
    }
  }
  if (peak) peak->added_damping = exp_decay_per_s / (2 * std::numbers::pi * peak->frequency_hz);
  return peak;
}

namespace {

// Values so large that a density passes the largest double (as from a wrong
// unit) would be written inf and spoil every estimate: refused, naming the
// channel with the largest values on the side that overflowed.
void check_densities_in_range(const frf_result& r) {
  const auto beyond = [](const std::vector<double>& g) {
    return std::any_of(g.begin(), g.end(), [](double v) { return !std::isfinite(v); });
  };
  const bool cross = std::any_of(r.spectra.gfx.begin(), r.spectra.gfx.end(), [](std::complex<double> v) {
    return !std::isfinite(v.real()) || !std::isfinite(v.imag());
  });
  const bool force = beyond(r.spectra.gff) || cross, response = beyond(r.spectra.gxx) || cross;
  if (!force && !response) return;
  const channel_summary* largest = nullptr;
  for (const pair_summary& p : r.pairs) {
    for (const channel_summary* c : {force ? &p.force : nullptr, response ? &p.response : nullptr}) {
      if (c != nullptr && (largest == nullptr || c->peak > largest->peak)) largest = c;
    }
  }
  throw input_error(largest->path + ": values up to " + shortest(largest->peak) +
                    " are too large: their spectral density passes the largest double; give them in a larger unit");
}

// The spectra, estimates, band, peak and warnings of a run, from its sums.
// The band is a hammer's: a random force's density scatters by more than
// 10 dB from line to line, so only hits (HAMMER) get one.
void finish_analysis(frf_result& r, const spectral_sums& sums, bool hammer) {
  r.spectra = average(sums, r.windows, r.sample_rate_hz);
  check_densities_in_range(r);
  r.h = estimate(r.spectra);
  if (hammer) r.band = find_usable_band(r.spectra.gff, r.spectra.frequency_hz);
  std::size_t last = r.spectra.gff.size();
  if (r.band && r.band->f20_hz) {
    last = static_cast<std::size_t>(std::find(r.spectra.frequency_hz.begin(), r.spectra.frequency_hz.end(),
                                              *r.band->f20_hz) - r.spectra.frequency_hz.begin());
  }
  r.peak = find_h1_peak(r.spectra, r.h, last, r.windows.exp_decay_per_s);
  add_warnings(r);
}

frf_result analyse_segments(const run_options& options) {
  frf_result r;
  r.plan = plan_segments(*options.segment, {*options.segment, options.overlap_percent});
  const std::size_t n = r.plan.length;
  double rate = options.time_column == 0 ? options.sample_rate_hz : 1.0;
  if (options.windows.force_window_s && options.time_column != 0) {
    rate = rate_before_segments(options);
    r.rate_from_first_pass = true;
  }
  // Without a force window the rate does not change the windows' values.
  const segment_windows windows = make_windows(n, rate, options.windows);
  segment_transform transform(n);
  spectral_sums sums(n);
  for (std::size_t i = 0; i < options.files.size() / 2; ++i) {
    r.pairs.push_back(
        stream_pair(options.files[2 * i], options.files[2 * i + 1], options, r.plan, windows, transform, sums));
    const pair_summary& p = r.pairs.back();
    check_same_rate(p.force, r.pairs[0].force);
    check_same_rate(p.response, r.pairs[0].force);
  }
  r.sample_rate_hz = r.pairs[0].force.base.sample_rate_hz;
  r.windows = make_windows(n, r.sample_rate_hz, options.windows);
  finish_analysis(r, sums, false);
  return r;
}

// The records of an impact run's hits: each pair one hit, or the hits cut
// from one pair of recordings.
struct hit_records {
  std::vector<whole_pair> storage;
  std::vector<std::span<const double>> force, response;  // per hit; empty for a hit dropped at the edge
};

hit_records read_pairs_as_hits(frf_result& r, const run_options& options) {
  hit_records records;
  for (std::size_t i = 0; i < options.files.size() / 2; ++i) {
    records.storage.push_back(read_whole_pair(options.files[2 * i], options.files[2 * i + 1], options));
    const pair_summary& p = records.storage.back().summary;
    const pair_summary& first = records.storage[0].summary;
    check_same_rate(p.force, first.force);
    check_same_rate(p.response, first.force);
    check_same_length(p.force, p.response);
    if (p.force.base.samples != first.force.base.samples) {
      throw input_error(p.force.path + " has " + std::to_string(p.force.base.samples) + " samples, " +
                        first.force.path + " " + std::to_string(first.force.base.samples) +
                        ": without --segment every record must have the same number of samples");
    }
    r.pairs.push_back(p);
    // The force of largest magnitude, with its sign (a hammer wired the other way hits negative).
    const auto [low, high] = std::minmax_element(records.storage.back().force.begin(),
                                                 records.storage.back().force.end());
    r.hits.push_back({.number = i + 1, .start_s = p.force.base.t_first, .force_peak = -*low > *high ? *low : *high});
  }
  for (const whole_pair& pair : records.storage) {
    records.force.emplace_back(pair.force);
    records.response.emplace_back(pair.response);
  }
  return records;
}

hit_records cut_recording(frf_result& r, const run_options& options) {
  hit_records records;
  records.storage.push_back(read_whole_pair(options.files[0], options.files[1], options));
  const whole_pair& rec = records.storage[0];
  check_same_rate(rec.summary.response, rec.summary.force);
  check_same_length(rec.summary.force, rec.summary.response);
  r.pairs.push_back(rec.summary);
  const time_base& base = rec.summary.force.base;
  hit_cutting cut;
  try {
    cut = cut_hits(rec.force, base.sample_rate_hz, *options.trigger);
  } catch (const std::invalid_argument& e) {
    throw input_error(rec.summary.force.path + ": " + e.what());
  }
  if (cut.hits.empty()) {
    throw input_error(rec.summary.force.path + ": no hit found: the largest force is " + shortest(cut.largest_force) +
                      ", below the trigger level " + shortest(options.trigger->level));
  }
  for (const cut_hit& hit : cut.hits) {
    // Where the record starts, or would start for a hit dropped at the file's start.
    const double start = static_cast<double>(hit.crossing) - static_cast<double>(cut.pretrigger);
    r.hits.push_back({.number = hit.number, .start_s = base.t_first + start * base.dt, .force_peak = hit.force_peak,
                      .edge_drop = hit.dropped ? hit.drop_reason : ""});
    if (hit.dropped) {
      records.force.emplace_back();
      records.response.emplace_back();
    } else {
      records.force.push_back(std::span<const double>(rec.force).subspan(hit.start, cut.length));
      records.response.push_back(std::span<const double>(rec.response).subspan(hit.start, cut.length));
    }
  }
  r.pairs[0].segments = 0;
  return records;
}

// Whether a record's force is a pulse: below the double-hit level (PERCENT %
// of its largest absolute value) on at least half of its samples. A hammer
// record is; a record of random excitation is not (most samples of noise
// exceed a tenth of its peak), and the hit checks do not apply to it.
bool is_pulse(std::span<const double> force, double percent) {
  double peak = 0;
  for (double f : force) peak = std::max(peak, std::fabs(f));
  const double level = peak * percent / 100;
  const auto quiet = std::count_if(force.begin(), force.end(), [&](double f) { return std::fabs(f) < level; });
  return 2 * static_cast<std::size_t>(quiet) >= force.size();
}

// The checks of every hit and the decisions of --reject and --auto-reject.
void decide(frf_result& r, const hit_records& records, const run_options& options) {
  for (std::size_t number : options.reject) {
    if (number > r.hits.size()) {
      throw input_error("--reject " + std::to_string(number) + ": there " +
                        (r.hits.size() == 1 ? "is 1 hit" : "are " + std::to_string(r.hits.size()) + " hits"));
    }
    r.hits[number - 1].rejected = true;
  }
  for (std::size_t i = 0; i < r.hits.size(); ++i) {
    hit_summary& hit = r.hits[i];
    if (!hit.edge_drop.empty()) {
      r.warnings.push_back("hit " + std::to_string(hit.number) + " dropped: " + hit.edge_drop);
      continue;
    }
    hit.pulse = options.trigger || is_pulse(records.force[i], options.checks.double_hit_percent);
    if (!hit.pulse) continue;
    hit.check = check_hit(records.force[i], records.response[i], r.sample_rate_hz, options.checks);
    if (hit.check.passed() || hit.rejected) continue;
    if (options.auto_reject) {
      hit.auto_rejected = true;
    } else {
      r.warnings.push_back("hit " + std::to_string(hit.number) + " is kept but failed a check (" + hit.check.detail +
                           "): drop it with --reject " + std::to_string(hit.number) + " or --auto-reject");
    }
  }
  if (std::none_of(r.hits.begin(), r.hits.end(), [](const hit_summary& h) { return h.kept(); })) {
    throw input_error("every hit is dropped: nothing to average (" + std::to_string(r.hits.size()) +
                      (r.hits.size() == 1 ? " hit)" : " hits)"));
  }
}

frf_result analyse_hits(const run_options& options) {
  frf_result r;
  const hit_records records = options.trigger ? cut_recording(r, options) : read_pairs_as_hits(r, options);
  r.sample_rate_hz = r.pairs[0].force.base.sample_rate_hz;
  decide(r, records, options);

  std::size_t n = 0;
  for (const auto& f : records.force) n = std::max(n, f.size());
  r.plan = plan_segments(n, {});
  r.windows = make_windows(n, r.sample_rate_hz, options.windows);
  segment_transform transform(n);
  spectral_sums total(n);
  r.hit_densities.gff.resize(r.hits.size());
  for (std::size_t i = 0; i < r.hits.size(); ++i) {
    const hit_summary& hit = r.hits[i];
    r.hit_densities.dropped.push_back(!hit.kept());
    if (records.force[i].empty()) {
      r.hit_densities.gff[i].assign(n / 2 + 1, std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    spectral_sums sums(n);
    transform.add(records.force[i], records.response[i], r.windows, options.detrend, sums);
    r.hit_densities.gff[i] = average(sums, r.windows, r.sample_rate_hz).gff;
    if (hit.kept()) total += sums;
  }
  for (pair_summary& p : r.pairs) p.segments = options.trigger ? total.segments : 1;
  // With --trigger every hit is a pulse.
  finish_analysis(r, total, std::all_of(r.hits.begin(), r.hits.end(), [](const hit_summary& h) {
    return !h.kept() || h.pulse;
  }));
  r.hit_densities.frequency_hz = r.spectra.frequency_hz;
  return r;
}

}  // namespace

frf_result analyse(const run_options& options) {
  return options.segment ? analyse_segments(options) : analyse_hits(options);
}

}  // namespace qv::frf
