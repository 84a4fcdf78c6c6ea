#!/usr/bin/python3
"""The method of quorvid-modes as a Python user would write it with numpy and
scipy, for bench/modes_bench.sh: read the UFF58 FRFs (fixed columns), the
least-squares complex-frequency poles over all FRFs for orders 1..N (each FRF
at unit rms, numerators eliminated from the normal equations), the
stabilisation rules (frequency 1 %, damping 5 %, MAC 0.98, 0 < zeta < 20 %,
clusters over max(4, N/5) orders), then the residues with lower and upper
residual terms by least squares. Prints the modes' frequencies and damping
ratios.

    modes_reference.py FILE FMIN MAX_ORDER
"""
import sys

import numpy as np
import scipy.linalg


def read_uff58(path):
    lines = open(path).read().split("\n")
    frfs, i = [], 0
    while i < len(lines) - 1:
        assert lines[i].strip() == "-1"
        kind = lines[i + 1].strip()
        if kind != "58":
            i += 2
            while lines[i].strip() != "-1":
                i += 1
            i += 1
            continue
        r7 = lines[i + 8]
        n, f0, df = int(r7[10:20]), float(r7[30:43]), float(r7[43:56])
        data = " ".join(lines[i + 13:i + 13 + (2 * n + 3) // 4]).split()
        v = np.array(data, dtype=float)
        frfs.append(v[0::2] + 1j * v[1::2])
        i += 13 + (2 * n + 3) // 4 + 1
    return f0 + df * np.arange(n), np.array(frfs)


def lscf_poles(f, h, max_order):
    w = 2 * np.pi * f
    dt = 1 / (2 * f[-1])
    h = h / np.sqrt(np.mean(np.abs(h) ** 2, axis=1, keepdims=True))
    e = np.exp(1j * np.outer(w * dt, np.arange(max_order + 1)))
    s_plus, s_minus = h @ e, h @ e.conj()
    r = e.real.sum(axis=0)
    t = e.real.T @ np.sum(np.abs(h) ** 2, axis=0)
    orders = []
    for n in range(1, max_order + 1):
        k = np.arange(n + 1)
        lag = k[:, None] - k[None, :]
        rn, m = r[np.abs(lag)], t[np.abs(lag)].copy()
        factor = scipy.linalg.cho_factor(rn)
        s_all = -np.where(lag[None] >= 0, s_plus[:, np.abs(lag)], s_minus[:, np.abs(lag)]).real
        for s in s_all:
            m -= s.T @ scipy.linalg.cho_solve(factor, s)
        alpha = np.append(np.linalg.solve(m[:n, :n], -m[:n, n]), 1.0)
        beta = -np.array([scipy.linalg.cho_solve(factor, s @ alpha) for s in s_all])
        z = np.roots(alpha[::-1]).astype(complex)
        lam = -np.log(z) / dt
        keep = (lam.imag > 0) & (np.abs(lam) / (2 * np.pi) >= f[0]) & (np.abs(lam) / (2 * np.pi) <= f[-1])
        z, lam = z[keep], lam[keep]
        shapes = np.array([np.polyval(b[::-1], z) for b in beta]).reshape(len(beta), len(z))
        orders.append((n, np.abs(lam) / (2 * np.pi), -lam.real / np.abs(lam), lam, shapes))
    return orders


def stable_modes(orders, max_order):
    stable = []
    for (_, f0, z0, _, s0), (n, f1, z1, lam, s1) in zip(orders, orders[1:]):
        for i in range(len(f1)):
            if not 0 < z1[i] < 0.2 or len(f0) == 0:
                continue
            near = np.abs(f1[i] - f0) <= 0.01 * f0
            mac = np.abs(s0.conj().T @ s1[:, i]) ** 2 / (np.sum(np.abs(s0) ** 2, 0) * np.sum(np.abs(s1[:, i]) ** 2))
            if np.any(near & (np.abs(z1[i] - z0) <= 0.05 * z0) & (mac >= 0.98)):
                stable.append((f1[i], n, lam[i]))
    stable.sort(key=lambda p: p[0])
    modes, group = [], []
    for p in stable + [(np.inf, 0, 0)]:
        if group and p[0] - group[-1][0] > 0.01 * group[-1][0]:
            if len({q[1] for q in group}) >= max(4, max_order // 5):
                modes.append(max(group, key=lambda q: q[1])[2])
            group = []
        group.append(p)
    return modes


def lsfd(f, h, poles):
    jw = 2j * np.pi * f
    cols = []
    for lam in poles:
        g, gc = jw ** 2 / (jw - lam), jw ** 2 / (jw - np.conj(lam))
        cols += [g + gc, 1j * (g - gc)]
    cols += [np.ones_like(jw), 1j * np.ones_like(jw), jw ** 2, 1j * jw ** 2]
    a = np.array(cols).T
    x, *_ = np.linalg.lstsq(np.vstack([a.real, a.imag]), np.vstack([h.T.real, h.T.imag]), rcond=None)
    return x


def main():
    path, fmin, max_order = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    f, h = read_uff58(path)
    band = f >= max(fmin, f[1])
    f, h = f[band], h[:, band]
    poles = stable_modes(lscf_poles(f, h, max_order), max_order)
    lsfd(f, h, poles)
    for lam in poles:
        print(f"{abs(lam) / (2 * np.pi):.6f} {-lam.real / abs(lam):.6f}")


if __name__ == "__main__":
    main()
