// The channel files other than text tables (WAV, MATLAB v5 and v7.3, UFF58
// time data), each against the text table of the same data: the same samples
// and time base, bit for bit; and their refusals, naming the file and reason.
#include "frf/channel_files.h"

#include <gtest/gtest.h>
#include <matio.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "frf_test_support.h"
#include "test_support.h"

namespace qv::frf {
namespace {

using qv_test::temp_dir;
using qv_test::write_file;

// Compares with exact equality, bit for bit, not within a tolerance. Samples use ASSERT_EQ, so the
// first mismatch stops the loop and names its index; an ASSERT in a void helper returns from the
// helper only. The four time-base fields use EXPECT_EQ, so every field that differs is reported.
void expect_same_channel(const channel_record& got, const channel_record& want) {
  ASSERT_EQ(got.samples.size(), want.samples.size());
  for (std::size_t i = 0; i < want.samples.size(); ++i)
    ASSERT_EQ(got.samples[i], want.samples[i]) << "sample " << i;
  EXPECT_EQ(got.base.samples, want.base.samples);
  EXPECT_EQ(got.base.sample_rate_hz, want.base.sample_rate_hz);
  EXPECT_EQ(got.base.dt, want.base.dt);
  EXPECT_EQ(got.base.t_first, want.base.t_first);
}

// Whole numbers in [-limit, limit) from the tests' noise.
std::vector<int> codes(std::size_t n, int limit, std::uint64_t seed) {
  std::vector<int> out;
  // floor(v * limit), clamped so each code lies in [-limit, limit - 1]. With limit 100, v = 0.5
  // gives 50 and v = -0.005 gives floor(-0.5) = -1; a value reaching 1.0 would give 100 and is
  // clamped to 99.
  for (double v : frf_test::noise(n, seed)) out.push_back(std::clamp(int(std::floor(v * limit)), -limit, limit - 1));
  return out;
}

// Writes integer codes from channels, or floats when floats is non-empty; in that case channels is
// ignored. Every channel must have the length of the first one, since n is taken from it.
void write_wav(const std::string& path, int format, int rate, const std::vector<std::vector<int>>& channels,
               const std::vector<std::vector<float>>& floats = {}) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = int(floats.empty() ? channels.size() : floats.size());
  info.format = SF_FORMAT_WAV | format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  const std::size_t n = floats.empty() ? channels[0].size() : floats[0].size();
  const auto c = std::size_t(info.channels);
  if (floats.empty()) {
    std::vector<int> frames(n * c);
    // sf_writef_int takes 32-bit full-scale integers, so 16-bit codes are shifted up 16 bits and
    // 24-bit codes 8, and the file ends up holding the code itself. The unsigned cast keeps the
    // shift defined for negative codes; for example, -3 at 16 bits becomes -196608.
    const int shift = (format == SF_FORMAT_PCM_16) ? 16 : (format == SF_FORMAT_PCM_24) ? 8 : 0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < c; ++k) frames[i * c + k] = int(unsigned(channels[k][i]) << shift);
    EXPECT_EQ(sf_writef_int(f, frames.data(), sf_count_t(n)), sf_count_t(n));
  } else {
    std::vector<float> frames(n * c);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t k = 0; k < c; ++k) frames[i * c + k] = floats[k][i];
    EXPECT_EQ(sf_writef_float(f, frames.data(), sf_count_t(n)), sf_count_t(n));
  }
  // Closing lets libsndfile finish the header, which is needed before the file is read back.
  sf_close(f);
}

// Builds the reference for each comparison by writing the columns as a text table and reading it
// back. Every call overwrites the same same.txt.
channel_record text_channel(const temp_dir& dir, const std::vector<std::vector<double>>& columns, column_choice choice) {
  write_file(dir / "same.txt", frf_test::table(columns));
  return read_channel(dir / "same.txt", choice);
}

