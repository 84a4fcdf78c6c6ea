// What frf.info records of a run and of its result set, and the checks a
// reader makes before it believes a result folder.
//
// frf.info is data: `key=value` lines, each value escaped (backslash, line
// breaks, tabs and every other control byte as \\, \n, \r, \t, \xHH) so a
// file name cannot add lines of its own. It ends with the set: each file of
// the run in the folder with its size and FNV-1a 64 digest, and the run id, a
// digest of them all (the same input and options give the same id):
//
//   set_file_1=frf.csv
//   set_file_1_bytes=48211
//   set_file_1_fnv1a64=8c3b2f...
//   run_id=5e0c...
//
// A run puts its files in place in an order (the earlier frf.info removed
// first, the new one last) that leaves a folder at every instant either a
// whole set or one verify_result_set() refuses: "an interrupted run: run it again".
//
//   const info_file info = verify_result_set("out/P12");   // throws result_error
//   const std::string* peak = info.find("peak_frequency_hz");
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::frf {

// The program that writes result folders, as frf.info and the UFF58 files name it.
inline constexpr const char* kProgramName = "quorvid-frf";
inline constexpr const char* kVersion = "1.0";

// FNV-1a, 64 bits, continued from `hash` (start with kFnvBasis).
inline constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ULL;
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnvBasis);
std::string hex64(std::uint64_t v);  // 16 lower-case hex digits

// A value as frf.info holds it, and back; unescape_info_value() returns false
// for a backslash that starts no escape.
std::string escape_info_value(std::string_view value);
bool unescape_info_value(std::string_view text, std::string& value);

// One file of a run's set, in its folder.
struct set_file {
  std::string name;
  std::uint64_t bytes = 0;
  std::uint64_t digest = 0;  // fnv1a64 of its bytes
};

// frf.info's lines for the set, the run id last.
std::vector<std::pair<std::string, std::string>> set_lines(const std::vector<set_file>& files);

// frf.info read back: every key once, values unescaped.
struct info_file {
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string* find(std::string_view key) const;  // nullptr: absent
};

// frf.info's text (path names it in messages), checked: lines of key=value
// ending in a line break, keys of lower-case letters, digits, '_' (and the
// ':', '+', '-', 'X', 'Y', 'Z' of a DOF), every
// key once, escapes valid, program=quorvid-frf (or the program given: the
// same record of another program's folder, quorvid-modes' modes.info).
// Throws result_error (result_reader.h).
info_file parse_info(std::string_view text, const std::string& path, std::string_view program = kProgramName);

// Reads folder's frf.info and checks that every file of its set is there with
// its size and digest, and that no result file of another run is beside them;
// throws result_error naming the folder and saying "an interrupted run: run it
// again" (or why the folder is no result of quorvid-frf).
info_file verify_result_set(const std::string& folder);

// The same check of another program's set: its record info_name written by
// program, and the result files that are of another run when present but
// not listed.
info_file verify_result_set(const std::string& folder, const std::string& info_name, std::string_view program,
                            std::span<const char* const> run_files);

}  // namespace qv::frf
