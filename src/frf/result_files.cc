// Result files: their text (shortest round-trip numbers) and their writing
// through the common replace-a-file, committed together.
#include "frf/result_files.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

#include "common/number_text.h"
#include "common/replace_file.h"
#include "frf/run_record.h"

namespace qv::frf {

using common::append_shortest;
using common::shortest;

// Each frequency line gets twelve values in kFrfHeader's order, because the reader checks a line
// against the header's column count. Each value is followed by a comma, and the final comma is
// then turned into the line end.
void append_frf_lines(std::string& out, const averaged_spectra& spectra, const estimates& h, std::size_t first,
                      std::size_t last) {
  // k runs over the half-open range [first, last), so every vector read here must hold at least
  // `last` entries.
  for (std::size_t k = first; k < last; ++k) {
    const double values[] = {spectra.frequency_hz[k], h.h1[k].real(), h.h1[k].imag(), h.h2[k].real(),
                             h.h2[k].imag(), h.hv[k].real(), h.hv[k].imag(), h.coherence[k],
                             spectra.gff[k], spectra.gxx[k], spectra.gfx[k].real(), spectra.gfx[k].imag()};
    for (double v : values) {
      append_shortest(out, v);
      out += ',';
    }
    // The values array is never empty, so `out` ends in a comma here. Overwriting it ends the line
    // without a trailing separator.
    out.back() = '\n';
  }
}

// One column per entry of hits.gff, so hits.dropped must be at least as long as gff.
std::string hits_header(const hit_spectra& hits) {
  std::string line = kHitsFrequencyColumn;
  for (std::size_t i = 0; i < hits.gff.size(); ++i) {
    line += ',';
    // Columns are numbered from 1: hit index 0 with dropped set gives force_1_dropped.
    line += hit_column(i + 1, hits.dropped[i]);
  }
  return line;
}

// Each line is the frequency, then every hit's force density at that line, in the header's column
// order.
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

// Each hit adds two columns, force then response, with the same number and suffix, so the reader
// can pair them.
std::string hits_time_header(const hit_time_records& hits) {
  std::string line = kHitsTimeColumns;
  for (std::size_t i = 0; i < hits.force.size(); ++i) {
    line += ',' + hit_column(i + 1, hits.dropped[i]) + ',' + hit_response_column(i + 1, hits.dropped[i]);
  }
  return line;
}

void append_hits_time_lines(std::string& out, const hit_time_records& hits, std::size_t first, std::size_t last) {
  // Hit records may be shorter than the windows. Past a record's end the sample reads as NaN, so
  // every line keeps the header's column count.
  const auto sample = [](const std::vector<double>& samples, std::size_t k) {
    return k < samples.size() ? samples[k] : std::numeric_limits<double>::quiet_NaN();
  };
  for (std::size_t k = first; k < last; ++k) {
    // Time is the sample index over the rate. For example, k = 3 at 1000 Hz gives 0.003 s.
    append_shortest(out, static_cast<double>(k) / hits.sample_rate_hz);
    // Both windows come before the hits, matching kHitsTimeColumns.
    for (const std::vector<double>* column : {&hits.force_window, &hits.response_window}) {
      out += ',';
      append_shortest(out, sample(*column, k));
    }
    for (std::size_t i = 0; i < hits.force.size(); ++i) {
      out += ',';
      append_shortest(out, sample(hits.force[i], k));
      out += ',';
      append_shortest(out, sample(hits.response[i], k));
    }
    out += '\n';
  }
}

namespace {

// A file of the set: written under a temporary name, its size and digest
// counted as its text goes out.
class set_writer {
 public:
  // The replacement is opened at construction. Text only reaches it through pass_on.
  set_writer(const std::string& path, common::disk& d) : file_(path, d) {}
  std::string& text() { return text_; }
  // Hands the text on once it holds a large block.
  void write_if_full() {
    // The threshold is checked only between appended blocks, so text_ can exceed 1 MiB by up to
    // one block of lines before it is passed on.
    if (text_.size() >= kBlock) pass_on();
  }
  // Passes on any remaining text, then finishes the replacement. Committing it into place is left
  // to write_results.
  void finish() {
    pass_on();
    file_.finish();
  }
  common::replacement& file() { return file_; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t digest() const { return digest_; }

 private:
  // 1 MiB = 1,048,576 bytes.
  static constexpr std::size_t kBlock = std::size_t(1) << 20;
  common::replacement file_;
  std::string text_;
  // bytes_ and digest_ cover everything passed on, so they describe the whole file once finish has
  // run.
  std::uint64_t bytes_ = 0, digest_ = kFnvBasis;

  void pass_on() {
    // The digest is chained from its previous value, block after block, in the same order as the
    // text goes to the file.
    digest_ = fnv1a64(text_, digest_);
    bytes_ += text_.size();
    file_.append(text_);
    text_.clear();
  }
};

// Writes a table's body of `lines` lines, a block of lines at a time.
template <class AppendLines>
void write_lines(set_writer& file, std::size_t lines, AppendLines append) {
  // 2048 lines per append. For example, 5000 lines are appended as [0,2048), [2048,4096) and
  // [4096,5000), each followed by a size check.
  constexpr std::size_t kBlock = 2048;
  for (std::size_t k = 0; k < lines; k += kBlock) {
    append(file.text(), k, std::min(lines, k + kBlock));
    file.write_if_full();
  }
}

// Device and inode are compared, so two spellings of one folder ("." and "./out/..") match. The
// result is false if either path cannot be stat'ed.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Removes a file of an earlier run that this run does not replace.
void remove_earlier(common::disk& d, const std::string& path) {
  // A file that is already absent (ENOENT) counts as removed. Any other failure stops the run
  // before any commit.
  if (d.unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw output_error(path + ": cannot remove the file of an earlier run: " + std::strerror(errno));
  }
}

}  // namespace

void write_results(const std::string& dir, const result_set& results, common::disk& d) {
  // An empty dir means the current folder (no prefix). "out/" is kept as is, and "out" becomes
  // "out/".
  const std::string prefix = dir.empty() ? "" : dir.back() == '/' ? dir : dir + "/";
  try {
    // Each file complete before the next is made: a failure names the first
    // file that could not be written, and no file has changed then.
    std::vector<std::unique_ptr<set_writer>> files;
    // spectra and h are dereferenced unconditionally, so both must be set.
    const averaged_spectra& spectra = *results.spectra;
    const estimates& h = *results.h;
    files.push_back(std::make_unique<set_writer>(prefix + "frf.csv", d));
    files.back()->text() += std::string(kFrfHeader) + "\n";
    // frf.csv has one line per entry of spectra.gff, and the estimates must be at least as long.
    write_lines(*files.back(), spectra.gff.size(), [&](std::string& out, std::size_t first, std::size_t last) {
      append_frf_lines(out, spectra, h, first, last);
    });
    files.back()->finish();
    // The set records each file's name, byte count and digest, taken after finish so they cover
    // the whole text.
    std::vector<set_file> set = {{"frf.csv", files.back()->bytes(), files.back()->digest()}};

    if (results.hits) {
      const hit_spectra& hits = *results.hits;
      files.push_back(std::make_unique<set_writer>(prefix + "hits.csv", d));
      files.back()->text() += hits_header(hits) + "\n";
      write_lines(*files.back(), hits.frequency_hz.size(), [&](std::string& out, std::size_t first, std::size_t last) {
        append_hits_lines(out, hits, first, last);
      });
      files.back()->finish();
      set.push_back({"hits.csv", files.back()->bytes(), files.back()->digest()});
    }
    if (results.hit_times) {
      const hit_time_records& times = *results.hit_times;
      files.push_back(std::make_unique<set_writer>(prefix + "hits_time.csv", d));
      files.back()->text() += hits_time_header(times) + "\n";
      // The line count comes from the force window's length. Longer hit records are cut there, and
      // shorter ones padded with nan.
      write_lines(*files.back(), times.force_window.size(),
                  [&](std::string& out, std::size_t first, std::size_t last) {
                    append_hits_time_lines(out, times, first, last);
                  });
      files.back()->finish();
      set.push_back({"hits_time.csv", files.back()->bytes(), files.back()->digest()});
    }

    // info is copied so a uff_file line can be added without touching the caller's result_set.
    info_lines info = results.info;
    if (!results.uff_path.empty()) {
      files.push_back(std::make_unique<set_writer>(results.uff_path, d));
      files.back()->text() = results.uff_text;
      files.back()->finish();
      const std::string folder = common::folder_of(results.uff_path);
      // The UFF file joins the set only when its folder is the output folder. An empty dir is
      // compared as ".". Otherwise its path is only noted in frf.info.
      if (same_file(folder, dir.empty() ? "." : dir)) {
        // The name after the last '/'. For a path without '/', rfind gives npos, and npos + 1
        // wraps to 0, so the whole path is used.
        set.push_back({results.uff_path.substr(results.uff_path.rfind('/') + 1), files.back()->bytes(),
                       files.back()->digest()});
      } else {
        info.emplace_back("uff_file", results.uff_path);
      }
    }
    // The set's lines come after every other line of frf.info.
    for (auto& line : set_lines(set)) info.push_back(std::move(line));

    // frf.info is kept outside `files` so that it can be committed after all of them.
    set_writer record(prefix + "frf.info", d);
    // Only values are escaped; keys are written as they are.
    for (const auto& [key, value] : info) record.text() += key + "=" + escape_info_value(value) + "\n";
    record.finish();

    // The earlier set is made incomplete before any of its files is replaced:
    // its frf.info first, then what this run does not write (hits.csv and
    // hits_time.csv of an impact test, the pictures of the earlier results); frf.info last.
    remove_earlier(d, prefix + "frf.info");
    if (!results.hits) remove_earlier(d, prefix + "hits.csv");
    if (!results.hit_times) remove_earlier(d, prefix + "hits_time.csv");
    for (const char* picture : kPictureNames) remove_earlier(d, prefix + picture);
    // Commits follow the order of writing: frf.csv, hits.csv, hits_time.csv, then the UFF file.
    for (const auto& file : files) file->file().commit();
    record.file().commit();
  } catch (const common::file_error& e) {
    // Replacement failures reach the caller as output_error with the same message.
    throw output_error(e.what());
  }
}

info_lines info_for(const analysis& r, const analysis_request& o) {
  // program and version always open frf.info.
  info_lines info = {{"program", kProgramName}, {"version", kVersion}};
  // add writes a double in shortest round-trip form; add_count writes a count as a plain decimal
  // integer.
  const auto add = [&](const std::string& key, double v) { info.emplace_back(key, shortest(v)); };
  const auto add_count = [&](const std::string& key, std::size_t v) { info.emplace_back(key, fmt::format("{}", v)); };
  add_count("pairs", r.pairs.size());
  add_count("averages", r.spectra.averages);
  add("sample_rate_hz", r.sample_rate_hz);
  add_count("segment_length", r.plan.length);
  // Segment settings and the unused-sample total appear only for a segmented run.
  if (o.segment) {
    add("overlap_percent", o.overlap_percent);
    add_count("segment_step", r.plan.step);
    std::size_t unused = 0;
    for (const pair_summary& p : r.pairs) unused += p.unused;
    add_count("unused_samples", unused);
  }
  // Resolution is rate over segment length. For example, 1000 Hz / 4096 gives 0.244140625 Hz.
  add("frequency_resolution_hz", r.sample_rate_hz / static_cast<double>(r.plan.length));
  info.emplace_back("window", window_name(o.windows.kind));
  info.emplace_back("detrend", detrend_name(o.detrend));
  if (o.windows.exp_final) {
    add("exp_window", *o.windows.exp_final);
    add(kInfoExpDecay, r.windows.exp_decay_per_s);
  }
  if (o.windows.force_window_s) add("force_window_s", *o.windows.force_window_s);
  // A sensitivity is written only when it differs from 1.
  if (o.columns.force_divisor != 1) add("force_sensitivity", o.columns.force_divisor);
  if (o.columns.response_divisor != 1) add("response_sensitivity", o.columns.response_divisor);
  if (!o.force_unit.empty()) info.emplace_back(kInfoForceUnit, o.force_unit);
  if (!o.response_unit.empty()) info.emplace_back(kInfoResponseUnit, o.response_unit);
  if (!o.response_channel_unit.empty()) info.emplace_back(kInfoResponseChannelUnit, o.response_channel_unit);
  if (const std::string unit = frf_unit(o.response_unit, o.force_unit); !unit.empty()) info.emplace_back("frf_unit", unit);
  if (o.form) info.emplace_back(kInfoForm, std::string(form_name(*o.form)));
  // With no peak, a single peak=none line stands in place of the four peak figures.
  if (r.peak) {
    add(kInfoPeakFrequency, r.peak->frequency_hz);
    add("peak_h1_magnitude", r.peak->magnitude);
    add("peak_coherence", r.peak->coherence);
    if (o.windows.exp_final) add(kInfoPeakAddedDamping, r.peak->added_damping);
  } else {
    info.emplace_back(kInfoPeak, kInfoNoPeak);
  }
  // File keys are numbered from 1 per pair, e.g. force_file_1, response_file_1.
  for (std::size_t i = 0; i < r.pairs.size(); ++i) {
    info.emplace_back(fmt::format("force_file_{}", i + 1), r.pairs[i].force.path);
    info.emplace_back(fmt::format("response_file_{}", i + 1), r.pairs[i].response.path);
  }
  // !(reference > 0) also takes a NaN reference as no band.
  if (!r.band || !(r.band->reference > 0)) {  // a random force, or no force above 0 Hz
    info.emplace_back(kInfoUsableBand, kInfoNoBand);
  } else {
    add(kInfoBandReference, r.band->reference);
    if (r.band->f10_hz) add(kInfoBand10, *r.band->f10_hz);
    if (r.band->f20_hz) add(kInfoBand20, *r.band->f20_hz);
  }
  if (o.impact()) {
    std::vector<std::size_t> kept, dropped;
    // Hit numbers are sorted into kept or dropped, then joined with commas. For example, hits 1–4
    // with 3 dropped give kept_hits=1,2,4 and dropped_hits=3. An empty list gives an empty value.
    for (const hit_summary& hit : r.hits) (hit.kept() ? kept : dropped).push_back(hit.number);
    add_count("hits", r.hits.size());
    info.emplace_back("kept_hits", fmt::format("{}", fmt::join(kept, ",")));
    info.emplace_back("dropped_hits", fmt::format("{}", fmt::join(dropped, ",")));
    if (o.trigger) add("trigger_level", o.trigger->level);
  }
  // The warnings count is always the last line from info_for.
  add_count("warnings", r.warnings.size());
  return info;
}

}  // namespace qv::frf
