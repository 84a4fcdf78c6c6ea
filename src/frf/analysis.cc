// The analysis of one measurement point: the order of its steps, from the
// files to the estimates, the band and the peak (analysis.h).
#include "frf/analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "common/number_text.h"
#include "frf/recycled_array.h"

namespace qv::frf {

using common::shortest;

namespace {

// What a segment of length n needs (its windows, transform and sums), made
// only once a pair holds a whole segment: memory follows the data, so a
// segment longer than every record is refused having taken only the records.
struct segment_engine {
  std::size_t length = 0;
  double rate = 1;
  window_options options;
  std::optional<segment_windows> windows{};
  std::optional<segment_transform> transform{};
  std::optional<spectral_sums> sums{};

  void prepare() {
    if (sums) return;
    windows.emplace(make_windows(length, rate, options));
    transform.emplace(length);
    sums.emplace(length);
  }
};

// The samples of a channel from record index `base` on: blocks appended at
// the end, used samples dropped from the front. Its memory is recycled from
// one pair to the next.
class sample_window {
 public:
  explicit sample_window(std::size_t capacity) : data_(capacity) {}
  const double* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  void append(std::span<const double> block) {
    if (size_ + block.size() > data_.size()) {
      recycled_array<double> larger(2 * (size_ + block.size()));
      std::copy(data_.get(), data_.get() + size_, larger.get());
      data_ = std::move(larger);
    }
    std::copy(block.begin(), block.end(), data_.get() + size_);
    size_ += block.size();
  }
  void drop_front(std::size_t n) {
    std::copy(data_.get() + n, data_.get() + size_, data_.get());
    size_ -= n;
  }

