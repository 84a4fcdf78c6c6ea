// Reading back quorvid-frf's result files, every field checked.
#include "frf/result_reader.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "frf/result_files.h"
#include "frf/run_record.h"

namespace qv::frf {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?
bool is_decimal(std::string_view s) {
  // Walks the text once: optional sign, digits with an optional point, then an optional exponent.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  // The digit count spans both sides of the point, so "5." and ".5" pass but ".", "-" and "" fail.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
    // An exponent needs a digit: "1e" and "1e+" fail.
    if (exponent == 0) return false;
  }
  // Anything left over fails the whole field, e.g. "1.5x" or "1 ".
  return i == s.size();
}

// [-+]?(nan|inf|infinity), any case.
bool is_special(std::string_view s) {
  // Only one sign is stripped, so "+-nan" fails.
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  std::string lower(s);
  // ASCII-only lowercasing, independent of the locale.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "nan" || lower == "inf" || lower == "infinity";
}

// n separators give n+1 fields, empty ones included: "a,,b" gives three, and a trailing comma adds
// an empty last field. An empty line gives no fields.
std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  if (line.empty()) return fields;
  for (;;) {
    const std::size_t at = line.find(separator);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) break;
    line.remove_prefix(at + 1);
  }
  return fields;
}

// Only spaces and tabs are trimmed.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One file's lines, with its name for messages.
class checked_file {
 public:
  // lines_ are views into text_, so text_ must keep its bytes unchanged for the object's life.
  explicit checked_file(std::string path) : path_(std::move(path)), text_(read_whole_file(path_)) {
    lines_ = split_lines(text_);
  }
  std::size_t size() const { return lines_.size(); }
  std::string_view line(std::size_t i) const { return lines_[i]; }
  [[noreturn]] void fail(std::size_t i, const std::string& why) const {
    throw result_error(path_ + " line " + std::to_string(i + 1) + ": " + why);
  }
  double number(std::size_t i, std::string_view field) const {
    double v = 0;
    // A field that is neither decimal nor nan/inf fails with its quoted text.
    if (!read_number_field(field, v)) fail(i, field_text(field) + " is not a number");
    return v;
  }
  std::vector<std::string_view> fields(std::size_t i, std::size_t want) const {
    std::vector<std::string_view> f = split(lines_[i], ',');
    // An exact count is required: one value too many or too few fails the line.
    if (f.size() != want) fail(i, std::to_string(f.size()) + " values, not " + std::to_string(want));
    return f;
  }

 private:
  std::string path_, text_;
  std::vector<std::string_view> lines_;
};

frf_table read_frf(const std::string& path) {
  const checked_file file(path);
  // kFrfHeader has 12 columns, which matches v[12] below.
  const std::size_t columns = split(kFrfHeader, ',').size();
  if (file.size() == 0 || file.line(0) != kFrfHeader) {
    file.fail(0, field_text(file.size() ? file.line(0) : "") + " is not the first line of a quorvid-frf frf.csv (" +
                     kFrfHeader + ")");
  }
  frf_table t;
  for (std::size_t i = 1; i < file.size(); ++i) {
    const std::vector<std::string_view> f = file.fields(i, columns);
    double v[12];
    for (std::size_t c = 0; c < columns; ++c) v[c] = file.number(i, f[c]);
    const std::size_t k = i - 1;
    // NaN frequencies are rejected here, since the ordering test below cannot order a NaN.
    if (std::isnan(v[0])) file.fail(i, "frequency " + field_text(f[0]) + " is not a number");
    // The first line must be 0 Hz. Later lines must be strictly above the one before, so a
    // repeated frequency also fails.
    if (k == 0 && v[0] != 0) file.fail(i, "frequency " + field_text(f[0]) + " is not 0 Hz");
    if (k > 0 && !(v[0] > t.frequency_hz.back())) {
      file.fail(i, "frequency " + field_text(f[0]) + " is not above the line before it");
    }
    t.frequency_hz.push_back(v[0]);
    // The frequency's text is kept so read_hits can compare lines exactly, not as parsed doubles.
    t.frequency_text.emplace_back(f[0]);
    t.h1.emplace_back(v[1], v[2]);
    t.h2.emplace_back(v[3], v[4]);
    t.hv.emplace_back(v[5], v[6]);
    t.coherence.push_back(v[7]);
    t.gff.push_back(v[8]);
  }
  return t;
}

