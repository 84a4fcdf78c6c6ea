// Writes quorvid-frf's bundled impact test in the folder given (default: the
// current one), a structure with two modes (40 Hz, 2 % and 160 Hz, 1.5 %
// damping) hit by a hammer, sampled at 2000 Hz, force in N and displacement in
// mm, with measurement noise on both channels:
//
//   hit_1_force.txt, hit_1_response.txt ... hit_5_*.txt
//       five hits, each a pair of files of 0.5 s (1000 lines "time value");
//   recording.csv
//       one logger file of 4 s with five hits in it, the third a double hit
//       (the hammer bounced: a second pulse of 40 % 6 ms after the first);
//       a header line, then "time_s,force_N,displacement_mm".
//
//   make_frf_example examples/frf
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 2000;  // Hz: times of 4 decimals are exact
constexpr double kPulseS = 0.0025;  // width of a hammer pulse: first zero of its spectrum at 600 Hz

// One mode, impulse-invariant: the response in mm to the force in N of a
// modal mass on a spring, y[n] = b1 x[n-1] + a1 y[n-1] + a2 y[n-2].
struct mode {
  double b1, a1, a2;
  mode(double hz, double damping, double mass_kg) {
    const double dt = 1 / kRate, wn = 2 * std::numbers::pi * hz;
    const double wd = wn * std::sqrt(1 - damping * damping), r = std::exp(-damping * wn * dt);
    b1 = 1000 * dt * r * std::sin(wd * dt) / (mass_kg * wd);
    a1 = 2 * r * std::cos(wd * dt);
    a2 = -r * r;
  }
  std::vector<double> respond(const std::vector<double>& x) const {
    std::vector<double> y(x.size());
    for (std::size_t n = 1; n < x.size(); ++n) y[n] = b1 * x[n - 1] + a1 * y[n - 1] + (n >= 2 ? a2 * y[n - 2] : 0);
    return y;
  }
};

// Gaussian noise from a fixed 64-bit linear congruential sequence (Box-Muller).
class noise {
 public:
  double next() {
    const double u1 = uniform(), u2 = uniform();
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
  }

 private:
  std::uint64_t state_ = 20240611;
  double uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state_ >> 11) + 0.5) * 0x1p-53;
  }
};

// A half-sine pulse of `peak` N starting at time `at`, added to force.
void add_pulse(std::vector<double>& force, double at, double peak) {
  for (std::size_t n = 0; n < force.size(); ++n) {
    const double t = static_cast<double>(n) / kRate - at;
    if (t > 0 && t < kPulseS) force[n] += peak * std::sin(std::numbers::pi * t / kPulseS);
  }
}

// The displacement of the structure's driving point: both modes.
std::vector<double> structure(const std::vector<double>& force) {
  const std::vector<double> low = mode(40, 0.02, 1.0).respond(force);
  const std::vector<double> high = mode(160, 0.015, 0.6).respond(force);
  std::vector<double> y(force.size());
  for (std::size_t n = 0; n < y.size(); ++n) y[n] = low[n] + high[n];
  return y;
}

// Measurement noise: 0.05 N on the force, 1 um on the displacement.
void measure(std::vector<double>& force, std::vector<double>& response, noise& rng) {
  for (double& f : force) f += 0.05 * rng.next();
  for (double& y : response) y += 0.001 * rng.next();
}

bool write(const std::string& path, const std::string& head, const std::vector<const std::vector<double>*>& columns,
           const char* format) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    std::perror(path.c_str());
    return false;
  }
  std::fputs(head.c_str(), file);
  for (std::size_t n = 0; n < columns[0]->size(); ++n) {
    std::fprintf(file, "%.4f", static_cast<double>(n) / kRate);
    for (const std::vector<double>* c : columns) std::fprintf(file, format, (*c)[n]);
    std::fputc('\n', file);
  }
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? std::string(argv[1]) + "/" : "";
  noise rng;
  bool ok = true;

  const double peaks[] = {212, 187, 241, 226, 198};  // N
  for (int hit = 1; hit <= 5; ++hit) {
    std::vector<double> force(1000);
    add_pulse(force, 0.01 + 0.0004 * hit, peaks[hit - 1]);
    std::vector<double> response = structure(force);
    measure(force, response, rng);
    const std::string name = dir + "hit_" + std::to_string(hit);
    ok = write(name + "_force.txt", "", {&force}, " %.4g") && ok;
    ok = write(name + "_response.txt", "", {&response}, " %.4g") && ok;
  }

  std::vector<double> force(static_cast<std::size_t>(4 * kRate));
  const double starts[] = {0.25, 0.98, 1.74, 2.49, 3.22};  // s
  for (int hit = 0; hit < 5; ++hit) {
    add_pulse(force, starts[hit], peaks[hit]);
    if (hit == 2) add_pulse(force, starts[hit] + 0.006, 0.4 * peaks[hit]);
  }
  std::vector<double> response = structure(force);
  measure(force, response, rng);
  ok = write(dir + "recording.csv", "time_s,force_N,displacement_mm\n", {&force, &response}, ",%.4g") && ok;
  return ok ? 0 : 1;
}
