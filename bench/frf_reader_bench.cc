// Throughput of quorvid-frf's table reader on logger files, beside plain
// read(2) calls over the same bytes (the floor: the page cache to memory):
//
//   frf_reader_bench --benchmark_min_time=1
//
// Each file has 1,048,576 lines, a quarter of the record length quorvid-frf's
// speed target names, and is written once in /tmp, removed at exit. Lines as
// a logger writes them: a time k / 4096 in its shortest form and values with
// 13 significant digits ("0.000244140625 -1.234567890123e-02"). The
// bytes_per_second column is the reading speed in file bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frf/table_reader.h"

namespace {

constexpr int kLines = 1 << 20;

enum class layout { two_columns, csv_three_columns, one_column };

// A generated file, removed when the program ends.
struct bench_file {
  std::string path;
  std::size_t bytes = 0;

  explicit bench_file(layout kind) {
    char name[] = "/tmp/frf-reader-bench.XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    path = name;
    std::mt19937_64 gen(11);
    std::normal_distribution<double> noise(0, 0.05);
    std::string text;
    text.reserve(std::size_t(kLines) * 56);
    if (kind == layout::csv_three_columns) text += "time,force,response\n";
    char number[64];
    auto append_value = [&] {
      text.append(number, std::to_chars(number, number + 64, noise(gen), std::chars_format::scientific, 12).ptr);
    };
    for (int k = 0; k < kLines; ++k) {
      if (kind != layout::one_column) {
        text.append(number, std::to_chars(number, number + 64, k / 4096.0).ptr);
        text += kind == layout::csv_three_columns ? ',' : ' ';
      }
      append_value();
      if (kind == layout::csv_three_columns) {
        text += ',';
        append_value();
      }
      text += '\n';
    }
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) std::abort();
    ::close(fd);
    bytes = text.size();
  }
  ~bench_file() { std::remove(path.c_str()); }
  bench_file(const bench_file&) = delete;
  bench_file& operator=(const bench_file&) = delete;
};

const bench_file& file_of(layout kind) {
  static const bench_file two(layout::two_columns), csv(layout::csv_three_columns), one(layout::one_column);
  return kind == layout::two_columns ? two : kind == layout::csv_three_columns ? csv : one;
}

void BM_ReadSyscallsOnly(benchmark::State& state) {
  const bench_file& file = file_of(layout::two_columns);
  std::vector<char> buffer(qv::frf::table_reader::kBufferBytes);
  for (auto _ : state) {
    const int fd = ::open(file.path.c_str(), O_RDONLY);
    std::size_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += std::size_t(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.bytes));
}
BENCHMARK(BM_ReadSyscallsOnly)->Unit(benchmark::kMillisecond);

void read_through(benchmark::State& state, layout kind, qv::frf::column_choice columns) {
  const bench_file& file = file_of(kind);
  std::vector<double> block(65536);
  for (auto _ : state) {
    qv::frf::table_reader reader(file.path, columns);
    double sum = 0;
    while (std::size_t n = reader.read(block)) sum += block[n - 1];
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(reader.finish());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.bytes));
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kLines);
}

void BM_TimeAndValue(benchmark::State& state) { read_through(state, layout::two_columns, {}); }
BENCHMARK(BM_TimeAndValue)->Unit(benchmark::kMillisecond);

void BM_CsvResponseOfThree(benchmark::State& state) {
  read_through(state, layout::csv_three_columns, {.time_column = 1, .value_column = 3});
}
BENCHMARK(BM_CsvResponseOfThree)->Unit(benchmark::kMillisecond);

void BM_ValuesOnly(benchmark::State& state) {
  read_through(state, layout::one_column, {.time_column = 0, .value_column = 0, .sample_rate_hz = 4096});
}
BENCHMARK(BM_ValuesOnly)->Unit(benchmark::kMillisecond);

void BM_ReadChannel(benchmark::State& state) {
  const bench_file& file = file_of(layout::two_columns);
  for (auto _ : state) benchmark::DoNotOptimize(qv::frf::read_channel(file.path, {}).samples.data());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.bytes));
}
BENCHMARK(BM_ReadChannel)->Unit(benchmark::kMillisecond);

}  // namespace
