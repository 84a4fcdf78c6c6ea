# Sourced by the quorvid-frf benchmarks: the inputs they generate.
#
#   welch_pair SAMPLES RATE FORCE RESPONSE
#       a noise force and the displacement of a 250 Hz, 2 % damped
#       oscillator, one "time value" line a sample ("%.6f %.9e")
#   roving_sets
#       set1 .. set5 in the current folder, each 5 hits (f1.txt x1.txt ..
#       f5.txt x5.txt): pairs of 32,768-sample files at 25.6 kHz, a 1 ms
#       half-sine hammer pulse on modes at 250 and 900 Hz, noise on both
#   roving_points POINTS
#       a points file (on standard output) whose points use the sets in turn

# y[n] = b1 x[n-1] + a1 y[n-1] + a2 y[n-2]: 1 kg on a 250 Hz, 2 % damped
# spring, impulse-invariant; the force roughly Gaussian (four uniforms).
welch_pair() {
  awk -v samples="$1" -v rate="$2" -v ff="$3" -v rf="$4" 'BEGIN {
    srand(20240611)
    dt = 1 / rate; pi = atan2(0, -1); wn = 2 * pi * 250; zeta = 0.02
    wd = wn * sqrt(1 - zeta * zeta); r = exp(-zeta * wn * dt)
    b1 = dt * r * sin(wd * dt) / wd; a1 = 2 * r * cos(wd * dt); a2 = -r * r
    x1 = 0; y1 = 0; y2 = 0
    for (n = 0; n < samples; n++) {
      x = 50 * sqrt(3) * (rand() + rand() + rand() + rand() - 2)
      y = b1 * x1 + a1 * y1 + a2 * y2
      printf "%.6f %.9e\n", n * dt, x > ff
      printf "%.6f %.9e\n", n * dt, y > rf
      x1 = x; y2 = y1; y1 = y
    }
  }'
}

roving_sets() {
  local set
  for set in 1 2 3 4 5; do
    mkdir -p "set$set"
    awk -v set="$set" -v samples=32768 -v rate=25600 'BEGIN {
      srand(1000 + set)
      dt = 1 / rate; pi = atan2(0, -1)
      # Two modes, impulse-invariant, summed: 250 Hz 2 %, 900 Hz 1 %.
      split("250 900", hz, " "); split("0.02 0.01", zeta, " "); split("1 0.4", mass, " ")
      for (m = 1; m <= 2; m++) {
        wn = 2 * pi * hz[m]; wd = wn * sqrt(1 - zeta[m] ^ 2); r = exp(-zeta[m] * wn * dt)
        b1[m] = dt * r * sin(wd * dt) / (mass[m] * wd); a1[m] = 2 * r * cos(wd * dt); a2[m] = -r * r
      }
      width = int(0.001 * rate)
      for (hit = 1; hit <= 5; hit++) {
        for (m = 1; m <= 2; m++) { y1[m] = 0; y2[m] = 0 }
        x1 = 0; start = 300 + 11 * hit + set
        for (n = 0; n < samples; n++) {
          k = n - start
          x = (k >= 0 && k <= width) ? (300 + 20 * hit) * sin(pi * k / width) : 0
          y = 0
          for (m = 1; m <= 2; m++) {
            ym = b1[m] * x1 + a1[m] * y1[m] + a2[m] * y2[m]
            y2[m] = y1[m]; y1[m] = ym; y += ym
          }
          x1 = x
          printf "%.8f %.6e\n", n * dt, x + 0.02 * (rand() - 0.5) > ("set" set "/f" hit ".txt")
          printf "%.8f %.6e\n", n * dt, y + 1e-7 * (rand() - 0.5) > ("set" set "/x" hit ".txt")
        }
      }
    }'
  done
}

roving_points() {
  local point set hit
  for point in $(seq 1 "$1"); do
    set=$(((point - 1) % 5 + 1))
    printf 'P%03d %d:+Z' "$point" "$point"
    for hit in 1 2 3 4 5; do printf ' set%d/f%d.txt set%d/x%d.txt' "$set" "$hit" "$set" "$hit"; done
    printf '\n'
  done
}
