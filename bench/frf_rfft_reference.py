#!/usr/bin/python3
"""numpy's rfft as the yardstick of quorvid-frf on one whole record: reads a
force and a response ("time value" lines, pandas' C reader), transforms both
with numpy.fft.rfft and prints the largest difference of quorvid-frf's
frf.csv from them, relative to each column's largest magnitude: H1 = X / F
(real and imaginary parts), and gff, gxx, gfx each scaled to numpy's
|F|^2, |X|^2, conj(F) X by the ratio at its largest line (the density's
constant factor, which this check leaves to the other tests).

    frf_rfft_reference.py FORCE RESPONSE FRF.csv
"""
import sys

import numpy as np
import pandas as pd


def read(path):
    return pd.read_csv(path, sep=" ", header=None, engine="c", dtype=np.float64).to_numpy()[:, 1]


def main(force_path, response_path, frf_path):
    f, x = read(force_path), read(response_path)
    F, X = np.fft.rfft(f), np.fft.rfft(x)
    ours = pd.read_csv(frf_path, engine="c", dtype=np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        h1 = X / F
    worst = {}
    for name, theirs in (("h1_re", h1.real), ("h1_im", h1.imag)):
        got = ours[name].to_numpy()
        worst[name] = np.nanmax(np.abs(got - theirs)) / np.nanmax(np.abs(theirs))
    for name, theirs in (("gff", np.abs(F) ** 2), ("gxx", np.abs(X) ** 2), ("gfx", np.conj(F) * X)):
        got = ours[name].to_numpy() if name != "gfx" else ours["gfx_re"].to_numpy() + 1j * ours["gfx_im"].to_numpy()
        # The one-sided density doubles the lines between 0 Hz and Nyquist; compare those.
        inner = slice(1, len(theirs) - 1)
        at = np.argmax(np.abs(theirs[inner])) + 1
        scaled = got * (theirs[at] / got[at]).real
        worst[name] = np.max(np.abs(scaled[inner] - theirs[inner])) / np.max(np.abs(theirs[inner]))
    print(" ".join(f"{k}={v:.3g}" for k, v in worst.items()))
    print(f"{max(worst.values()):.3g}")


if __name__ == "__main__":
    main(*sys.argv[1:4])
