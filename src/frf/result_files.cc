// Result files: their text (shortest round-trip numbers) and their writing
// through the common replace-a-file, committed together.
#include "frf/result_files.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>

#include "common/number_text.h"
#include "common/replace_file.h"

namespace qv::frf {

using common::append_shortest;
using common::shortest;

void append_frf_lines(std::string& out, const averaged_spectra& spectra, const estimates& h, std::size_t first,
                      std::size_t last) {
  for (std::size_t k = first; k < last; ++k) {
    const double values[] = {spectra.frequency_hz[k], h.h1[k].real(), h.h1[k].imag(), h.h2[k].real(),
                             h.h2[k].imag(), h.hv[k].real(), h.hv[k].imag(), h.coherence[k],
                             spectra.gff[k], spectra.gxx[k], spectra.gfx[k].real(), spectra.gfx[k].imag()};
    for (double v : values) {
      append_shortest(out, v);
      out += ',';
    }
    out.back() = '\n';
  }
}

std::string hits_header(const hit_spectra& hits) {
  std::string line = kHitsFrequencyColumn;
  for (std::size_t i = 0; i < hits.gff.size(); ++i) {
    line += ',';
    line += hit_column(i + 1, hits.dropped[i]);
  }
  return line;
}

void append_hits_lines(std::string& out, const hit_spectra& hits, std::size_t first, std::size_t last) {
  for (std::size_t k = first; k < last; ++k) {
    append_shortest(out, hits.frequency_hz[k]);
    for (const std::vector<double>& g : hits.gff) {
      out += ',';
      append_shortest(out, g[k]);
    }
    out += '\n';
  }
}

namespace {

// Writes a table's body of `lines` lines, a block of lines at a time.
template <class AppendLines>
void write_lines(common::replacement& file, std::size_t lines, AppendLines append) {
  constexpr std::size_t kBlock = 2048;
  for (std::size_t k = 0; k < lines; k += kBlock) {
    append(file.text(), k, std::min(lines, k + kBlock));
    file.write_if_full();
  }
}

}  // namespace

void write_results(const std::string& dir, const result_set& results) {
  const std::string prefix = dir.empty() ? "" : dir.back() == '/' ? dir : dir + "/";
  try {
    // Each file complete (finished) before the next is made: a failure names
    // the first file that could not be written.
    std::vector<std::unique_ptr<common::replacement>> files;
    const averaged_spectra& spectra = *results.spectra;
    const estimates& h = *results.h;
    files.push_back(std::make_unique<common::replacement>(prefix + "frf.csv"));
    fmt::format_to(std::back_inserter(files.back()->text()), "{}\n", kFrfHeader);
    write_lines(*files.back(), spectra.gff.size(), [&](std::string& out, std::size_t first, std::size_t last) {
      append_frf_lines(out, spectra, h, first, last);
    });
    files.back()->finish();

    if (results.hits) {
      const hit_spectra& hits = *results.hits;
      files.push_back(std::make_unique<common::replacement>(prefix + "hits.csv"));
      fmt::format_to(std::back_inserter(files.back()->text()), "{}\n", hits_header(hits));
      write_lines(*files.back(), hits.frequency_hz.size(), [&](std::string& out, std::size_t first, std::size_t last) {
        append_hits_lines(out, hits, first, last);
      });
      files.back()->finish();
    }

    files.push_back(std::make_unique<common::replacement>(prefix + "frf.info"));
    for (const auto& [key, value] : results.info) {
      fmt::format_to(std::back_inserter(files.back()->text()), "{}={}\n", key, value);
    }
    files.back()->finish();

    if (!results.uff_path.empty()) {
      files.push_back(std::make_unique<common::replacement>(results.uff_path));
      files.back()->append(results.uff_text);
      files.back()->finish();
    }

    if (!results.hits) {
      // A hits.csv of an earlier impact test does not belong to this one.
      const std::string stale = prefix + "hits.csv";
      if (::unlink(stale.c_str()) != 0 && errno != ENOENT) {
        throw output_error(stale + ": cannot remove the file of an earlier run: " + std::strerror(errno));
      }
    }
    // frf.csv last: it is what marks a folder as a finished run.
    std::vector<common::replacement*> in_order;
    for (std::size_t i = files.size(); i-- > 0;) in_order.push_back(files[i].get());
    common::commit_together(in_order);
  } catch (const common::file_error& e) {
    throw output_error(e.what());
  }
}

void write_text_file(const std::string& path, const std::string& text) {
  try {
    common::replacement file(path);
    file.append(text);
    file.commit();
  } catch (const common::file_error& e) {
    throw output_error(e.what());
  }
}

info_lines info_for(const analysis& r, const analysis_request& o) {
  info_lines info = {{"program", kProgramName}, {"version", kVersion}};
  const auto add = [&](const std::string& key, double v) { info.emplace_back(key, shortest(v)); };
  const auto add_count = [&](const std::string& key, std::size_t v) { info.emplace_back(key, fmt::format("{}", v)); };
  add_count("pairs", r.pairs.size());
  add_count("averages", r.spectra.averages);
  add("sample_rate_hz", r.sample_rate_hz);
  add_count("segment_length", r.plan.length);
  if (o.segment) {
    add("overlap_percent", o.overlap_percent);
    add_count("segment_step", r.plan.step);
    std::size_t unused = 0;
    for (const pair_summary& p : r.pairs) unused += p.unused;
    add_count("unused_samples", unused);
  }
  add("frequency_resolution_hz", r.sample_rate_hz / static_cast<double>(r.plan.length));
  info.emplace_back("window", window_name(o.windows.kind));
  info.emplace_back("detrend", detrend_name(o.detrend));
  if (o.windows.exp_final) {
    add("exp_window", *o.windows.exp_final);
    add(kInfoExpDecay, r.windows.exp_decay_per_s);
  }
  if (o.windows.force_window_s) add("force_window_s", *o.windows.force_window_s);
  if (o.columns.force_divisor != 1) add("force_sensitivity", o.columns.force_divisor);
  if (o.columns.response_divisor != 1) add("response_sensitivity", o.columns.response_divisor);
  if (!o.force_unit.empty()) info.emplace_back(kInfoForceUnit, o.force_unit);
  if (!o.response_unit.empty()) info.emplace_back(kInfoResponseUnit, o.response_unit);
  if (const std::string unit = frf_unit(o.response_unit, o.force_unit); !unit.empty()) info.emplace_back("frf_unit", unit);
  if (o.form) info.emplace_back("form", std::string(form_name(*o.form)));
  if (r.peak) {
    add(kInfoPeakFrequency, r.peak->frequency_hz);
    add("peak_h1_magnitude", r.peak->magnitude);
    add("peak_coherence", r.peak->coherence);
    if (o.windows.exp_final) add(kInfoPeakAddedDamping, r.peak->added_damping);
  } else {
    info.emplace_back(kInfoPeak, kInfoNoPeak);
  }
  for (std::size_t i = 0; i < r.pairs.size(); ++i) {
    info.emplace_back(fmt::format("force_file_{}", i + 1), r.pairs[i].force.path);
    info.emplace_back(fmt::format("response_file_{}", i + 1), r.pairs[i].response.path);
  }
  if (!r.band || !(r.band->reference > 0)) {  // a random force, or no force above 0 Hz
    info.emplace_back(kInfoUsableBand, kInfoNoBand);
  } else {
    add(kInfoBandReference, r.band->reference);
    if (r.band->f10_hz) add(kInfoBand10, *r.band->f10_hz);
    if (r.band->f20_hz) add(kInfoBand20, *r.band->f20_hz);
  }
  if (o.impact()) {
    std::vector<std::size_t> kept, dropped;
    for (const hit_summary& hit : r.hits) (hit.kept() ? kept : dropped).push_back(hit.number);
    add_count("hits", r.hits.size());
    info.emplace_back("kept_hits", fmt::format("{}", fmt::join(kept, ",")));
    info.emplace_back("dropped_hits", fmt::format("{}", fmt::join(dropped, ",")));
    if (o.trigger) add("trigger_level", o.trigger->level);
  }
  add_count("warnings", r.warnings.size());
  return info;
}

}  // namespace qv::frf