TEST(ChannelFiles, WavPcmAndFloatReadAsTheirTextTables) {
  temp_dir dir;
  const std::size_t n = 3001;
  struct row {
    const char* name;
    int format;
    int bits;
  };
  for (const row& r : {row{"16-bit", SF_FORMAT_PCM_16, 16}, row{"24-bit", SF_FORMAT_PCM_24, 24},
                       row{"32-bit", SF_FORMAT_PCM_32, 32}, row{"float", SF_FORMAT_FLOAT, 0}}) {
    SCOPED_TRACE(r.name);
    std::vector<std::vector<double>> fractions(2);
    if (r.bits != 0) {
      // The cap keeps limit within int, since 2^31 does not fit. For 16 bits the codes lie in
      // [-32768, 32767].
      const int limit = int(std::min<long long>(1LL << (r.bits - 1), 1LL << 30));
      const std::vector<std::vector<int>> ints = {codes(n, limit, 3), codes(n, limit, 4)};
      // Full scale: 2^(bits-1); 32-bit codes are drawn below 2^30 but scaled by 2^31.
      const double full = std::ldexp(1.0, r.bits - 1);
      for (std::size_t k = 0; k < 2; ++k)
        for (int v : ints[k]) fractions[k].push_back(v / full);
      write_wav(dir / "rec.wav", r.format, 2048, ints);
    } else {
      std::vector<std::vector<float>> floats(2);
      for (std::size_t k = 0; k < 2; ++k)
        for (double v : frf_test::noise(n, 7 + k)) {
          // The value is rounded to float once and used on both sides, so the expected sample
          // equals what the file stores.
          floats[k].push_back(float(v * 3.5));
          fractions[k].push_back(double(float(v * 3.5)));
        }
      write_wav(dir / "rec.wav", r.format, 2048, {}, floats);
    }
    EXPECT_EQ(detect_file_kind(dir / "rec.wav"), file_kind::wav);
    // WAV has no time column, so time_column 0 is used, and value_column picks channel 1 or 2. The
    // reference is a one-column table timed by the same 2048 Hz rate.
    for (int channel : {1, 2}) {
      const channel_file got = read_channel_file(dir / "rec.wav", {.columns = {.time_column = 0, .value_column = channel}});
      EXPECT_EQ(got.kind, file_kind::wav);
      expect_same_channel(got.channel, text_channel(dir, {fractions[std::size_t(channel - 1)]},
                                                    {.time_column = 0, .value_column = 1, .sample_rate_hz = 2048}));
    }
  }
}

void write_mat(const std::string& path, mat_ft version,
               const std::vector<std::pair<std::string, std::vector<std::vector<double>>>>& variables) {
  mat_t* m = Mat_CreateVer(path.c_str(), nullptr, version);
  ASSERT_NE(m, nullptr);
  for (const auto& [name, columns] : variables) {
    std::vector<double> data;
    // Columns are appended one after another, which is MATLAB's column-major order, so dims are
    // {samples, number of columns}. Every column must be as long as the first one.
    for (const auto& c : columns) data.insert(data.end(), c.begin(), c.end());
    std::size_t dims[2] = {columns[0].size(), columns.size()};
    matvar_t* v = Mat_VarCreate(name.c_str(), MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data.data(), 0);
    ASSERT_EQ(Mat_VarWrite(m, v, MAT_COMPRESSION_NONE), 0);
    Mat_VarFree(v);
  }
  Mat_Close(m);
}

TEST(ChannelFiles, MatlabMatricesAndNamedVectorsReadAsTheirTextTables) {
  temp_dir dir;
  const std::size_t n = 1500;
  const std::vector<double> t = frf_test::times(n), f = frf_test::noise(n, 11), x = frf_test::noise(n, 12);
  for (mat_ft version : {MAT_FT_MAT5, MAT_FT_MAT73}) {
    SCOPED_TRACE(version == MAT_FT_MAT5 ? "v5" : "v7.3");
    write_mat(dir / "m.mat", version, {{"data", {t, f, x}}});
    EXPECT_EQ(detect_file_kind(dir / "m.mat"), file_kind::matlab);
    for (int column : {2, 3}) {
      // Column 1 holds t, so the times come from the file; columns 2 and 3 are f and x.
      const column_choice choice{.time_column = 1, .value_column = column};
      expect_same_channel(read_channel_file(dir / "m.mat", {.columns = choice}).channel,
                          text_channel(dir, {t, f, x}, choice));
    }
    // With no time column, the time base comes from the 2000 Hz rate, and the t column is ignored.
    const column_choice by_rate{.time_column = 0, .value_column = 2, .sample_rate_hz = 2000};
    expect_same_channel(read_channel_file(dir / "m.mat", {.columns = by_rate}).channel, text_channel(dir, {t, f, x}, by_rate));

    // Writes one single-column variable per signal, which are looked up by name instead of by
    // column.
    write_mat(dir / "v.mat", version, {{"time", {t}}, {"force", {f}}, {"accel", {x}}});
    const channel_file named = read_channel_file(dir / "v.mat", {.value_name = "accel", .time_name = "time"});
    EXPECT_EQ(named.name, "accel");
    // The reference table holds t and x and is read with a default column_choice.
    expect_same_channel(named.channel, text_channel(dir, {t, x}, {}));
  }
}

