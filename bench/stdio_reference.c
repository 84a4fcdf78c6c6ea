/* The plain baseline of bench/whole_run.sh: the whole quorvid run written as
 * an engineer would write it with C stdio - static arrays, scanf/fscanf for
 * every read, printf/fprintf for every line - so that the program's whole-run
 * time can be stated as a fraction of it. It does the same work as quorvid:
 * the same questions and file names on standard input, the same reads of the
 * inputs (counting read, rewind, read-back), the same arithmetic and the same
 * output files with the same number of lines. It is not a second
 * implementation to trust: glibc writes two-digit exponents, a file that
 * cannot be opened ends it with status 1 and no other error is checked, and
 * there is no key wait (it is run without a terminal).
 *
 *   printf '1\n2\nforce.txt\nresponse.txt\n' | stdio_reference
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

/* MAX_SAMPLES is 2^18; the counting read stops there, and read_history's cap of 18 stages keeps
   n_fft within it. */
#define MAX_SAMPLES 262144 /* records read from an input at most */
/* 2^17 is the half-length h of the stage-18 butterflies, the largest stage nstages can reach; each
   stage fills twiddle entries 0 to h-1. */
#define MAX_TWIDDLE 131072 /* twiddle entries of the largest transform */
#define NAME_SIZE 260

/* One transform entry in single precision: read_history stores amplitudes in re, reorder clears
   im, and ctfourier leaves the spectrum in both. */
typedef struct {
  float re, im;
} complex_entry;

/* The one working array of a pass: the amplitudes read, then reordered, transformed and normalised
   in place; main clears it before each pass. */
static complex_entry samples[MAX_SAMPLES];
static complex_entry twiddle[MAX_TWIDDLE];
/* Scratch copy of the real parts that reorder reads from while it rewrites samples, so each
   stage's split sees the previous stage's order. */
static float reorder_copy[MAX_SAMPLES];

/* Pass state shared by the steps: read_history sets n_read, n_fft, nstages, dt, df and the
   statistics that remove_mean, hanning, reorder and ctfourier read; cross_s sets limit for
   cross_g, which sets limit2 for h_functions, so main's call order is required. */
static double pi, tpi;
static int mean_removal, window;
static int pass;
static long n_read, n_fft, nstages;
static double t_first, t_last, span, dt, sr, df;
static double ave, sd, rms, kurtosis;
static long limit, limit2;

static FILE *input_file, *fft_file, *half_file, *full_file;
static char input_name[NAME_SIZE];

/* Used by the cross stages; it returns NULL after printing the name, so callers can test all their
   files together. */
static FILE *open_or_report(const char *name, const char *mode) {
  FILE *f = fopen(name, mode);
  if (f == NULL) printf(" Failed to open file: %s \n", name);
  return f;
}

/* Taking the pointer's address lets it reset the global to NULL, so a second close on the same
   slot does nothing. */
static void close_file(FILE **f) {
  if (*f != NULL) fclose(*f);
  *f = NULL;
}

/* Asks for this pass's input and opens it with the pass's spectrum files.
 * Returns 0 when one of them could not be opened. */
static int open_pass_files(void) {
  const char *names[3];
  if (pass == 1) {
    printf("\n\n Please enter the first input filename. (Force) \n");
    names[0] = "fft_1.out", names[1] = "fft_half_1.out", names[2] = "fft_full_1.out";
  } else {
    printf("\n\n Please enter the second input filename. (Response) \n");
    names[0] = "fft_2.out", names[1] = "fft_half_2.out", names[2] = "fft_full_2.out";
  }
  /* %259s keeps the name within NAME_SIZE with room for the terminator; when nothing is read the
     name is set empty. */
  if (scanf("%259s", input_name) != 1) input_name[0] = '\0';

  /* All four files are opened and reported before the result is tested, so every failure is
     printed, not just the first. */
  input_file = fopen(input_name, "rb");
  fft_file = fopen(names[0], "w");
  half_file = fopen(names[1], "w");
  full_file = fopen(names[2], "w");
  if (input_file) printf(" File: %s opened. \n", input_name);
  else printf(" Failed to open file: %s \n", input_name);
  if (fft_file) printf(" File: %s opened. \n", names[0]);
  else printf(" Failed to open file: %s \n", names[0]);
  if (half_file) printf(" File: %s opened. \n", names[1]);
  else printf(" Failed to open file: %s \n", names[1]);
  if (full_file) printf(" File: %s opened. \n", names[2]);
  else printf(" Failed to open file: %s \n", names[2]);
  return input_file && fft_file && half_file && full_file;
}