hits_table read_hits(const std::string& path, const std::string& folder, const frf_table& frf) {
  const checked_file file(path);
  const std::vector<std::string_view> header = split(file.size() ? file.line(0) : "", ',');
  // At least one hit column is required after frequency_hz.
  if (header.size() < 2 || header[0] != kHitsFrequencyColumn) {
    file.fail(0, field_text(file.size() ? file.line(0) : "") + " is not the first line of a quorvid-frf hits.csv (" +
                     kHitsFrequencyColumn + "," + hit_column(1, false) + ",...)");
  }
  hits_table t;
  const std::size_t hits = header.size() - 1;
  for (std::size_t j = 1; j <= hits; ++j) {
    // Column j must name hit j, in order, with or without the dropped suffix.
    if (header[j] == hit_column(j, false)) {
      t.dropped.push_back(false);
    } else if (header[j] == hit_column(j, true)) {
      t.dropped.push_back(true);
    } else {
      file.fail(0, "column " + std::to_string(j + 1) + " is " + field_text(header[j]) + ", not " +
                       hit_column(j, false) + " or " + hit_column(j, true));
    }
  }
  t.gff.assign(hits, {});
  const std::size_t lines = frf.frequency_hz.size();
  for (std::size_t i = 1; i < file.size(); ++i) {
    const std::vector<std::string_view> f = file.fields(i, hits + 1);
    const std::size_t k = i - 1;
    // lines + 1 counts frf.csv's header line.
    if (k >= lines) file.fail(i, "more lines than the " + std::to_string(lines + 1) + " of frf.csv");
    // Frequencies are compared as text: both files write them in the same shortest form.
    if (f[0] != frf.frequency_text[k]) {
      file.fail(i, "frequency " + field_text(f[0]) + " is not that of frf.csv line " + std::to_string(k + 2) + " (" +
                       frf.frequency_text[k] + "): the files come from different runs");
    }
    for (std::size_t j = 0; j < hits; ++j) t.gff[j].push_back(file.number(i, f[j + 1]));
  }
  // Too many lines fail inside the loop; too few are caught only here.
  const std::size_t hit_lines = file.size() - 1;
  if (hit_lines != lines) {
    throw result_error(folder + "/hits.csv has " + std::to_string(hit_lines) + " lines of frequencies, frf.csv " +
                       std::to_string(lines) + ": the files come from different runs");
  }
  return t;
}

