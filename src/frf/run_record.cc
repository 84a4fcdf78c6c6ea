// frf.info's escaping, its set of files and the checks of a result folder
// (run_record.h).
#include "frf/run_record.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "frf/result_reader.h"

namespace qv::frf {

namespace {

// The result files a run may leave in its folder; one beside a set that does
// not list it is of another run.
const char* const kSetNames[] = {"frf.csv", "hits.csv", "hits_time.csv"};

// Joins a folder and a file name without doubling a slash: "out" and "out/" both give
// "out/frf.csv", and an empty folder leaves the bare name.
std::string in_folder(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Always throws, so callers need no return after it; the message reads "FOLDER: WHY: an
// interrupted run: run it again".
[[noreturn]] void interrupted(const std::string& folder, const std::string& why) {
  throw result_error(folder + ": " + why + ": an interrupted run: run it again");
}

// Accepts only bare digits: no sign, space or prefix, and in base 16 only lowercase a to f, as
// hex64 writes them. Empty text or more than 20 characters is refused before any digit is read.
bool read_count(const std::string& text, std::uint64_t& v, int base) {
  if (text.empty() || text.size() > 20) return false;
  v = 0;
  for (const char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return true;
}

}  // namespace

// FNV-1a over the bytes: each byte is XORed in, then multiplied by the 64-bit prime. Passing an
// earlier result as hash continues one digest over several pieces, as set_lines does for run_id.
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Always 16 lowercase digits, zero-padded, filled from the last digit while v is shifted four bits
// per step: 255 gives "00000000000000ff".
std::string hex64(std::uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) text[static_cast<std::size_t>(i)] = digits[v & 15];
  return text;
}

// The result holds no control byte and no line end, so one value stays on one line of frf.info.
// Backslash is doubled, \n \r \t get their letters, other bytes below 0x20 and 0x7f become \xNN
// (0x1b gives "\x1b"), and bytes from 0x80 pass as they are.
std::string escape_info_value(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (b < 0x20 || b == 0x7f) {
      static const char digits[] = "0123456789abcdef";
      text += "\\x";
      text += digits[b >> 4];
      text += digits[b & 15];
    } else {
      text += c;
    }
  }
  return text;
}

// The inverse of escape_info_value. It refuses a raw control byte, a backslash at the end, an
// unknown escape, and \x without two lowercase hex digits; value may hold a partial result when
// false is returned.
bool unescape_info_value(std::string_view text, std::string& value) {
  value.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7f) return false;  // a control byte is always escaped
    if (text[i] != '\\') {
      value += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': value += '\\'; break;
      case 'n': value += '\n'; break;
      case 'r': value += '\r'; break;
      case 't': value += '\t'; break;
      case 'x': {
        std::uint64_t byte = 0;
        // Both digits must lie inside text: i is at the 'x', so i + 2 must be below its size.
        if (i + 2 >= text.size() || !read_count(std::string(text.substr(i + 1, 2)), byte, 16)) return false;
        value += static_cast<char>(byte);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

// Each file gets set_file_N, _bytes and _fnv1a64, with N from 1. run_id chains one digest over
// every file's name, size and digest lines from kFnvBasis, so a change to any file, to their order
// or to their count changes it.
std::vector<std::pair<std::string, std::string>> set_lines(const std::vector<set_file>& files) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::uint64_t run = kFnvBasis;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string key = "set_file_" + std::to_string(i + 1);
    lines.emplace_back(key, files[i].name);
    lines.emplace_back(key + "_bytes", std::to_string(files[i].bytes));
    lines.emplace_back(key + "_fnv1a64", hex64(files[i].digest));
    run = fnv1a64(files[i].name + '\n' + std::to_string(files[i].bytes) + '\n' + hex64(files[i].digest) + '\n', run);
  }
  lines.emplace_back("run_id", hex64(run));
  return lines;
}

// First match by a linear scan; parse_info has already refused repeated keys.
const std::string* info_file::find(std::string_view key) const {
  for (const auto& [k, v] : lines) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Every line, the last included, must end in '\n'. Keys use lowercase letters, digits, '_' and the
// DOF characters. Empty text gives no lines and so fails the program check below.
info_file parse_info(std::string_view text, const std::string& path, std::string_view program_name) {
  info_file info;
  std::set<std::string, std::less<>> keys;
  std::size_t line = 0;
  // Throws with the line counter as it stands, which counts from 1.
  const auto fail = [&](const std::string& why) -> void {
    throw result_error(path + ": line " + std::to_string(line) + ": " + why);
  };
  while (!text.empty()) {
    ++line;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) fail("the last line has no line end (a file cut short)");
    const std::string_view entry = text.substr(0, end);
    text.remove_prefix(end + 1);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) fail("not a key=value line");
    const std::string_view key = entry.substr(0, eq);
    for (const char c : key) {
      // A DOF in a key as quorvid-modes writes one (fit_error_5:+Z).
      const bool dof = c == ':' || c == '+' || c == '-' || c == 'X' || c == 'Y' || c == 'Z';
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || dof)) {
        fail("not a key=value line");
      }
    }
    std::string value;
    if (!unescape_info_value(entry.substr(eq + 1), value)) {
      fail("the value of " + std::string(key) + " is not escaped as " + std::string(program_name) + " writes it");
    }
    if (!keys.insert(std::string(key)).second) fail("the key " + std::string(key) + " is given twice");
    info.lines.emplace_back(std::string(key), std::move(value));
  }
  const std::string* program = info.find("program");
  if (program == nullptr || *program != program_name) {
    throw result_error(path + ": not written by " + std::string(program_name) + " (program=" +
                      (program ? escape_info_value(*program) : std::string("none")) + ")");
  }
  return info;
}

