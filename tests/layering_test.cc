// The include structure of the sources: the layers, from the bottom, are the
// platform (console, number text, files), the workspace record, the stages
// (input, transform, cross: peers that never include each other) and the
// driver on top; quorvid-frf (frf) stands on the platform alone, beside the
// workspace, and so does the modal estimation (modal), which quorvid-modes'
// app (modes_app) joins to quorvid-frf's parts. A file may include its own folder and the layers beneath it,
// never one above, so the structure drawn from the includes has no arrow back
// up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::map<std::string, int> kLayer = {
    {"platform", 0}, {"workspace", 1}, {"frf", 1},  {"modal", 1},     {"input", 2},
    {"transform", 2}, {"cross", 2},   {"driver", 3}, {"modes_app", 2},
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
      EXPECT_LT(kLayer.at(target), kLayer.at(folder)) << folder << " includes " << target;
    }
  }
  EXPECT_GT(files, 0) << "no sources found under " << src;
}