static void read_history(void) {
  double time;
  long count, k;
  double s1 = 0, s2 = 0, s4 = 0;

  printf("\n\n reading time history ");

  /* Counting read. */
  if (fscanf(input_file, " %lf %f ", &t_first, &samples[0].re) <= 0) printf("\n fscanf error ");
  /* The first record also sets t_first; later times are discarded, since this loop only counts
     records, up to MAX_SAMPLES. */
  count = 1;
  while (fscanf(input_file, " %lf %f ", &time, &samples[count].re) > 0) {
    if (++count == MAX_SAMPLES) break;
  }
  n_read = count;

  /* The largest power of two that does not exceed the count. */
  nstages = 0;
  while (nstages < 18 && (1L << (nstages + 1)) <= n_read) nstages++;
  /* For 1000 records nstages climbs while 2^(nstages+1) ≤ 1000 and stops at 9, so n_fft = 512 and
     the last 488 records go unused; the limit of 18 stages caps n_fft at MAX_SAMPLES. */
  n_fft = 1L << nstages;

  /* Read-back of the records the transform uses. */
  rewind(input_file);
  /* Reading again up to n_fft leaves t_last as the time of the last record used, so span covers
     only the transformed records; n_read becomes n_fft unless the read-back ends sooner. */
  count = 0;
  while (fscanf(input_file, " %lf %f ", &t_last, &samples[count].re) > 0) {
    if (++count == n_fft) break;
  }
  n_read = count;

  printf("\n\n  %ld samples will be used for FFT\n", n_fft);
  if (n_read < 2) {
    printf("\n  dt error ");
  } else {
    /* For 512 records at 1 ms, span is 0.511 s, dt = span / 511 = 0.001 s and df = 1 / span ≈
       1.957 Hz. */
    span = t_last - t_first;
    dt = span / (n_read - 1);
    sr = 1 / dt;
    df = 1 / span;
    for (k = 0; k < n_read; k++) {
      double x = samples[k].re, x2 = x * x;
      s1 += x;
      s2 += x2;
      s4 += x2 * x2;
    }
    /* All statistics come from the single pass of sums s1, s2 and s4: sd from rms² − ave², and
       kurtosis as s4 over n_read·sd⁴. */
    ave = s1 / n_read;
    rms = sqrt(s2 / n_read);
    sd = sqrt(rms * rms - ave * ave);
    kurtosis = s4 / (n_read * pow(sd, 4.0));
    printf("\n samples= %ld ", n_read);
    printf("\n dt = %10.5g sec  sr= %12.6e samples/sec", dt, sr);
    printf("\n\n time span= %12.6g sec to %12.6g sec", t_first, t_last);
    printf("\n\n  ave= %9.4g G    std dev = %9.4g G   rms= %9.4g G", ave, sd, rms);
    printf("\n kurtosis= %9.4g", kurtosis);
    printf("\n");
    printf("\n delta f= %14.4g ", df);
  }
  /* Only the input is closed here; main closes the three spectrum files after ctfourier. */
  close_file(&input_file);
}

static void remove_mean(void) {
  long k;
  printf("\n mean removal");
  /* Subtracts the mean of the records used, computed in read_history; the float store rounds each
     result. */
  for (k = 0; k < n_fft; k++) samples[k].re = (float)(samples[k].re - ave);
}