// The set quorvid-frf writes, checked against frf.info.
info_file verify_result_set(const std::string& folder) {
  return verify_result_set(folder, "frf.info", kProgramName, kSetNames);
}

// A missing info file names run_files' first entry as left without it. The listed files are then
// checked by size and digest. Finally, any of run_files that is present but unlisted is taken as
// left by another run.
info_file verify_result_set(const std::string& folder, const std::string& info_name, std::string_view program,
                            std::span<const char* const> run_files) {
  const std::string info_path = in_folder(folder, info_name);
  std::string text;
  int error = 0;
  if (!read_file_text(info_path, text, error)) {
    if (error == ENOENT) interrupted(folder, std::string(run_files.front()) + " without " + info_name);
    throw result_error(info_path + ": cannot be read: " + std::strerror(error));
  }
  info_file info = parse_info(text, info_path, program);
  if (info.find("run_id") == nullptr) interrupted(folder, info_name + " names no run and no set of files");
  std::set<std::string> listed;
  // Stops at the first missing number, so set_file_3 after a gap at 2 is never read.
  for (std::size_t i = 1;; ++i) {
    const std::string key = "set_file_" + std::to_string(i);
    const std::string* name = info.find(key);
    if (name == nullptr) break;
    const std::string* bytes_text = info.find(key + "_bytes");
    const std::string* digest_text = info.find(key + "_fnv1a64");
    std::uint64_t bytes = 0, digest = 0;
    if (bytes_text == nullptr || digest_text == nullptr || !read_count(*bytes_text, bytes, 10) ||
        !read_count(*digest_text, digest, 16) || name->empty() || name->find('/') != std::string::npos) {
      throw result_error(info_path + ": " + key + " is not a file of a set as " + std::string(program) + " writes it");
    }
    std::string file;
    if (!read_file_text(in_folder(folder, *name), file, error)) {
      if (error == ENOENT) interrupted(folder, *name + " of this run is missing");
      throw result_error(in_folder(folder, *name) + ": cannot be read: " + std::strerror(error));
    }
    // The message gives only the sizes, so when they agree, the digest was what differed.
    if (file.size() != bytes || fnv1a64(file) != digest) {
      interrupted(folder, *name + " is not the file this run's " + info_name + " names (" +
                              std::to_string(file.size()) + " bytes where " + info_name + " says " +
                              std::to_string(bytes) + ")");
    }
    listed.insert(*name);
  }
  for (const char* name : run_files) {
    // Only existence is tested here; the file is not opened.
    if (listed.count(name) == 0 && ::access(in_folder(folder, name).c_str(), F_OK) == 0) {
      interrupted(folder, std::string(name) + " is of another run (" + info_name + " does not name it)");
    }
  }
  return info;
}

}  // namespace qv::frf
