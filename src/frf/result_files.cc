// Result files: their text (shortest round-trip numbers) and their writing by
// temporary file and rename.
#include "frf/result_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

namespace qv::frf {

void append_number(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
    return;
  }
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, v);
  out.append(text, result.ptr);
}

std::string shortest(double v) {
  std::string text;
  append_number(text, v);
  return text;
}

void append_frf_lines(std::string& out, const averaged_spectra& spectra, const estimates& h, std::size_t first,
                      std::size_t last) {
  for (std::size_t k = first; k < last; ++k) {
    const double values[] = {spectra.frequency_hz[k], h.h1[k].real(), h.h1[k].imag(), h.h2[k].real(),
                             h.h2[k].imag(), h.hv[k].real(), h.hv[k].imag(), h.coherence[k],
                             spectra.gff[k], spectra.gxx[k], spectra.gfx[k].real(), spectra.gfx[k].imag()};
    for (double v : values) {
      append_number(out, v);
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
    append_number(out, hits.frequency_hz[k]);
    for (const std::vector<double>& g : hits.gff) {
      out += ',';
      append_number(out, g[k]);
    }
    out += '\n';
  }
}

namespace {

std::string reason(int error) { return std::strerror(error); }

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file written under a temporary name beside its final one, and renamed
// into place by commit(); removed when it is not committed.
class temp_file {
 public:
  explicit temp_file(std::string path) : path_(std::move(path)) {
    static std::atomic<unsigned> serial{0};
    const std::size_t slash = path_.rfind('/');
    const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    const std::string prefix = path_.substr(0, path_.size() - name.size());
    for (int attempt = 0; fd_ < 0; ++attempt) {
      temp_ = prefix + "." + name + ".tmp." + std::to_string(getpid()) + "." + std::to_string(serial++);
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
        throw output_error(path_ + ": cannot create a file in the folder " + folder_of(path_) + ": " + reason(errno));
      }
    }
    buffer_.reserve(kFlushAt + 4096);
  }
  ~temp_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
  }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;

  std::string& buffer() { return buffer_; }
  // Writes the buffer out once it holds enough.
  void maybe_flush() {
    if (buffer_.size() >= kFlushAt) flush();
  }

  // Writes the rest and closes; the file is complete on disk but not yet in place.
  void finish() {
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
  }

  void commit() {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) fail(errno);
    committed_ = true;
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  std::string path_, temp_, buffer_;
  int fd_ = -1;
  bool committed_ = false;

  [[noreturn]] void fail(int error) { throw output_error(path_ + ": cannot write: " + reason(error)); }

  void flush() {
    std::string_view rest = buffer_;
    while (!rest.empty()) {
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail(n < 0 ? errno : EIO);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
  }
};

// Writes a table's body of `lines` lines, a block of lines at a time.
template <class AppendLines>
void write_lines(temp_file& file, std::size_t lines, AppendLines append) {
  constexpr std::size_t kBlock = 2048;
  for (std::size_t k = 0; k < lines; k += kBlock) {
    append(file.buffer(), k, std::min(lines, k + kBlock));
    file.maybe_flush();
  }
}

}  // namespace

void write_results(const std::string& dir, const result_set& results) {
  const std::string prefix = dir.empty() ? "" : dir.back() == '/' ? dir : dir + "/";
  std::vector<std::unique_ptr<temp_file>> files;

  const averaged_spectra& spectra = *results.spectra;
  const estimates& h = *results.h;
  files.push_back(std::make_unique<temp_file>(prefix + "frf.csv"));
  files.back()->buffer() += std::string(kFrfHeader) + "\n";
  write_lines(*files.back(), spectra.gff.size(), [&](std::string& out, std::size_t first, std::size_t last) {
    append_frf_lines(out, spectra, h, first, last);
  });
  files.back()->finish();

  if (results.hits) {
    const hit_spectra& hits = *results.hits;
    files.push_back(std::make_unique<temp_file>(prefix + "hits.csv"));
    files.back()->buffer() += hits_header(hits) + "\n";
    write_lines(*files.back(), hits.frequency_hz.size(), [&](std::string& out, std::size_t first, std::size_t last) {
      append_hits_lines(out, hits, first, last);
    });
    files.back()->finish();
  }

  files.push_back(std::make_unique<temp_file>(prefix + "frf.info"));
  for (const auto& [key, value] : results.info) files.back()->buffer() += key + "=" + value + "\n";
  files.back()->finish();

  if (!results.uff_path.empty()) {
    files.push_back(std::make_unique<temp_file>(results.uff_path));
    files.back()->buffer() = results.uff_text;
    files.back()->finish();
  }

  if (!results.hits) {
    // A hits.csv of an earlier impact run does not belong to this one.
    const std::string stale = prefix + "hits.csv";
    if (::unlink(stale.c_str()) != 0 && errno != ENOENT) {
      throw output_error(stale + ": cannot remove the file of an earlier run: " + reason(errno));
    }
  }
  // frf.csv last: it is what marks a folder as a finished run.
  for (std::size_t i = files.size(); i-- > 0;) files[i]->commit();
}

void write_text_file(const std::string& path, const std::string& text) {
  temp_file file(path);
  file.buffer() = text;
  file.finish();
  file.commit();
}

info_lines info_for(const analysis& r, const analysis_request& o) {
  info_lines info = {{"program", kProgramName}, {"version", kVersion}};
  const auto add = [&](const std::string& key, double v) { info.emplace_back(key, shortest(v)); };
  const auto add_count = [&](const std::string& key, std::size_t v) { info.emplace_back(key, std::to_string(v)); };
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
  if (r.peak) {
    add(kInfoPeakFrequency, r.peak->frequency_hz);
    add("peak_h1_magnitude", r.peak->magnitude);
    add("peak_coherence", r.peak->coherence);
    if (o.windows.exp_final) add(kInfoPeakAddedDamping, r.peak->added_damping);
  } else {
    info.emplace_back(kInfoPeak, kInfoNoPeak);
  }
  for (std::size_t i = 0; i < r.pairs.size(); ++i) {
    info.emplace_back("force_file_" + std::to_string(i + 1), r.pairs[i].force.path);
    info.emplace_back("response_file_" + std::to_string(i + 1), r.pairs[i].response.path);
  }
  if (!r.band || !(r.band->reference > 0)) {  // a random force, or no force above 0 Hz
    info.emplace_back(kInfoUsableBand, kInfoNoBand);
  } else {
    add(kInfoBandReference, r.band->reference);
    if (r.band->f10_hz) add(kInfoBand10, *r.band->f10_hz);
    if (r.band->f20_hz) add(kInfoBand20, *r.band->f20_hz);
  }
  if (o.impact()) {
    std::string kept, dropped;
    for (const hit_summary& hit : r.hits) {
      std::string& list = hit.kept() ? kept : dropped;
      if (!list.empty()) list += ',';
      list += std::to_string(hit.number);
    }
    add_count("hits", r.hits.size());
    info.emplace_back("kept_hits", kept);
    info.emplace_back("dropped_hits", dropped);
    if (o.trigger) add("trigger_level", o.trigger->level);
  }
  add_count("warnings", r.warnings.size());
  return info;
}

}  // namespace qv::frf