static void hanning(void) {
  /* sqrt(8/3) restores the power the Hann window removes; sin² of π·k / n_read is the Hann shape,
     zero at k = 0. */
  double scale = sqrt(8.0 / 3.0);
  long k;
  printf("\n Hanning window ");
  for (k = 0; k < n_fft; k++) {
    double s = sin(pi * k / n_read);
    samples[k].re = (float)(scale * (s * s) * samples[k].re);
  }
}

/* Bit-reversed order by successive even/odd splits of every block. */
static void reorder(void) {
  long md2 = n_fft / 2, stage, base, j;
  printf("\n nm1= %ld  md2=%ld  ns=%ld ", nstages, md2, n_read);
  /* Each stage splits every block of 2·md2 entries into its even then odd entries and halves md2;
     for n_fft = 8 the order goes 0..7 → 0,2,4,6,1,3,5,7 → 0,4,2,6,1,5,3,7, the bit-reversed order
     the butterflies need. */
  for (stage = 1; stage <= nstages; stage++) {
    for (j = 0; j < n_fft; j++) reorder_copy[j] = samples[j].re;
    for (base = 0; base < n_fft; base += 2 * md2) {
      for (j = base; j < base + md2; j++) {
        long e = base + 2 * (j - base);
        samples[j].re = reorder_copy[e];
        /* Clearing the imaginary parts gives the transform a real input. */
        samples[j].im = 0;
        samples[j + md2].re = reorder_copy[e + 1];
        samples[j + md2].im = 0;
      }
    }
    md2 /= 2;
  }
}

/* Radix-2 transform in place, normalised by n_fft, and the three spectrum
 * files. Entries are single precision; each expression is evaluated in double. */
static void ctfourier(void) {
  long k, stage, base, t, p;
  printf("\n m= %ld  nstages= %ld \n\n", n_fft, nstages);
  /* Fewer than two entries means no stage runs and the three files stay empty. */
  if (n_fft < 2) return;

  /* The first stage's twiddle is 1, so adjacent pairs are added and subtracted directly. */
  for (k = 0; k < n_fft; k += 2) {
    complex_entry a = samples[k], b = samples[k + 1];
    samples[k].re = a.re + b.re;
    samples[k].im = a.im + b.im;
    samples[k + 1].re = a.re - b.re;
    samples[k + 1].im = a.im - b.im;
  }

  for (stage = 2; stage <= nstages; stage++) {
    long l = 1L << stage, h = l / 2;
    printf("\n i=%ld / %ld ", stage, nstages);
    /* Twiddles exp(−iθ) with θ = 2πt / l are recomputed for each stage's half-length h; for l = 4
       they are 1 and −i. */
    for (t = 0; t < h; t++) {
      double theta = t * tpi / l;
      twiddle[t].re = (float)cos(theta);
      twiddle[t].im = (float)-sin(theta);
    }
    for (base = 0; base < n_fft; base += l) {
      for (t = 0; t < h; t++) {
        complex_entry a = samples[base + t], b = samples[base + t + h], w = twiddle[t];
        /* Each product is formed in double and rounded to float once. */
        float tr = (float)((double)b.re * w.re - (double)b.im * w.im);
        float ti = (float)((double)b.re * w.im + (double)b.im * w.re);
        samples[base + t].re = a.re + tr;
        samples[base + t].im = a.im + ti;
        samples[base + t + h].re = a.re - tr;
        samples[base + t + h].im = a.im - ti;
      }
    }
  }

  for (p = 0; p < n_fft; p++) {
    double f = p * df, m;
    /* Dividing by n_fft gives amplitudes; the 0 Hz line is then zeroed. */
    samples[p].re = samples[p].re / (float)n_fft;
    samples[p].im = samples[p].im / (float)n_fft;
    if (p == 0) samples[0].re = samples[0].im = 0;
    /* fft_file keeps all n_fft complex lines for cross_s; half_file gets the magnitude of every
       line; full_file gets only the lower half, doubled except at 0 Hz. */
    fprintf(fft_file, "%15.6e %15.6e %15.6e \n", f, samples[p].re, samples[p].im);
    m = sqrt((double)samples[p].re * samples[p].re + (double)samples[p].im * samples[p].im);
    fprintf(half_file, "%15.6e %15.6e \n", f, m);
    if (p < n_fft / 2) fprintf(full_file, "%15.6e %15.6e \n", f, p == 0 ? m : 2 * m);
  }
}