 private:
  recycled_array<double> data_;
  std::size_t size_ = 0;
};

// One pair streamed through Welch segments into sums.
pair_summary stream_pair(const std::string& force_path, const std::string& response_path,
                         const analysis_request& request, const segment_plan& shape, segment_engine& engine) {
  const std::size_t n = shape.length, step = shape.step;
  // Both opened before either is read, so a missing file is named at once.
  channel_stream force(force_path, request.columns.force_choice());
  channel_stream response(response_path, request.columns.response_choice());
  // Less than a segment is kept between blocks; the windows start small and grow
  // with the data, so a segment longer than the record takes only the record.
  sample_window f(std::min(n, kChannelBlock) + kChannelBlock), x(std::min(n, kChannelBlock) + kChannelBlock);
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
    f.append(fb);
    x.append(xb);
    const std::size_t common = std::min(f.size(), x.size());
    while (next_start - base + n <= common) {
      const std::size_t at = next_start - base;
      engine.prepare();
      engine.transform->add({f.data() + at, n}, {x.data() + at, n}, *engine.windows, request.detrend, *engine.sums);
      next_start += step;
      ++segments;
    }
    const std::size_t drop = std::min(next_start - base, common);
    f.drop_front(drop);
    x.drop_front(drop);
    base += drop;
  }
  pair_summary pair{.force = force.finish(), .response = response.finish()};
  check_same_start(pair.force, pair.response);
  check_same_length(pair.force, pair.response);
  const segment_plan plan = plan_segments(pair.force.base.samples, {n, request.overlap_percent});
  if (plan.count == 0) {
    throw input_error(force_path + ": " + std::to_string(pair.force.base.samples) +
                      " samples, fewer than one segment of " + std::to_string(n) + " (--segment)");
  }
  pair.segments = segments;
  pair.unused = plan.unused;
  return pair;
}

// The rate of a test with segments that its force window needs before the
// first segment: the one given, else from a first read of the first force
// file's times.
double rate_before_segments(const analysis_request& request) {
  if (request.columns.force.time_column == 0) return request.columns.force.sample_rate_hz;
  return read_rate_first(request.files[0], request.columns.force_choice(),
                         "--force-window with --segment reads the times in a first pass, which needs a "
                         "regular file, not a pipe; give the rate with --time-column 0 --fs HZ");
}

void add_warnings(analysis& r) {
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

// Values so large that a density passes the largest double (as from a wrong
// unit) would be written inf and spoil every estimate: refused, naming the
// channel with the largest values on the side that overflowed.
void check_densities_in_range(const analysis& r) {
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

// The spectra, estimates, band, peak and warnings, from the sums. The band is
// a hammer's: a random force's density scatters by more than 10 dB from line
// to line, so only hits (HAMMER) get one.
void finish_analysis(analysis& r, const spectral_sums& sums, bool hammer, int response_derivative) {
  r.spectra = average(sums, r.windows, r.sample_rate_hz);
  check_densities_in_range(r);
  convert_to_form(r.spectra.frequency_hz, response_derivative, r.spectra.gxx, r.spectra.gfx);
  r.h = estimate(r.spectra);
  if (hammer) r.band = find_usable_band(r.spectra.gff, r.spectra.frequency_hz);
  r.peak = find_h1_peak(r.spectra, r.h, peak_search_end(r.spectra, r.band), r.windows.exp_decay_per_s);
  add_warnings(r);
}

analysis analyse_segments(const analysis_request& request) {
  analysis r;
  r.plan = plan_segments(*request.segment, {*request.segment, request.overlap_percent});
  const std::size_t n = r.plan.length;
  const column_choice& force_columns = request.columns.force;
  double rate = force_columns.time_column == 0 ? force_columns.sample_rate_hz : 1.0;
  if (request.windows.force_window_s && force_columns.time_column != 0) {
    rate = rate_before_segments(request);
    r.rate_from_first_pass = true;
  }
  if (request.windows.force_window_s) require_force_window_within(*request.windows.force_window_s, rate);
  // Without a force window the rate does not change the windows' values.
  segment_engine engine{.length = n, .rate = rate, .options = request.windows};
  for (std::size_t i = 0; i < request.files.size() / 2; ++i) {
    r.pairs.push_back(stream_pair(request.files[2 * i], request.files[2 * i + 1], request, r.plan, engine));
    const pair_summary& p = r.pairs.back();
    check_same_rate(p.force, r.pairs[0].force);
    check_same_rate(p.response, r.pairs[0].force);
  }
  r.sample_rate_hz = r.pairs[0].force.base.sample_rate_hz;
  r.windows = make_windows(n, r.sample_rate_hz, request.windows);
  finish_analysis(r, *engine.sums, false, request.response_derivative);
  return r;
}

// The files of an impact test's force (each pair's, or the one recording's)
// and of its response, in the request's order.
std::vector<std::string> impact_files(const analysis_request& request, bool force) {
  std::vector<std::string> files;
  const std::size_t pairs = request.trigger ? 1 : request.files.size() / 2;
  for (std::size_t i = 0; i < pairs; ++i) files.push_back(request.files[2 * i + (force ? 0 : 1)]);
  return files;
}

hit_decision_request decision_request(const analysis_request& request) {
  return {.checks = request.checks, .reject = request.reject, .auto_reject = request.auto_reject,
          .all_pulses = request.trigger.has_value(), .force_window_s = request.windows.force_window_s};
}

// The force's hits: each pair one hit, or the hits cut from one recording;
// then their force checks.
impact_force find_force_hits(const analysis_request& request, std::vector<whole_channel> forces) {
  impact_force f;
  for (whole_channel& one : forces) {
    f.files.push_back(std::move(one.summary));
    f.samples.push_back(std::move(one.samples));
  }
  if (!request.trigger) {
    for (std::size_t i = 0; i < f.files.size(); ++i) {
      check_same_rate(f.files[i], f.files[0]);
      check_same_record_length(f.files[i], f.files[0]);
      // The force of largest magnitude, with its sign (a hammer wired the other way hits negative).
      const auto [low, high] = std::minmax_element(f.samples[i].begin(), f.samples[i].end());
      f.hits.push_back(
          {.number = i + 1, .start_s = f.files[i].base.t_first, .force_peak = -*low > *high ? *low : *high});
      f.places.push_back({.file = i, .start = 0, .length = f.samples[i].size()});
    }
  } else {
    const channel_summary& force = f.files[0];
    const time_base& base = force.base;
    if (const auto length = request.trigger->length_s;
        length && std::llround(*length * base.sample_rate_hz) > static_cast<long long>(base.samples)) {
      throw input_error(force.path + ": --length " + shortest(*length) + " s is longer than the recording (" +
                        std::to_string(base.samples) + " samples, " +
                        shortest(static_cast<double>(base.samples) / base.sample_rate_hz) + " s)");
    }
    hit_cutting cut;
    try {
      cut = cut_hits(f.samples[0], base.sample_rate_hz, *request.trigger);
    } catch (const std::invalid_argument& e) {
      throw input_error(force.path + ": " + e.what());
    }
    if (cut.hits.empty()) {
      throw input_error(force.path + ": no hit found: the largest force is " + shortest(cut.largest_force) +
                        ", below the trigger level " + shortest(request.trigger->level));
    }
    for (const cut_hit& hit : cut.hits) {
      // Where the record starts, or would start for a hit dropped at the file's start.
      const double start = static_cast<double>(hit.crossing) - static_cast<double>(cut.pretrigger);
      f.hits.push_back({.number = hit.number, .start_s = base.t_first + start * base.dt, .force_peak = hit.force_peak,
                        .edge_drop = hit.dropped ? hit.drop_reason : ""});
      f.places.push_back({.file = 0, .start = hit.start, .length = hit.dropped ? 0 : cut.length});
    }
    f.pretrigger = cut.pretrigger;
    f.default_pretrigger = cut.default_pretrigger;
  }
  const double rate = f.files[0].base.sample_rate_hz;
  if (request.windows.force_window_s) require_force_window_within(*request.windows.force_window_s, rate);
  const std::vector<std::span<const double>> records = f.records();
  f.checks = check_forces(f.hits, records, rate, decision_request(request));
  return f;
}

// A response's records at the force's hits: the same samples of its file.
std::vector<std::span<const double>> records_at(const impact_force& force,
                                                const std::vector<std::vector<double>>& response) {
  std::vector<std::span<const double>> records;
  for (const impact_force::place& at : force.places)
    records.push_back(std::span<const double>(response[at.file]).subspan(at.start, at.length));
  return records;
}

// A response that is itself a force pulse: below the double-hit level on most
// samples, as is_pulse() asks of a force, and of one sign, as a hammer's
// force is (a structure's response swings both ways). Most likely the files
// were given in another order (all forces first), pairing a force with a force.
void warn_of_pulse_responses(analysis& r, std::span<const std::span<const double>> responses, double percent) {
  for (std::size_t i = 0; i < r.pairs.size(); ++i) {
    const std::span<const double> response = responses[i];
    const std::optional<force_pulse> pulse = largest_pulse(response, percent);
    if (!pulse || !is_pulse(response, percent)) continue;
    const double peak = pulse->sign * response[pulse->peak];
    const bool one_sign = std::none_of(response.begin(), response.end(), [&](double v) {
      return -pulse->sign * v >= peak * percent / 100;
    });
    if (!one_sign) continue;
    r.warnings.push_back(r.pairs[i].response.path + ": the response of pair " + std::to_string(i + 1) +
                         " is a pulse of one sign, as a force is: give the files as FORCE RESPONSE pairs");
  }
}

// The analysis of one response of an impact test whose force's hits are found.
analysis analyse_hits(const analysis_request& request, const impact_force& force,
                      std::vector<whole_channel> responses) {
  analysis r;
  std::vector<std::vector<double>> response_samples;
  for (std::size_t i = 0; i < responses.size(); ++i) {
    const channel_summary& f = force.files[i];
    channel_summary& x = responses[i].summary;
    check_same_rate(x, force.files[0]);
    check_same_start(f, x);
    check_same_length(f, x);
    r.pairs.push_back({.force = f, .response = std::move(x), .segments = 1});
    response_samples.push_back(std::move(responses[i].samples));
  }
  struct {
    std::vector<std::span<const double>> force, response;
  } records{force.records(), records_at(force, response_samples)};
  r.hits = force.hits;
  r.pretrigger = force.pretrigger;
  r.default_pretrigger = force.default_pretrigger;
  r.sample_rate_hz = r.pairs[0].force.base.sample_rate_hz;
  decide_hits(r.hits, records.force, force.checks, records.response, r.sample_rate_hz, decision_request(request),
              r.warnings);
  if (!request.trigger) warn_of_pulse_responses(r, records.response, request.checks.double_hit_percent);

  std::size_t n = 0;
  for (const auto& f : records.force) n = std::max(n, f.size());
  r.plan = plan_segments(n, {});
  r.windows = make_windows(n, r.sample_rate_hz, request.windows);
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
    transform.add(records.force[i], records.response[i], r.windows, request.detrend, sums);
    r.hit_densities.gff[i] = average(sums, r.windows, r.sample_rate_hz).gff;
    if (hit.kept()) total += sums;
  }
  for (pair_summary& p : r.pairs) p.segments = request.trigger ? total.segments : 1;
  // With a trigger every hit is a pulse.
  finish_analysis(r, total, std::all_of(r.hits.begin(), r.hits.end(), [](const hit_summary& h) {
    return !h.kept() || h.pulse;
  }), request.response_derivative);
  r.hit_densities.frequency_hz = r.spectra.frequency_hz;
  r.hit_times.sample_rate_hz = r.sample_rate_hz;
  r.hit_times.force_window = r.windows.force;
  r.hit_times.response_window = r.windows.response;
  r.hit_times.dropped = r.hit_densities.dropped;
  for (std::size_t i = 0; i < r.hits.size(); ++i) {
    r.hit_times.force.emplace_back(records.force[i].begin(), records.force[i].end());
    r.hit_times.response.emplace_back(records.response[i].begin(), records.response[i].end());
  }
  return r;
}

}  // namespace

std::vector<std::span<const double>> impact_force::records() const {
  std::vector<std::span<const double>> spans;
  for (const place& at : places)
    spans.push_back(std::span<const double>(samples[at.file]).subspan(at.start, at.length));
  return spans;
}

impact_force read_impact_force(const analysis_request& request) {
  std::vector<whole_channel> forces;
  for (const std::string& path : impact_files(request, true))
    forces.push_back(read_whole_channel(path, request.columns.force_choice()));
  return find_force_hits(request, std::move(forces));
}

analysis analyse(const analysis_request& request, const impact_force* force) {
  if (request.segment) return analyse_segments(request);
  std::vector<whole_channel> responses;
  if (force) {
    for (const std::string& path : impact_files(request, false))
      responses.push_back(read_whole_channel(path, request.columns.response_choice()));
    return analyse_hits(request, *force, std::move(responses));
  }
  // Each pair's two files read together.
  std::vector<whole_channel> forces;
  const std::vector<std::string> force_files = impact_files(request, true),
                                 response_files = impact_files(request, false);
  for (std::size_t i = 0; i < force_files.size(); ++i) {
    whole_pair pair = read_whole_pair(force_files[i], response_files[i], request.columns);
    forces.push_back({std::move(pair.summary.force), std::move(pair.force)});
    responses.push_back({std::move(pair.summary.response), std::move(pair.response)});
  }
  return analyse_hits(request, find_force_hits(request, std::move(forces)), std::move(responses));
}

}  // namespace qv::frf
