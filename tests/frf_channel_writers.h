// Writers of the channel files other than text tables, for the tests: WAV
// (libsndfile), MATLAB v5 and v7.3 (libmatio) and UFF58 time data, each from
// values whose text table the tests write beside them.
#pragma once

#include <gtest/gtest.h>
#include <matio.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "frf_test_support.h"

namespace frf_test {

// Whole numbers in [-limit, limit) from the tests' noise.
inline std::vector<int> codes(std::size_t n, int limit, std::uint64_t seed) {
  std::vector<int> out;
  // std::floor rounds toward minus infinity, so with limit 100 a noise value of -0.001 gives -1
  // and 0.999 gives 99; the clamp pulls any v outside [-1, 1) to the ends of the range.
  for (double v : noise(n, seed)) out.push_back(std::clamp(int(std::floor(v * limit)), -limit, limit - 1));
  return out;
}

// Sample i of channel k comes from channels[k][i], and every channel needs at least as many
// samples as the first one. A non-empty floats selects float samples and sets the channel count,
// and channels is then not read.
inline void write_wav(const std::string& path, int format, int rate, const std::vector<std::vector<int>>& channels,
               const std::vector<std::vector<float>>& floats = {}) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = int(floats.empty() ? channels.size() : floats.size());
  info.format = SF_FORMAT_WAV | format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // ASSERT_NE returns from this void function on failure, so a file that did not open is never
  // written.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  const std::size_t n = floats.empty() ? channels[0].size() : floats[0].size();
  const auto c = std::size_t(info.channels);
  if (floats.empty()) {
    std::vector<int> frames(n * c);
    // sf_writef_int takes samples at 32-bit full scale, so a 16-bit code moves up 16 bits and a
    // 24-bit code 8: the code 100 in PCM_16 becomes 6553600. Shifting as unsigned keeps negative
    // codes defined, so -1 becomes -65536.
    const int shift = (format == SF_FORMAT_PCM_16) ? 16 : (format == SF_FORMAT_PCM_24) ? 8 : 0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < c; ++k) frames[i * c + k] = int(unsigned(channels[k][i]) << shift);
    // EXPECT rather than ASSERT, so sf_close still runs when fewer frames are written.
    EXPECT_EQ(sf_writef_int(f, frames.data(), sf_count_t(n)), sf_count_t(n));
  } else {
    std::vector<float> frames(n * c);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < c; ++k) frames[i * c + k] = floats[k][i];
    EXPECT_EQ(sf_writef_float(f, frames.data(), sf_count_t(n)), sf_count_t(n));
  }
  sf_close(f);
}

inline void write_mat(const std::string& path, mat_ft version,
               const std::vector<std::pair<std::string, std::vector<std::vector<double>>>>& variables) {
  mat_t* m = Mat_CreateVer(path.c_str(), nullptr, version);
  ASSERT_NE(m, nullptr);
  for (const auto& [name, columns] : variables) {
    std::vector<double> data;
    for (const auto& c : columns) data.insert(data.end(), c.begin(), c.end());
    // MATLAB matrices are column-major, so the concatenated columns with rows equal to the first
    // column's length give one matrix column per inner vector: two columns of 4096 make a 4096 x 2
    // matrix. Every column must have that length.
    std::size_t dims[2] = {columns[0].size(), columns.size()};
    matvar_t* v = Mat_VarCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data.data(), 0);
    ASSERT_EQ(Mat_VarWrite(m, v, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(v);
  }
  Mat_Close(m);
}

// A dataset 58 of time data as acquisition programs write it, single (6E13.5)
// or double (4E20.12) precision.
inline std::string uff58_time(const std::vector<std::string>& values, bool single, double dx, long node, int direction) {
  char buf[128];
  // The -1 and 58 lines open the dataset; the five lines after them are ID text, the first naming
  // the node.
  std::string s = "    -1\n    58\nchannel " + std::to_string(node) + "\nNONE\n13-DEC-26 03:00:00\nNONE\nNONE\n";
  std::snprintf(buf, sizeof buf, "%5d%10d%5d%10d %-10s%10ld%4d %-10s%10d%4d\n", 1, 1, 0, 0, "NONE", node, direction,
                "NONE", 0, 0);
  s += buf;
  // Single precision is marked with 2 and double with 4 here, beside the number of values, an
  // abscissa start of 0 and the step dx.
  std::snprintf(buf, sizeof buf, "%10d%10zu%10d%13.5E%13.5E%13.5E\n", single ? 2 : 4, values.size(), 1, 0.0, dx, 0.0);
  s += buf;
  s += "        17    0    0    0 Time                 s                   \n";
  s += "        12    1    0    0 Acceleration         m/s^2               \n";
  s += "         0    0    0    0 NONE                 NONE                \n";
  s += "         0    0    0    0 NONE                 NONE                \n";
  // single gives 6 values in 13-character fields per line, double 4 in 20-character fields, the
  // layouts the comment above names.
  const std::size_t per_line = single ? 6 : 4, width = single ? 13 : 20;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Each string is right-justified and must be at most width characters: "1.23450E-01" gets 2
    // spaces in a 13-wide field.
    s += std::string(width - values[i].size(), ' ') + values[i];
    // A line ends after every per_line values and after the last, so 4096 single values give 682
    // full lines and a last line of 4.
    if ((i + 1) % per_line == 0 || i + 1 == values.size()) s += '\n';
  }
  // The closing -1 ends the dataset, so datasets can be joined into one file as the tests do.
  return s + "    -1\n";
}

}  // namespace frf_test