/* The two-sided spectra S_ab, S_ba, S_aa, S_bb from fft_1.out and fft_2.out. */
static int cross_s(void) {
  FILE *a_file, *b_file, *sab, *sba, *saa, *sbb;
  double freq, freq2, a_re, a_im, b_re, b_im;

  printf("\n\n cross_s \n");
  limit = 0;
  a_file = open_or_report("fft_1.out", "rb");
  b_file = open_or_report("fft_2.out", "rb");
  sab = open_or_report("complex_spectrum_sab.out", "w");
  sba = open_or_report("complex_spectrum_sba.out", "w");
  saa = open_or_report("complex_spectrum_saa.out", "w");
  sbb = open_or_report("complex_spectrum_sbb.out", "w");
  if (!a_file || !b_file || !sab || !sba || !saa || !sbb) return 0;

  /* Reads the two transforms a line at a time, stopping at the shorter file's end or at a
     frequency mismatch. */
  for (;;) {
    if (fscanf(a_file, "%lf %lf %lf", &freq, &a_re, &a_im) <= 0) break;
    if (fscanf(b_file, "%lf %lf %lf", &freq2, &b_re, &b_im) <= 0) break;
    /* Frequencies may differ by 1 % relative; lines at or below 0.01 Hz skip the test, which would
       divide by zero at 0 Hz. */
    if (freq > 0.01 && fabs(freq - freq2) / freq > 0.01) {
      printf("\n\n Frequency synch error. \n\n");
      break;
    }
    /* S_ab is conj(A)·B and S_ba is conj(B)·A, with equal real parts and opposite imaginary parts;
       S_aa and S_bb are powers with a zero imaginary part. */
    fprintf(sab, "%12.4g %12.4g %12.4g \n", freq, a_re * b_re + a_im * b_im, a_re * b_im - a_im * b_re);
    fprintf(sba, "%12.4g %12.4g %12.4g \n", freq, a_re * b_re + a_im * b_im, a_im * b_re - a_re * b_im);
    fprintf(saa, "%12.4g %12.4g %12.4g \n", freq, a_re * a_re + a_im * a_im, 0.0);
    fprintf(sbb, "%12.4g %12.4g %12.4g \n", freq, b_re * b_re + b_im * b_im, 0.0);
    /* limit counts the lines written, n_fft when both files match, and sets how many lines cross_g
       keeps. */
    limit++;
  }
  fclose(a_file), fclose(b_file), fclose(sab), fclose(sba), fclose(saa), fclose(sbb);
  printf("\n limit = %ld ", limit);
  return 1;
}

/* The one-sided spectra: the lower half of each two-sided file, doubled. */
static int cross_g(void) {
  static const char *sources[4] = {"complex_spectrum_sab.out", "complex_spectrum_sba.out",
                                   "complex_spectrum_saa.out", "complex_spectrum_sbb.out"};
  static const char *outputs[4] = {"complex_spectrum_gab.out", "complex_spectrum_gba.out",
                                   "complex_spectrum_gaa.out", "complex_spectrum_gbb.out"};
  FILE *source[4], *output;
  double freq, re, im;
  long n;
  int s;

  printf("\n cross_g \n");
  /* Half of limit, truncated, keeps the lines below half the sample rate: 512 lines give 256. */
  limit2 = (long)(limit * 0.5);
  printf("\n limit2 = %ld ", limit2);
  /* All four sources are opened before any output, so a missing source stops the stage before an
     output file is created. */
  for (s = 0; s < 4; s++) {
    source[s] = open_or_report(sources[s], "rb");
    if (!source[s]) return 0;
  }
  for (s = 0; s < 4; s++) {
    output = open_or_report(outputs[s], "w");
    if (!output) return 0;
    /* Both parts of every line are doubled, the 0 Hz line included. */
    for (n = 0; n < limit2; n++) {
      if (fscanf(source[s], "%lf %lf %lf", &freq, &re, &im) <= 0) break;
      fprintf(output, "%12.5g %12.4g %12.4g \n", freq, 2 * re, 2 * im);
    }
    fclose(source[s]);
    fclose(output);
  }
  return 1;
}

