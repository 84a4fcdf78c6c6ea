// Speed of quorvid-frf's spectra with the signals already in memory (reading
// the files is the table reader's benchmark):
//
//   cmake --build BUILD --target frf_spectra_bench && BUILD/frf_spectra_bench
//
// Welch:     4,194,304 samples, 8192-sample segments, hann, mean detrend, 50 %
//            overlap (1023 segments): plan, windows, transforms, sums, average
//            and estimates, as one run does them.
// Segment:   one segment pair's add() alone at that size; Transform: one of
//            its two transforms, to see the transforms' share.
// Hits:      five impact records of 25,600 samples, each one segment, with
//            the force and exponential windows.
// Prime:     one whole record of a prime length (a 1 s hammer record of
//            25,601 samples; 1,048,573 samples): the transform planned for
//            that length, then run once. Prime lengths are the transform's
//            slow case; a composite length near them costs a small fraction.
#include <benchmark/benchmark.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frf/real_fft.h"
#include "frf/spectra.h"

namespace {

using namespace qv::frf;

// Broadband samples in [-1, 1) and a first-order response to them.
struct pair_signal {
  std::vector<double> force, response;
};

pair_signal make_pair(std::size_t n) {
  pair_signal p{std::vector<double>(n), std::vector<double>(n)};
  std::uint64_t state = 12345;
  double y = 0;
  for (std::size_t i = 0; i < n; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    p.force[i] = static_cast<double>(state >> 11) * 0x1.0p-52 - 1;
    y = 0.3 * p.force[i] + 0.6 * y;
    p.response[i] = y + 0.5;
  }
  return p;
}

// A whole run over one record; returns a value so the work is not optimised away.
double run(const pair_signal& p, segment_request request, const window_options& options, detrend_kind detrend,
           double fs) {
  const segment_plan plan = plan_segments(p.force.size(), request);
  const segment_windows windows = make_windows(plan.length, fs, options);
  segment_transform transform(plan.length);
  spectral_sums sums(plan.length);
  for (std::size_t i = 0; i < plan.count; ++i) {
    const std::size_t start = i * plan.step;
    transform.add(std::span(p.force).subspan(start, plan.length), std::span(p.response).subspan(start, plan.length),
                  windows, detrend, sums);
  }
  const estimates h = estimate(average(sums, windows, fs));
  return h.coherence[1];
}

void BM_Welch(benchmark::State& state) {
  static const pair_signal p = make_pair(4'194'304);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        run(p, {.length = 8192, .overlap_percent = 50}, {.kind = window_kind::hann}, detrend_kind::mean, 25600));
  }
  state.counters["segments"] = 1023;
  state.SetItemsProcessed(state.iterations() * 4'194'304);
}
BENCHMARK(BM_Welch)->Unit(benchmark::kMillisecond);

void BM_Segment(benchmark::State& state) {
  const std::size_t n = 8192;
  static const pair_signal p = make_pair(n);
  const segment_windows windows = make_windows(n, 25600, {.kind = window_kind::hann});
  segment_transform transform(n);
  spectral_sums sums(n);
  for (auto _ : state) {
    transform.add(p.force, p.response, windows, detrend_kind::mean, sums);
    benchmark::DoNotOptimize(sums.ff.data());
  }
}
BENCHMARK(BM_Segment)->Unit(benchmark::kMicrosecond);

void BM_Transform(benchmark::State& state) {
  const std::size_t n = 8192;
  static const pair_signal p = make_pair(n);
  const real_fft fft(n);
  std::vector<std::complex<double>> spectrum(fft.bins());
  for (auto _ : state) {
    fft.forward(p.force, spectrum);
    benchmark::DoNotOptimize(spectrum.data());
  }
}
BENCHMARK(BM_Transform)->Unit(benchmark::kMicrosecond);

void BM_Hits(benchmark::State& state) {
  static const pair_signal p = make_pair(5 * 25'600);
  const window_options options{.exp_final = 0.01, .force_window_s = 0.01};
  for (auto _ : state) {
    const segment_windows windows = make_windows(25'600, 25'600, options);
    segment_transform transform(25'600);
    spectral_sums sums(25'600);
    for (std::size_t hit = 0; hit < 5; ++hit) {
      transform.add(std::span(p.force).subspan(hit * 25'600, 25'600),
                    std::span(p.response).subspan(hit * 25'600, 25'600), windows, detrend_kind::none, sums);
    }
    benchmark::DoNotOptimize(estimate(average(sums, windows, 25'600)).h1.data());
  }
}
BENCHMARK(BM_Hits)->Unit(benchmark::kMillisecond);

void BM_Prime(benchmark::State& state) {
  const pair_signal p = make_pair(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(run(p, {}, {}, detrend_kind::none, 25600));
}
BENCHMARK(BM_Prime)->Arg(25'601)->Arg(1'048'573)->Unit(benchmark::kMillisecond);

}  // namespace