hits_time_table read_hits_time(const std::string& path, const std::optional<hits_table>& hits) {
  const checked_file file(path);
  const std::vector<std::string_view> header = split(file.size() ? file.line(0) : "", ',');
  const std::vector<std::string_view> fixed = split(kHitsTimeColumns, ',');
  // At least the three fixed columns plus one hit's pair, and the hit columns must come in pairs.
  if (header.size() < fixed.size() + 2 || !std::equal(fixed.begin(), fixed.end(), header.begin()) ||
      (header.size() - fixed.size()) % 2 != 0) {
    file.fail(0, field_text(file.size() ? file.line(0) : "") + " is not the first line of a quorvid-frf hits_time.csv (" +
                     kHitsTimeColumns + "," + hit_column(1, false) + "," + hit_response_column(1, false) + ",...)");
  }
  hits_time_table t;
  const std::size_t count = (header.size() - fixed.size()) / 2;
  for (std::size_t j = 1; j <= count; ++j) {
    const std::size_t at = fixed.size() + 2 * (j - 1);
    // The force column decides whether a hit is dropped. Its response column must then carry the
    // same suffix.
    const bool dropped = header[at] == hit_column(j, true);
    if (header[at] != hit_column(j, dropped) || header[at + 1] != hit_response_column(j, dropped)) {
      file.fail(0, "columns " + std::to_string(at + 1) + " and " + std::to_string(at + 2) + " are " +
                       field_text(header[at]) + " and " + field_text(header[at + 1]) + ", not " +
                       hit_column(j, dropped) + " and " + hit_response_column(j, dropped));
    }
    t.dropped.push_back(dropped);
  }
  // Checked only when hits.csv was read. Hit counts and dropped flags must agree exactly.
  if (hits && hits->dropped != t.dropped) {
    file.fail(0, "its hits are not those of hits.csv (kept and dropped): the files come from different runs");
  }
  t.force.assign(count, {});
  t.response.assign(count, {});
  for (std::size_t i = 1; i < file.size(); ++i) {
    const std::vector<std::string_view> f = file.fields(i, header.size());
    const double time = file.number(i, f[0]);
    // The first time must be 0. Each later time must be strictly after the previous one, which
    // also rejects NaN.
    if (i == 1 ? time != 0 : !(time > t.time_s.back())) {
      file.fail(i, "time " + field_text(f[0]) + (i == 1 ? " is not 0 s" : " is not after the line before it"));
    }
    t.time_s.push_back(time);
    t.force_window.push_back(file.number(i, f[1]));
    t.response_window.push_back(file.number(i, f[2]));
    for (std::size_t j = 0; j < count; ++j) {
      t.force[j].push_back(file.number(i, f[3 + 2 * j]));
      t.response[j].push_back(file.number(i, f[4 + 2 * j]));
    }
  }
  if (t.time_s.empty()) file.fail(0, "no samples after the first line");
  return t;
}

// frf: the folder's frf.csv, whose lines the frequencies must be; none: not checked.
info_record read_info(const std::string& path, const frf_table* frf) {
  const checked_file file(path);
  info_record r;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const std::string_view line = file.line(i);
    const std::size_t equals = line.find('=');
    // Lines without '=' are skipped.
    if (equals == std::string_view::npos) continue;
    // The line is split at the first '=', so a value may itself contain '='.
    const std::string_view key = trimmed(line.substr(0, equals)), text = trimmed(line.substr(equals + 1));
    if (key == kInfoUsableBand) {
      // Any value other than "none" leaves no_band false.
      r.no_band = text == kInfoNoBand;
      continue;
    }
    if (key == kInfoForceUnit || key == kInfoResponseUnit || key == kInfoResponseChannelUnit) {
      // Written escaped, as every value of frf.info.
      std::string& unit =
          key == kInfoForceUnit ? r.force_unit : key == kInfoResponseUnit ? r.response_unit : r.response_channel_unit;
      if (!unescape_info_value(text, unit)) {
        file.fail(i, "the unit " + field_text(text) + " holds a backslash that starts no escape");
      }
      continue;
    }
    if (key == kInfoForm || key == kInfoResponseDof || key == kInfoReferenceDof) {
      (key == kInfoForm ? r.form : key == kInfoResponseDof ? r.response_dof : r.reference_dof) = std::string(text);
      continue;
    }
    // Keys other than those listed are ignored.
    std::optional<double>* slot = key == kInfoExpDecay           ? &r.exp_decay_per_s
                                  : key == kInfoBandReference    ? &r.band_reference_gff
                                  : key == kInfoBand10           ? &r.band_10db_hz
                                  : key == kInfoBand20           ? &r.band_20db_hz
                                  : key == kInfoPeakFrequency    ? &r.peak_frequency_hz
                                  : key == kInfoPeakAddedDamping ? &r.peak_added_damping_ratio
                                                                 : nullptr;
    if (slot == nullptr) continue;
    // A nan value parses; it is tested below.
    const double v = file.number(i, text);
    const bool frequency = slot == &r.band_10db_hz || slot == &r.band_20db_hz || slot == &r.peak_frequency_hz;
    // !(v >= 0) also rejects NaN.
    if (key == kInfoExpDecay && !(v >= 0)) {
      file.fail(i, std::string(key) + " " + field_text(text) + " is not a decay rate");
    }
    // A frequency must equal one of frf.csv's lines exactly, so a NaN frequency fails whenever frf
    // is given.
    if (frequency && frf != nullptr &&
        std::find(frf->frequency_hz.begin(), frf->frequency_hz.end(), v) == frf->frequency_hz.end()) {
      file.fail(i, std::string(key) + " " + field_text(text) +
                       " is not the frequency of a line of frf.csv: the files come from different runs");
    }
    // A NaN value leaves the slot empty rather than storing NaN.
    if (std::isnan(v)) continue;
    *slot = v;
  }
  return r;
}