/* H1 = G_ab / G_aa, H2 = G_bb / G_ba, their magnitude and phase, and the
 * coherence, the real part of H1 / H2. */
static int h_functions(void) {
  FILE *gab, *gba, *gaa, *gbb, *h1_file, *h2_file, *coh_file, *h1_mp, *h2_mp;
  double freq, gab_re, gab_im, gba_re, gba_im, gaa_re, gaa_im, gbb_re, gbb_im;
  long i;

  printf("\n h_functions ");
  printf("\n limit2 = %ld ", limit2);
  gab = open_or_report("complex_spectrum_gab.out", "rb");
  gba = open_or_report("complex_spectrum_gba.out", "rb");
  gaa = open_or_report("complex_spectrum_gaa.out", "rb");
  gbb = open_or_report("complex_spectrum_gbb.out", "rb");
  h1_file = open_or_report("H1.out", "w");
  h2_file = open_or_report("H2.out", "w");
  coh_file = open_or_report("coherence.out", "w");
  h1_mp = open_or_report("H1_mp.out", "w");
  h2_mp = open_or_report("H2_mp.out", "w");
  if (!gab || !gba || !gaa || !gbb || !h1_file || !h2_file || !coh_file || !h1_mp || !h2_mp) return 0;

  for (i = 0; i < limit2; i++) {
    double d1, d2, d3, h1_re, h1_im, h2_re, h2_im, c_re = 0, c_im;
    /* The four files are read in step; freq ends as the G_bb line's frequency, which is the one
       written. */
    if (fscanf(gab, "%lf %lf %lf", &freq, &gab_re, &gab_im) <= 0) break;
    if (fscanf(gba, "%lf %lf %lf", &freq, &gba_re, &gba_im) <= 0) break;
    if (fscanf(gaa, "%lf %lf %lf", &freq, &gaa_re, &gaa_im) <= 0) break;
    if (fscanf(gbb, "%lf %lf %lf", &freq, &gbb_re, &gbb_im) <= 0) break;

    /* Each quotient multiplies by the divisor's conjugate and divides by its squared magnitude. */
    d1 = gaa_re * gaa_re + gaa_im * gaa_im;
    h1_re = (gab_re * gaa_re + gab_im * gaa_im) / d1;
    h1_im = (gab_im * gaa_re - gab_re * gaa_im) / d1;
    d2 = gba_re * gba_re + gba_im * gba_im;
    h2_re = (gbb_re * gba_re + gbb_im * gba_im) / d2;
    h2_im = (gbb_im * gba_re - gbb_re * gba_im) / d2;
    /* At 0 Hz the spectra were zeroed, so d1 and d2 are zero there and the H values are
       overwritten with zero. */
    if (i == 0) h1_re = h1_im = h2_re = h2_im = 0;

    fprintf(h1_file, "%12.5g %12.4g %12.4g \n", freq, h1_re, h1_im);
    fprintf(h2_file, "%12.5g %12.4g %12.4g \n", freq, h2_re, h2_im);
    /* Magnitude, and phase from atan2 converted to degrees. */
    fprintf(h1_mp, "%12.5g %12.4g %12.4g \n", freq, sqrt(h1_re * h1_re + h1_im * h1_im),
            atan2(h1_im, h1_re) * (180 / pi));
    fprintf(h2_mp, "%12.5g %12.4g %12.4g \n", freq, sqrt(h2_re * h2_re + h2_im * h2_im),
            atan2(h2_im, h2_re) * (180 / pi));

    /* The 0 Hz line keeps c_re at 0, since H2 is zero there; elsewhere H1 / H2 is taken, and an
       imaginary part above 1e-4 only prints a message. */
    if (i != 0) {
      d3 = h2_re * h2_re + h2_im * h2_im;
      c_re = (h1_re * h2_re + h1_im * h2_im) / d3;
      c_im = (h1_im * h2_re - h1_re * h2_im) / d3;
      if (fabs(c_im) > 0.0001) printf("\n Coherence error \n");
    }
    fprintf(coh_file, "%12.5g %12.4g \n", freq, c_re);
  }
  fclose(gab), fclose(gba), fclose(gaa), fclose(gbb);
  fclose(h1_file), fclose(h2_file), fclose(coh_file), fclose(h1_mp), fclose(h2_mp);
  return 1;
}

