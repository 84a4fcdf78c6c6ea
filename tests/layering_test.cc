// The include structure of the sources. At the bottom the common floor
// (src/common: replacing a file, number text, options' numbers, quoting), which
// every program stands on. quorvid's layers above it: the platform (console,
// number text, files), the workspace record, the stages (input, transform,
// cross: peers that never include each other) and the driver on top. The other
// programs: their parts (frf, then modal, then plot), which know no command
// line, and the apps on top (frf_app, modes_app); the two families share only
// the floor. A file may include its own folder and the layers beneath it, never
// one above nor a peer at its level, so the structure drawn from the includes
// has no arrow back up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each folder's level and its program family: "" for the floor that all stand
// on, "quorvid" for quorvid's layers, "frf" for the parts and apps of the
// other programs (quorvid-frf, quorvid-modes, quorvid-plot).
struct place {
  int level;
  const char* family;
};
const std::map<std::string, place> kLayer = {
    {"common", {0, ""}},
    {"platform", {1, "quorvid"}}, {"workspace", {2, "quorvid"}}, {"input", {3, "quorvid"}},
    {"transform", {3, "quorvid"}}, {"cross", {3, "quorvid"}},    {"driver", {4, "quorvid"}},
    {"frf", {1, "frf"}},           {"modal", {2, "frf"}},        {"plot", {3, "frf"}},
    {"frf_app", {4, "frf"}},       {"modes_app", {4, "frf"}},
};

// The folders named by the project's own includes ("folder/file.h") in a file.
std::vector<std::string> included_folders(const fs::path& file) {
  std::vector<std::string> folders;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::string directive = "#include \"";
    if (line.rfind(directive, 0) != 0) continue;
    const size_t slash = line.find('/', directive.size());
    if (slash != std::string::npos) folders.push_back(line.substr(directive.size(), slash - directive.size()));
  }
  return folders;
}

}  // namespace

TEST(Layering, IncludesRunDownwardOnly) {
  const fs::path src = fs::path(QUORVID_SOURCE_DIR) / "src";
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string folder = fs::relative(entry.path(), src).begin()->string();
    SCOPED_TRACE(entry.path().string());
    ASSERT_TRUE(kLayer.count(folder)) << "a folder outside the layers: " << folder;
    ++files;
    for (const std::string& target : included_folders(entry.path())) {
      ASSERT_TRUE(kLayer.count(target)) << "includes an unknown folder: " << target;
      if (target == folder) continue;
      const place from = kLayer.at(folder), to = kLayer.at(target);
      EXPECT_LT(to.level, from.level) << folder << " includes " << target;
      EXPECT_TRUE(*to.family == '\0' || std::string(to.family) == from.family)
          << folder << " includes " << target << ", a folder of another program family";
    }
  }
  EXPECT_GT(files, 0) << "no sources found under " << src;
}
