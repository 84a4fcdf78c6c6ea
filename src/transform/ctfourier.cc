// The transform and the spectrum files; see ctfourier.h.
#include "transform/ctfourier.h"

#include <cmath>


namespace qv {
namespace {

// Stage 1: two-point butterflies, no multiplication.
void first_stage(complex_entry* x, uint32_t n) {
  // Each pair (k, k+1) is one block of length 2, and its twiddle is 1, so a sum and a difference
  // are enough. This assumes n is even: for n = 8 the pairs are (0,1), (2,3), (4,5) and (6,7).
  for (uint32_t k = 0; k < n; k += 2) {
    const complex_entry a = x[k], b = x[k + 1];
    x[k] = {float(double(a.re) + b.re), float(double(a.im) + b.im)};
    x[k + 1] = {float(double(a.re) - b.re), float(double(a.im) - b.im)};
  }
}

// The twiddle table of a stage with blocks of length l: (cos, -sin) of t*tpi/l.
void build_twiddles(complex_entry* w, uint32_t half, uint32_t l, double tpi) {
  for (uint32_t t = 0; t < half; ++t) {
    // For example, l = 4 and half = 2: t = 0 gives theta 0 and w[0] = (1, 0), while t = 1 gives
    // theta pi/2 and w[1] is about (0, -1).
    const double theta = t * tpi / l;
    w[t] = {float(std::cos(theta)), float(-std::sin(theta))};
  }
}

// Each block of length l = 2*half joins its two halves. Entry t of the top half becomes a + w[t]*v
// and entry t of the bottom half becomes a - w[t]*v, so the stage needs a table of half twiddles.
void butterfly_stage(complex_entry* x, const complex_entry* w, uint32_t n, uint32_t half) {
  const uint32_t l = 2 * half;
  for (uint32_t b = 0; b < n; b += l) {
    for (uint32_t t = 0; t < half; ++t) {
      const complex_entry a = x[b + t], v = x[b + t + half], wt = w[t];
      // This is the complex product v*w[t], with real part v.re*w.re - v.im*w.im and imaginary
      // part v.re*w.im + v.im*w.re.
      const float tre = float(double(v.re) * wt.re - double(v.im) * wt.im);
      const float tim = float(double(v.re) * wt.im + double(v.im) * wt.re);
      x[b + t] = {float(double(a.re) + tre), float(double(a.im) + tim)};
      x[b + t + half] = {float(double(a.re) - tre), float(double(a.im) - tim)};
    }
  }
}

}  // namespace

void transform_in_place(workspace& ws, console& con) {
  const uint32_t n = ws.n_fft;
  say(con, "\n m= %ld  nstages= %ld \n\n", n, ws.nstages);
  // With zero or one sample there is nothing to combine, and first_stage would otherwise read past
  // a single sample.
  if (n < 2) return;
  first_stage(ws.signal, n);
  // first_stage has already done stage 1. Stage s uses half = 2^(s-1): for n = 8 and nstages = 3,
  // stage 2 has half 2 and stage 3 has half 4.
  for (uint32_t stage = 2; stage <= ws.nstages; ++stage) {
    say(con, "\n i=%ld / %ld ", stage, ws.nstages);
    const uint32_t half = uint32_t(1) << (stage - 1);
    // Each stage overwrites scratch with its own table. The largest half, 2^17, fills kScratchSize
    // exactly.
    build_twiddles(ws.scratch, half, 2 * half, ws.tpi);
    butterfly_stage(ws.signal, ws.scratch, n, half);
  }
}

void write_spectrum_files(workspace& ws) {
  static constexpr line_format kMagnitudeLine = "%15.6e %15.6e \n";
  const uint32_t n = ws.n_fft;
  const float divisor = float(n);
  out_stream& complex_file = ws.slot(2).out;
  out_stream& two_sided = ws.slot(3).out;
  out_stream& one_sided = ws.slot(4).out;
  for (uint32_t p = 0; p < n; ++p) {
    complex_entry& x = ws.signal[p];
    x.re = float(x.re / double(divisor));
    x.im = float(x.im / double(divisor));
    const double f = p * ws.df;
    if (p == 0) x = {0.0f, 0.0f};  // the zero-frequency line is forced to 0
    const double re = x.re, im = x.im;
    complex_file.print("%15.6e %15.6e %15.6e \n", f, re, im);
    const double m = std::sqrt(re * re + im * im);
    two_sided.print_line(kMagnitudeLine, f, m);
    if (p < n / 2) one_sided.print_line(kMagnitudeLine, f, p == 0 ? m : 2 * m);
  }
}

// The order matters because write_spectrum_files divides the transformed signal in place, so
// `signal` ends up holding the normalised spectrum.
void ctfourier(workspace& ws, console& con) {
  transform_in_place(ws, con);
  write_spectrum_files(ws);
}

}  // namespace qv