int main(void) {
  /* atan2(0, −1) gives π. */
  pi = atan2(0, -1);
  tpi = pi + pi;

  printf("\n  quorvid - version 1.2, June 5, 2003 ");
  printf("\n  stdio reference of the benchmark ");
  printf("\n  not for use \n");
  printf("\n This program calculates the cross spectrum of two time history files. \n");
  printf("\n The input files must have the same sample rate and record length. \n");
  printf("\n Each input file must be time(sec) and amplitude(units) ");
  printf("\n The format is free, but no header lines allowed.\n");
  printf("\n");
  printf("\n Mean removal? 1=yes 2=no \n");
  /* A failed read sets 0, which matches neither option, so the step is skipped. */
  if (scanf("%d", &mean_removal) != 1) mean_removal = 0;
  printf("\n");
  printf("\n Window? 1=rectangular 2=Hanning \n");
  if (scanf("%d", &window) != 1) window = 0;

  for (pass = 1; pass <= 2; pass++) {
    /* Clearing samples keeps any entry of the first pass from lasting into the second. */
    memset(samples, 0, sizeof samples);
    memset(twiddle, 0, sizeof twiddle);
    if (!open_pass_files()) return 1;
    read_history();
    if (mean_removal == 1) remove_mean();
    if (window == 2) hanning();
    /* reorder always runs before ctfourier, whose butterflies expect bit-reversed order. */
    reorder();
    memset(twiddle, 0, sizeof twiddle);
    printf("\n call function ctfourier ");
    ctfourier();
    close_file(&fft_file);
    close_file(&half_file);
    close_file(&full_file);
  }

  /* The cross stages read the files both passes wrote, so they run after the loop; any failure
     ends with status 1. */
  if (!cross_s() || !cross_g() || !h_functions()) return 1;

  printf("\n\n The format for the following output files is: ");
  printf("\n  freq (Hz)  real amp(units)  imaginary amp(units)\n");
  printf("\n\n Two-sided complex output data written to: \n");
  printf("\n complex_spectrum_sab.out ");
  printf("\n complex_spectrum_sba.out ");
  printf("\n complex_spectrum_saa.out ");
  printf("\n complex_spectrum_sbb.out ");
  printf("\n\n One-sided complex output data written to: \n");
  printf("\n complex_spectrum_gab.out ");
  printf("\n complex_spectrum_gba.out ");
  printf("\n complex_spectrum_gaa.out ");
  printf("\n complex_spectrum_gbb.out \n");
  printf("\n H1.out ");
  printf("\n H2.out ");
  printf("\n\n The format for the following output files is: ");
  printf("\n  freq (Hz)  magnitude   phase(deg)\n");
  printf("\n H1_mp.out ");
  printf("\n H2_mp.out ");
  printf("\n\n Additional file: \n");
  printf("\n coherence.out \n");
  printf("\n\n Please call the output files into your own plotting program.");
  printf("\n Press any key to exit.");
  return 0;
}
