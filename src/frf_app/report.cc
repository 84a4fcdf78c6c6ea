// The console report of a run.
#include "frf_app/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv::frf_app {

using namespace qv::frf;

std::string console_number(double v) {
  if (std::isnan(v)) return "nan";
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

namespace {

std::string channel_line(const char* name, const channel_summary& c) {
  const double duration = static_cast<double>(c.base.samples) / c.base.sample_rate_hz;
  return std::string("  ") + name + c.path + ": " + std::to_string(c.base.samples) + " samples at " +
         console_number(c.base.sample_rate_hz) + " Hz (" + console_number(duration) + " s), peak " +
         console_number(c.peak) + " at " + console_number(c.peak_time_s) + " s\n";
}

std::string hit_decision(const hit_summary& hit) {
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

std::string hits_table(const analysis& r) {
  std::size_t kept = 0;
  for (const hit_summary& hit : r.hits) kept += hit.kept() ? 1 : 0;
  std::string out = "Hits: " + std::to_string(r.hits.size()) + ", " + std::to_string(kept) + " kept\n";
  char line[160];
  std::snprintf(line, sizeof line, "  %4s  %12s  %12s  %s\n", "hit", "start s", "force peak", "checks");
  out += line;
  for (const hit_summary& hit : r.hits) {
    std::snprintf(line, sizeof line, "  %4zu  %12s  %12s  ", hit.number, console_number(hit.start_s).c_str(),
                  console_number(hit.force_peak).c_str());
    out += line + hit_decision(hit) + "\n";
  }
  return out;
}

std::string band_line(const analysis& r) {
  if (!r.band) {
    return "Usable band: none computed: the force is not a hammer pulse (a random or shaker test)\n";
  }
  const usable_band& b = *r.band;
  if (!(b.reference > 0)) return "Usable band: none (no force above 0 Hz)\n";
  const std::string top = console_number(r.spectra.frequency_hz.back());
  std::string out = "Usable band: gff falls 10 dB below its level at the lowest lines ";
  out += b.f10_hz ? "at " + console_number(*b.f10_hz) + " Hz" : "nowhere up to " + top + " Hz";
  out += ", 20 dB ";
  out += b.f20_hz ? "at " + console_number(*b.f20_hz) + " Hz (above it the FRF is noise)" : "nowhere up to " + top + " Hz";
  return out + "\n";
}

}  // namespace

std::string report_text(const analysis& r, const analysis_request& o) {
  std::string out;
  std::size_t unused = 0;
  for (std::size_t i = 0; i < r.pairs.size(); ++i) {
    const pair_summary& p = r.pairs[i];
    out += o.trigger ? std::string("Recording\n") : "Pair " + std::to_string(i + 1) + "\n";
    out += channel_line("force     ", p.force);
    out += channel_line("response  ", p.response);
    if (o.segment) {
      out += "  " + std::to_string(p.segments) + " segments, " + std::to_string(p.unused) +
             " samples unused after the last\n";
    }
    unused += p.unused;
  }
  // Records of random excitation are no hits: no table of checks for them.
  const bool hits = std::any_of(r.hits.begin(), r.hits.end(), [](const hit_summary& h) { return h.pulse; });
  if (hits) out += hits_table(r);
  if (r.default_pretrigger != 0) {
    out += "Pretrigger: " + std::to_string(r.pretrigger) + " samples (" +
           console_number(static_cast<double>(r.pretrigger) / r.sample_rate_hz) + " s), the default " +
           std::to_string(r.default_pretrigger) +
           " shortened to the samples before the first hit, so that its record begins inside the file\n";
  }

  const std::size_t n = r.plan.length;
  const double fs = r.sample_rate_hz;
  const std::string seconds = " (" + console_number(static_cast<double>(n) / fs) + " s)";
  if (o.segment) {
    out += "Averages: " + std::to_string(r.spectra.averages) + " segments of " + std::to_string(n) + " samples" +
           seconds + ", " + console_number(o.overlap_percent) + " % overlap (a new segment every " +
           std::to_string(r.plan.step) + " samples); " + std::to_string(unused) +
           " samples unused after the last segments\n";
  } else {
    const std::string what = std::string(hits ? " hit" : " record") + (r.spectra.averages == 1 ? "" : "s");
    out += "Averages: " + std::to_string(r.spectra.averages) + " (" + std::to_string(r.spectra.averages) + what +
           " of " + std::to_string(n) + " samples" + seconds +
           ", each one segment, every sample used)\n";
  }
  out += std::string("Window: ") + window_name(o.windows.kind);
  if (o.windows.exp_final) out += ", exponential to " + console_number(*o.windows.exp_final) + " at the end";
  if (o.windows.force_window_s) {
    out += ", force window " + console_number(*o.windows.force_window_s) + " s";
    if (r.rate_from_first_pass) out += " (the rate from a first read of " + r.pairs[0].force.path + "'s times)";
  }
  out += std::string("; detrend ") + detrend_name(o.detrend) + "\n";
  out += "Frequency resolution: " + console_number(fs / static_cast<double>(n)) + " Hz (lines 0 to " +
         std::to_string(n / 2) + ", up to " + console_number(r.spectra.frequency_hz.back()) + " Hz)\n";
  out += band_line(r);

  if (r.peak) {
    out += "Peak of |H1|: " + console_number(r.peak->magnitude) + " at " + console_number(r.peak->frequency_hz) +
           " Hz, coherence " + console_number(r.peak->coherence) + " there (searched " +
           (r.band && r.band->f20_hz ? "below the 20 dB frequency, " : "") + "where gff is at least 1 % of its largest value)\n";
  } else {
    out += "Peak of |H1|: none (no line above 0 Hz with force in it)\n";
  }
  if (o.windows.exp_final) {
    out += "Exponential window: decay " + console_number(r.windows.exp_decay_per_s) + " 1/s";
    if (r.peak) {
      out += "; it adds a damping ratio of " + console_number(r.peak->added_damping) + " at " +
             console_number(r.peak->frequency_hz) + " Hz (subtract it from the damping you fit)";
    }
    out += "\n";
  }
  if (r.spectra.averages == 1) {
    out += "Note: one segment in all: the coherence is 1 by construction and H1 equals H2 (average several "
           "hits or segments for a coherence that measures noise)\n";
  }
  return out;
}

}  // namespace qv::frf_app
