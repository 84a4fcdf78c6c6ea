// The console report of a point (report.h).
#include "frf_app/report.h"

#include <algorithm>
#include <iterator>

namespace qv::frf_app {

using namespace qv::frf;

namespace {

using number = console_number;

void add_channel_line(std::string& out, std::string_view name, const channel_summary& c) {
  // The record length in seconds: 48000 samples at 24000 Hz give 2 s.
  const double duration = static_cast<double>(c.base.samples) / c.base.sample_rate_hz;
  fmt::format_to(std::back_inserter(out), "  {}{}: {} samples at {} Hz ({} s), peak {} at {} s\n", name, c.path,
                 c.base.samples, number{c.base.sample_rate_hz}, number{duration}, number{c.peak},
                 number{c.peak_time_s});
}

std::string hit_decision(const hit_summary& hit) {
  // A hit dropped at the edge of the record reports only that; every other hit reports its check,
  // then how it was kept or dropped, then any window cut.
  if (!hit.edge_drop.empty()) return "dropped: " + hit.edge_drop;
  std::string text = !hit.pulse ? "not checked: the force is no pulse (random excitation)"
                     : hit.check.passed() ? "passed"
                                          : hit.check.detail;
  if (hit.rejected) text += "; dropped (--reject)";
  else if (hit.auto_rejected) text += "; dropped (--auto-reject)";
  else if (!hit.check.passed()) text += "; KEPT (a warning)";
  if (!hit.window_cut.empty()) text += "; " + hit.window_cut + " (a warning)";
  return text;
}

void add_hits_table(std::string& out, const analysis& r) {
  // Counts the hits that hit_summary::kept() accepts, which may be fewer than all the hits listed.
  const auto kept = std::count_if(r.hits.begin(), r.hits.end(), [](const hit_summary& h) { return h.kept(); });
  auto to = std::back_inserter(out);
  fmt::format_to(to, "Hits: {}, {} kept\n", r.hits.size(), kept);
  fmt::format_to(to, "  {:>4}  {:>12}  {:>12}  {}\n", "hit", "start s", "force peak", "checks");
  for (const hit_summary& hit : r.hits) {
    fmt::format_to(to, "  {:>4}  {:>12}  {:>12}  {}\n", hit.number, number{hit.start_s}, number{hit.force_peak},
                   hit_decision(hit));
  }
}

void add_band_line(std::string& out, const analysis& r) {
  // Three outcomes: no band at all (no hammer pulse), no usable reference level, or the 10 dB and
  // 20 dB frequencies, each either found or reported as "nowhere" up to the highest line.
  if (!r.band) {
    out += "Usable band: none computed: the force is not a hammer pulse (a random or shaker test)\n";
    return;
  }
  const usable_band& b = *r.band;
  // Written as a negation so that a NaN reference also takes this branch.
  if (!(b.reference > 0)) {
    out += "Usable band: none (no force above 0 Hz)\n";
    return;
  }
  // The highest frequency line, which the "nowhere up to" wording names; back() needs at least one
  // line in the spectra.
  const number top{r.spectra.frequency_hz.back()};
  auto to = std::back_inserter(out);
  out += "Usable band: gff falls 10 dB below its level at the lowest lines ";
  if (b.f10_hz) fmt::format_to(to, "at {} Hz", number{*b.f10_hz});
  else fmt::format_to(to, "nowhere up to {} Hz", top);
  out += ", 20 dB ";
  if (b.f20_hz) fmt::format_to(to, "at {} Hz (above it the FRF is noise)", number{*b.f20_hz});
  else fmt::format_to(to, "nowhere up to {} Hz", top);
  out += "\n";
}

}  // namespace

std::string report_text(const analysis& r, const analysis_request& o) {
  std::string out;
  auto to = std::back_inserter(out);
  std::size_t unused = 0;
  // One block per force and response pair; with --trigger there is a single recording, so that
  // block is not numbered.
  for (std::size_t i = 0; i < r.pairs.size(); ++i) {
    const pair_summary& p = r.pairs[i];
    if (o.trigger) out += "Recording\n";
    else fmt::format_to(to, "Pair {}\n", i + 1);
    add_channel_line(out, "force     ", p.force);
    add_channel_line(out, "response  ", p.response);
    if (o.segment) fmt::format_to(to, "  {} segments, {} samples unused after the last\n", p.segments, p.unused);
    // The samples left after the last segment are summed over all pairs for the Averages line
    // below.
    unused += p.unused;
  }
  // Records of random excitation are no hits: no table of checks for them.
  const bool hits = std::any_of(r.hits.begin(), r.hits.end(), [](const hit_summary& h) { return h.pulse; });
  if (hits) add_hits_table(out, r);
  // Printed whenever default_pretrigger is nonzero, with the time taken as pretrigger divided by
  // the sample rate.
  if (r.default_pretrigger != 0) {
    fmt::format_to(to,
                   "Pretrigger: {} samples ({} s), the default {} shortened to the samples before the first hit, so "
                   "that its record begins inside the file\n",
                   r.pretrigger, number{static_cast<double>(r.pretrigger) / r.sample_rate_hz}, r.default_pretrigger);
  }

  const std::size_t n = r.plan.length;
  const double fs = r.sample_rate_hz;
  // The segment length in seconds: 4096 samples at 2048 Hz give 2 s.
  const number seconds{static_cast<double>(n) / fs};
  const std::size_t averages = r.spectra.averages;
  if (o.segment) {
    fmt::format_to(to,
                   "Averages: {} segments of {} samples ({} s), {} % overlap (a new segment every {} samples); {} "
                   "samples unused after the last segments\n",
                   averages, n, seconds, number{o.overlap_percent}, r.plan.step, unused);
  } else {
    // Without --segment, each hit (or each record, when none is a pulse) is one segment; "s" is
    // added unless there is exactly one.
    fmt::format_to(to, "Averages: {} ({} {}{} of {} samples ({} s), each one segment, every sample used)\n", averages,
                   averages, hits ? "hit" : "record", averages == 1 ? "" : "s", n, seconds);
  }
  fmt::format_to(to, "Window: {}", window_name(o.windows.kind));
  if (o.windows.exp_final) fmt::format_to(to, ", exponential to {} at the end", number{*o.windows.exp_final});
  if (o.windows.force_window_s) {
    fmt::format_to(to, ", force window {} s", number{*o.windows.force_window_s});
    if (r.rate_from_first_pass) fmt::format_to(to, " (the rate from a first read of {}'s times)", r.pairs[0].force.path);
  }
  fmt::format_to(to, "; detrend {}\n", detrend_name(o.detrend));
  fmt::format_to(to, "Frequency resolution: {} Hz (lines 0 to {}, up to {} Hz)\n", number{fs / static_cast<double>(n)},
                 n / 2, number{r.spectra.frequency_hz.back()});
  add_band_line(out, r);

  if (r.peak) {
    fmt::format_to(to,
                   "Peak of |H1|: {} at {} Hz, coherence {} there (searched {}where gff is at least 1 % of its "
                   "largest value)\n",
                   number{r.peak->magnitude}, number{r.peak->frequency_hz}, number{r.peak->coherence},
                   r.band && r.band->f20_hz ? "below the 20 dB frequency, " : "");
  } else {
    out += "Peak of |H1|: none (no line above 0 Hz with force in it)\n";
  }
  if (o.windows.exp_final) {
    fmt::format_to(to, "Exponential window: decay {} 1/s", number{r.windows.exp_decay_per_s});
    // The added damping is tied to the peak frequency, so it is printed only when a peak was
    // found.
    if (r.peak) {
      fmt::format_to(to, "; it adds a damping ratio of {} at {} Hz (subtract it from the damping you fit)",
                     number{r.peak->added_damping}, number{r.peak->frequency_hz});
    }
    out += "\n";
  }
  // With a single average, coherence and H2 tell nothing about noise, so the report warns rather
  // than leaving 1.0 to be misread.
  if (averages == 1) {
    out += "Note: one segment in all: the coherence is 1 by construction and H1 equals H2 (average several "
           "hits or segments for a coherence that measures noise)\n";
  }
  return out;
}

}  // namespace qv::frf_app
