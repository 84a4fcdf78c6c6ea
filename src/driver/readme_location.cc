// The place of the README for the banner; see driver.h. An installed program
// finds it through its own path, QUORVID_DOC_FROM_BIN being the doc folder as
// seen from the bin folder, so an installation moved to another prefix still
// names the right file.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "driver/driver.h"

namespace qv {
namespace {

bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string find_readme() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string installed(exe, size_t(n));
    installed.erase(installed.rfind('/') + 1);
    installed += QUORVID_DOC_FROM_BIN "/README.md";
    char real[PATH_MAX];
    if (is_file(installed) && realpath(installed.c_str(), real) != nullptr) return real;
  }
  if (is_file(QUORVID_SOURCE_README)) return QUORVID_SOURCE_README;
  return "the README.md that came with quorvid";
}

}  // namespace

const char* readme_location() {
  static const std::string place = find_readme();
  return place.c_str();
}

}  // namespace qv
