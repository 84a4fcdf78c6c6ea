// Writes a roving-hammer test of a free-free steel beam (1 m, 40 x 10 mm) as
// UFF58 FRFs, the input of quorvid-modes' bundled example and of its
// benchmark: accelerances in m/s^2 per N at POINTS points evenly along the
// beam (nodes 1 to POINTS, +Z), the accelerometer at node 1, the hammer
// roving; LINES lines from 0 Hz by DF Hz; each point's FRF the H1 of 5 hits
// with response noise of 2 % of its rms. The beam's rigid-body modes lie
// below any band above 0 Hz and its 8th and higher bending modes far above.
//
//   make_modes_example FILE [POINTS LINES DF]     (defaults 11 4097 0.25)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "frf/uff58.h"
#include "modes_model.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: make_modes_example FILE [POINTS LINES DF]\n");
    return 64;
  }
  const int points = argc > 2 ? std::atoi(argv[2]) : 11;
  const std::size_t lines = argc > 3 ? static_cast<std::size_t>(std::atol(argv[3])) : 4097;
  const double df = argc > 4 ? std::atof(argv[4]) : 0.25;
  if (points < 2 || lines < 16 || !(df > 0)) {
    std::fprintf(stderr, "make_modes_example: POINTS >= 2, LINES >= 16, DF > 0\n");
    return 64;
  }
  // Steel: E I = 2.1e11 * 0.04 * 0.01^3 / 12, mass per length 7850 * 0.04 * 0.01.
  const modes_test::system beam = modes_test::free_free_beam(1.0, 3.14, 700.0, points, 8, 0.01);
  const std::vector<double> f = modes_test::lines(0, df, lines);
  std::mt19937_64 rng(58);
  std::string text;
  for (int i = 0; i < points; ++i) {
    std::vector<std::complex<double>> h =
        modes_test::frf(beam, static_cast<std::size_t>(i), 0, f, modes_test::form::accelerance);
    double power = 0;
    for (std::size_t k = 1; k < h.size(); ++k) power += std::norm(h[k]);
    h = modes_test::noisy_h1(h, 5, 0.02 * std::sqrt(power / static_cast<double>(h.size() - 1)), rng);
    std::string name = "P";
    name += std::to_string(i + 1);
    const qv::frf::uff_point point{.name = name, .response = {i + 1, 3},
                                   .reference = {1, 3}, .response_unit = "m/s^2", .force_unit = "N",
                                   .df_hz = df, .date_time = "13-DEC-26 00:00:00",
                                   .description = "free-free steel beam, 5 hits, 2 % response noise"};
    (void)qv::frf::append_uff58_frf(text, point, qv::frf::frf_estimator::h1, h, i + 1);
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_modes_example: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
