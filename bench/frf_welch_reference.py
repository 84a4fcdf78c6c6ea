#!/usr/bin/python3
"""What a Python user runs for quorvid-frf's Welch average: the two text files
read with pandas' C reader (or numpy's loadtxt), scipy.signal's csd and welch
with the same segments, window and detrending, H1, H2, Hv and the coherence,
written as a CSV file.

    frf_welch_reference.py pandas|numpy FORCE RESPONSE NPERSEG OUT.csv
    frf_welch_reference.py --compare FRF.csv OUT.csv

The rate comes from the time column as quorvid-frf takes it:
(t_last - t_first) / (n - 1). --compare prints the largest difference between
the two files' columns, relative to each column's largest magnitude.
"""
import sys

import numpy as np


def read(reader, path):
    if reader == "pandas":
        import pandas as pd
        return pd.read_csv(path, sep=" ", header=None, engine="c", dtype=np.float64).to_numpy()
    return np.loadtxt(path, dtype=np.float64)


def welch_frf(reader, force_path, response_path, nperseg, out_path):
    from scipy import signal
    force = read(reader, force_path)
    response = read(reader, response_path)
    t = force[:, 0]
    fs = (len(t) - 1) / (t[-1] - t[0])
    f, x = force[:, 1], response[:, 1]
    common = dict(fs=fs, window="hann", nperseg=nperseg, noverlap=nperseg // 2, detrend="constant",
                  scaling="density")
    freq, gfx = signal.csd(f, x, **common)
    _, gff = signal.welch(f, **common)
    _, gxx = signal.welch(x, **common)
    with np.errstate(divide="ignore", invalid="ignore"):
        h1 = gfx / gff
        h2 = gxx / np.conj(gfx)
        # (gxx - gff + s) / (2 conj(gfx)), s = sqrt((gff - gxx)^2 + 4 |gfx|^2), in the form
        # that does not cancel: 2 gfx / (s + gff - gxx) where gxx < gff.
        d = gxx - gff
        s = np.sqrt(d ** 2 + 4 * np.abs(gfx) ** 2)
        hv = np.where(d >= 0, (d + s) / (2 * np.conj(gfx)), 2 * gfx / (s - d))
        coherence = np.abs(gfx) ** 2 / (gff * gxx)
    table = np.column_stack([freq, h1.real, h1.imag, h2.real, h2.imag, hv.real, hv.imag, coherence, gff, gxx,
                             gfx.real, gfx.imag])
    np.savetxt(out_path, table, delimiter=",", fmt="%.17g",
               header="frequency_hz,h1_re,h1_im,h2_re,h2_im,hv_re,hv_im,coherence,gff,gxx,gfx_re,gfx_im",
               comments="")


def compare(ours_path, theirs_path):
    ours = np.loadtxt(ours_path, delimiter=",", skiprows=1)
    theirs = np.loadtxt(theirs_path, delimiter=",", skiprows=1)
    if ours.shape != theirs.shape:
        print(f"shapes differ: {ours.shape} and {theirs.shape}")
        return 1
    scale = np.maximum(np.nanmax(np.abs(theirs), axis=0), np.finfo(float).tiny)
    worst = np.nanmax(np.abs(ours - theirs) / scale)
    print(f"{worst:.3g}")
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "--compare":
        sys.exit(compare(sys.argv[2], sys.argv[3]))
    welch_frf(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