// A dataset 58 of time data as acquisition programs write it, single (6E13.5)
// or double (4E20.12) precision.
std::string uff58_time(const std::vector<std::string>& values, bool single, double dx, long node, int direction) {
  char buf[128];
  // Holds the -1 delimiter, the dataset number 58, and five ID lines.
  std::string s = "    -1\n    58\nchannel " + std::to_string(node) + "\nNONE\n13-DEC-26 03:00:00\nNONE\nNONE\n";
  // Record 6: its first field is the function type, 1 here; the refusal test rewrites it. The
  // response node and direction come next, and the reader later reports them as where.
  std::snprintf(buf, sizeof buf, "%5d%10d%5d%10d %-10s%10ld%4d %-10s%10d%4d\n", 1, 1, 0, 0, "NONE", node, direction,
                "NONE", 0, 0);
  s += buf;
  // Record 7 holds precision code 2 or 4, the value count, and then the start 0 and the step dx,
  // written with only five decimals.
  std::snprintf(buf, sizeof buf, "%10d%10zu%10d%13.5E%13.5E%13.5E\n", single ? 2 : 4, values.size(), 1, 0.0, dx, 0.0);
  s += buf;
  s += "        17    0    0    0 Time                 s                   \n";
  // The ordinate unit m/s^2 is what the reader reports as unit.
  s += "        12    1    0    0 Acceleration         m/s^2               \n";
  s += "         0    0    0    0 NONE                 NONE                \n";
  s += "         0    0    0    0 NONE                 NONE                \n";
  // Values are right-aligned in fixed-width fields, six or four per line, and a line ends after
  // each full group and after the last value.
  const std::size_t per_line = single ? 6 : 4, width = single ? 13 : 20;
  for (std::size_t i = 0; i < values.size(); ++i) {
    s += std::string(width - values[i].size(), ' ') + values[i];
    if ((i + 1) % per_line == 0 || i + 1 == values.size()) s += '\n';
  }
  return s + "    -1\n";
}

TEST(ChannelFiles, Uff58TimeDataReadsAsItsTextTable) {
  temp_dir dir;
  const std::size_t n = 1001;
  std::vector<std::string> single, twice;
  std::vector<double> single_values, double_values;
  char buf[40];
  for (double v : frf_test::noise(n, 21)) {
    // The UFF file and the text table hold identical decimal strings, so both parse to the same
    // doubles.
    std::snprintf(buf, sizeof buf, "%.5E", v * 40);
    single.push_back(buf);
    std::snprintf(buf, sizeof buf, "%.12E", -v);
    twice.push_back(buf);
  }
  std::string as_text_single, as_text_double;
  for (std::size_t i = 0; i < n; ++i) {
    as_text_single += single[i] + "\n";
    as_text_double += twice[i] + "\n";
  }
  // 2048 Hz: a step of 4.8828125e-4, written 4.88281E-04.
  write_file(dir / "t.uff", "    -1\n   151\nother dataset\n    -1\n" + uff58_time(single, true, 1.0 / 2048, 7, 2) +
                                uff58_time(twice, false, 1.0 / 2048, 8, -3));
  EXPECT_EQ(detect_file_kind(dir / "t.uff"), file_kind::text);  // a dataset other than 58 first
  // The file is rewritten without the other dataset, so the first dataset is type 58.
  write_file(dir / "t.uff", uff58_time(single, true, 1.0 / 2048, 7, 2) + uff58_time(twice, false, 1.0 / 2048, 8, -3));
  EXPECT_EQ(detect_file_kind(dir / "t.uff"), file_kind::uff58);
  // The comparisons expect exactly 2048 Hz here, even though 1 / 4.88281E-04 is about 2048.001.
  const column_choice text_choice{.time_column = 0, .value_column = 1, .sample_rate_hz = 2048};
  write_file(dir / "single.txt", as_text_single);
  write_file(dir / "double.txt", as_text_double);
  // value_column counts the 58 datasets in file order: 1 is the single-precision dataset at node
  // 7, and 2 is the double-precision one at node 8.
  const channel_file first = read_channel_file(dir / "t.uff", {.columns = {.value_column = 1}});
  expect_same_channel(first.channel, read_channel(dir / "single.txt", text_choice));
  EXPECT_EQ(first.where, (dof{7, 2}));
  EXPECT_EQ(first.unit, "m/s^2");
  const channel_file second = read_channel_file(dir / "t.uff", {.columns = {.value_column = 2}});
  expect_same_channel(second.channel, read_channel(dir / "double.txt", text_choice));
  EXPECT_EQ(second.where, (dof{8, -3}));
  // A rate that is no whole number of hertz: 1 / dx as written.
  write_file(dir / "odd.uff", uff58_time(single, true, 1.0 / 3000.5, 1, 3));
  // 1 / 3000.5 is written as 3.33278E-04, and the rate must be exactly its reciprocal.
  EXPECT_EQ(read_channel_file(dir / "odd.uff", {}).channel.base.sample_rate_hz, 1 / 3.33278e-04);
}

