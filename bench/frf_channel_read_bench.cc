// Reading a record's two channels from a 16-bit WAV file and from the text
// table of the same values, as quorvid-frf reads a FORCE RESPONSE pair
// (each channel once):
//
//   frf_channel_read_bench --benchmark_min_time=1
//
// 2^23 frames of two channels (2^24 samples, 32 MiB of WAV), the text table
// their fractions of full scale in shortest form, two columns without times
// (--time-column 0 --fs), about 300 MB. Both files are written once in /tmp
// and removed at exit; items_per_second counts samples.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "frf/channel_files.h"
#include "common/number_text.h"

namespace {

constexpr std::size_t kFrames = std::size_t(1) << 23;
constexpr int kRate = 25600;

struct bench_files {
  std::string wav = "/tmp/frf-channel-bench-" + std::to_string(::getpid()) + ".wav";
  std::string text = "/tmp/frf-channel-bench-" + std::to_string(::getpid()) + ".txt";

  bench_files() {
    std::mt19937_64 gen(5);
    std::uniform_int_distribution<int> code(-32768, 32767);
    std::vector<short> frames(2 * kFrames);
    for (short& v : frames) v = static_cast<short>(code(gen));
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    if (f == nullptr || sf_writef_short(f, frames.data(), sf_count_t(kFrames)) != sf_count_t(kFrames)) std::abort();
    sf_close(f);
    std::string table;
    table.reserve(kFrames * 40);
    for (std::size_t i = 0; i < kFrames; ++i) {
      qv::common::append_shortest(table, frames[2 * i] / 32768.0);
      table += ' ';
      qv::common::append_shortest(table, frames[2 * i + 1] / 32768.0);
      table += '\n';
    }
    std::FILE* t = std::fopen(text.c_str(), "wb");
    if (t == nullptr || std::fwrite(table.data(), 1, table.size(), t) != table.size()) std::abort();
    std::fclose(t);
  }
  ~bench_files() {
    std::remove(wav.c_str());
    std::remove(text.c_str());
  }
};

const bench_files& files() {
  static const bench_files f;
  return f;
}

void read_pair(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    for (int channel : {1, 2}) {
      qv::frf::channel_file c = qv::frf::read_channel_file(
          path, {.columns = {.time_column = 0, .value_column = channel, .sample_rate_hz = kRate}});
      benchmark::DoNotOptimize(c.channel.samples.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * std::int64_t(2 * kFrames));
}

void BM_wav_16bit(benchmark::State& state) { read_pair(state, files().wav); }
void BM_text_table(benchmark::State& state) { read_pair(state, files().text); }

BENCHMARK(BM_wav_16bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_text_table)->Unit(benchmark::kMillisecond);

}  // namespace
