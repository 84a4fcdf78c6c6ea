// Outputs checked against inputs and each other by identity, and the output
// folder's lock (output_checks.h).
#include "frf_app/output_checks.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "common/folder_lock.h"
#include "frf/result_files.h"

namespace qv::frf_app {

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

std::optional<std::string> inode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Where a path would be, existing or not: the identity of its nearest
// existing folder and the rest of the path below it, in lower case (a disk
// that ignores case takes "P1" and "p1" as one name).
std::string place_of(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  p = p.lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  std::filesystem::path rest;
  for (std::filesystem::path folder = p.parent_path(), name = p.filename();; name = folder.filename(),
                             folder = folder.parent_path()) {
    rest = rest.empty() ? name : name / rest;
    if (const auto id = inode_of(folder.empty() ? "." : folder.string())) return *id + "/" + lower(rest.string());
    if (folder == folder.parent_path() || folder.empty()) return lower(p.string());
  }
}

}  // namespace

std::string find_output_clash(const std::vector<run_file>& files) {
  std::map<std::string, const run_file*> seen;  // by identity and by place
  for (const run_file& f : files) {
    const std::optional<std::string> inode = inode_of(f.path);
    std::string keys[2] = {"i", "p"};  // by identity, by place
    keys[0] = inode ? keys[0].append(*inode) : std::string();
    keys[1].append(place_of(f.path));
    for (const std::string& key : keys) {
      if (key.empty()) continue;
      const auto [at, added] = seen.emplace(key, &f);
      if (added) continue;
      const run_file& other = *at->second;
      if (!f.output && !other.output) continue;  // one input given twice (one file holding both channels)
      const run_file& out = f.output ? f : other;
      const run_file& in = f.output ? other : f;
      return out.path + " (" + out.what + ") is " + in.path + " (" + in.what +
             "): one file may not be written twice nor replace an input; nothing was read or written";
    }
  }
  return "";
}

bool same_folder(const std::string& a, const std::string& b) {
  const auto ia = inode_of(a), ib = inode_of(b);
  if (ia && ib) return *ia == *ib;
  return place_of(a) == place_of(b);
}

run_folder_lock::run_folder_lock(const std::string& folder) : lock_(std::make_unique<common::folder_lock>(folder)) {
  switch (lock_->state()) {
    case common::folder_lock::taken:
      return;
    case common::folder_lock::busy:
      throw frf::output_error(folder + ": another run is writing its results in this folder; wait until it has "
                                       "ended, or give another output folder");
    case common::folder_lock::no_locks:
      warning_ = folder + ": this folder cannot be locked (" + std::strerror(lock_->error()) +
                 "): a second run into it meanwhile would mix its results with this one's";
      return;
    case common::folder_lock::failed:
      throw frf::output_error(folder + ": cannot lock the output folder against a second run: " +
                              std::strerror(lock_->error()));
  }
}

run_folder_lock::~run_folder_lock() = default;

}  // namespace qv::frf_app