TEST(ChannelFiles, RefusalsNameTheFileTheChannelAndTheReason) {
  temp_dir dir;
  write_wav(dir / "two.wav", SF_FORMAT_PCM_16, 1000, {codes(100, 100, 1), codes(100, 100, 2)});
  // A WAV cut short: its data chunk declares more than the file holds.
  {
    std::string bytes = qv_test::read_file(dir / "two.wav");
    // Dropping the last 10 bytes leaves the header promising more data than the file holds.
    write_file(dir / "cut.wav", bytes.substr(0, bytes.size() - 10));
  }
  write_mat(dir / "many.mat", MAT_FT_MAT5, {{"a", {{1, 2, 3}}}, {"b", {{1, 2, 3}}}});
  write_mat(dir / "one.mat", MAT_FT_MAT5, {{"x", {{1, 2, 3}}}});
  // The repeated 3 makes a zero time step at the fifth sample.
  write_mat(dir / "bad_t.mat", MAT_FT_MAT5, {{"t", {{0, 1, 2, 3, 3, 5}}}, {"x", {{1, 2, 3, 4, 5, 6}}}});
  std::vector<std::string> values(10, "1.00000E+00");
  std::string frf_type = uff58_time(values, true, 0.001, 1, 3);
  // The first two fields of record 6 match "    1         1"; the first five characters, the
  // function type, become 4.
  frf_type.replace(frf_type.find("    1         1"), 5, "    4");
  write_file(dir / "frf.uff", frf_type);
  const std::string whole = uff58_time(values, true, 0.001, 1, 3);
  // Cutting 20 bytes removes the closing -1 and part of the last data line.
  write_file(dir / "short.uff", whole.substr(0, whole.size() - 20));
  struct row {
    const char* file;
    channel_request request;
    const char* reason;
  };
  const row rows[] = {
      {"two.wav", {.columns = {.value_column = 3}}, "channel 3 asked, the file holds 2"},
      {"cut.wav", {}, "the data chunk declares"},
      {"many.mat", {.columns = {.time_column = 0, .value_column = 1, .sample_rate_hz = 10}}, "holds 2 numeric variables (a, b)"},
      {"many.mat", {.value_name = "c", .time_name = "t"}, "variable 'c' is not in the file"},
      {"one.mat", {}, "has one column: give no time column"},
      {"one.mat", {.value_name = "x"}, "its times are needed"},
      {"bad_t.mat", {.value_name = "x", .time_name = "t"}, "the time step 0 s at sample 5"},
      {"frf.uff", {}, "function type 4, not time data"},
      {"short.uff", {}, "the file ends inside a dataset"},
      {"two.wav", {.value_name = "x"}, "chosen by number"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.file);
    try {
      // A read that returns counts as a failure, since each row must be refused with input_error.
      read_channel_file(dir / r.file, r.request);
      ADD_FAILURE() << "read";
    } catch (const input_error& e) {
      const std::string message = e.what();
      // rfind at position 0 checks that the message starts with the file's path.
      EXPECT_EQ(message.rfind(dir / r.file, 0), 0u) << message;
      EXPECT_NE(message.find(r.reason), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace qv::frf