bool exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // Any open failure other than ENOENT (a permission error, say) counts as existing, so the later
  // read reports its reason.
  if (f == nullptr) return errno != ENOENT;
  std::fclose(f);
  return true;
}

}  // namespace

bool read_number_field(std::string_view text, double& value) {
  // Special words all read as NaN: "inf" gives NaN, not infinity.
  if (is_special(text)) {
    value = NAN;
    return true;
  }
  if (!is_decimal(text)) return false;
  // from_chars does not take a leading '+', so it is dropped here.
  if (text[0] == '+') text.remove_prefix(1);
  double v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error == std::errc::result_out_of_range) {
    // Beyond the largest double, or so small that it reads as 0.
    const std::size_t e = text.find_first_of("eE");
    // is_decimal guarantees a character after 'e'. "1e-400" gives 0.0, "-1e-400" gives -0.0, and
    // "1e400" gives NaN.
    const bool tiny = e != std::string_view::npos && text[e + 1] == '-';
    value = tiny ? (text[0] == '-' ? -0.0 : 0.0) : NAN;
    return true;
  }
  // Any infinity from the parse is stored as NaN.
  value = std::isinf(v) ? NAN : v;
  return true;
}

std::string field_text(std::string_view text) {
  // Fields longer than 40 bytes are cut and marked with "...".
  const bool cut = text.size() > 40;
  if (cut) {
    text = text.substr(0, 40);
    // Not inside a UTF-8 character.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.remove_suffix(1);
    if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0xC0) text.remove_suffix(1);
  }
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes print as \xNN, e.g. a tab as \x09 and DEL as \x7f.
    if (byte < 0x20 || byte == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out + (cut ? "...\"" : "\"");
}

// A final '\n' adds no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three. A '\r'
// stays in its line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool read_file_text(const std::string& path, std::string& text, int& error) {
  std::ifstream in(path, std::ios::binary);
  // On a failed open, errno is taken as the reason.
  if (!in) {
    error = errno;
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A failed read reports EIO, since the stream gives no errno.
  error = in.bad() ? EIO : 0;
  return !in.bad();
}

std::string read_whole_file(const std::string& path) {
  std::string text;
  int error = 0;
  if (!read_file_text(path, text, error)) throw result_error(path + ": cannot be read: " + std::strerror(error));
  return text;
}

result_folder read_result_folder(const std::string& folder) {
  result_folder r;
  // frf.csv is required. The other files are read only if present, each checked against those read
  // before it.
  r.frf = read_frf(folder + "/frf.csv");
  if (exists(folder + "/hits.csv")) r.hits = read_hits(folder + "/hits.csv", folder, r.frf);
  if (exists(folder + "/hits_time.csv")) r.hit_times = read_hits_time(folder + "/hits_time.csv", r.hits);
  if (exists(folder + "/frf.info")) r.info = read_info(folder + "/frf.info", &r.frf);
  // Then the set as a whole: one run's files, each as frf.info records it.
  (void)verify_result_set(folder);
  return r;
}

// A null frf skips matching info frequencies against frf.csv lines.
info_record read_info_file(const std::string& path) { return read_info(path, nullptr); }

}  // namespace qv::frf
