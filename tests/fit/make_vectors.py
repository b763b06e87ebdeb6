#!/usr/bin/python3
"""Reference vectors for the Levenberg-Marquardt band fit.

Generates a few noisy IF bands with a fixed seed, fits each with scipy's curve_fit
(MINPACK, finite-difference Jacobian: a solver independent of ours) and writes the
points and the results to <name>.txt beside this script.

Run with Debian's interpreter (python3-scipy, python3-numpy):
    /usr/bin/python3 tests/fit/make_vectors.py
"""

import os

import numpy as np
import scipy
from scipy.optimize import curve_fit

HERE = os.path.dirname(os.path.abspath(__file__))


def band(x, a, fc):
    return a - 10.0 * np.log10(1.0 + (x / fc) ** 2)


def reference_fit(x, y, dy, weighted, fc_guess):
    sigma = None
    if weighted:
        s = np.abs(dy)
        # A spread of 0 counts as the smallest non-zero spread in the data.
        sigma = np.where(s > 0, s, s[s > 0].min())
    # Started away from the truth on purpose: the fits under test start elsewhere
    # (from the linearised estimate), and both must land on the same minimum.
    popt, pcov, info, msg, ier = curve_fit(
        band, x, y, p0=[-28.0, fc_guess], sigma=sigma, absolute_sigma=False,
        full_output=True, xtol=1e-13, ftol=1e-13, gtol=1e-13, maxfev=20000)
    if ier not in (1, 2, 3, 4):
        raise RuntimeError(msg)
    a, fc = popt
    err = np.sqrt(np.diag(pcov))
    rms = np.sqrt(np.mean((band(x, a, fc) - y) ** 2))
    return a, fc, err[0], err[1], rms


def write(name, description, x, y, dy, weighted, fc_guess):
    a, fc, sa, sfc, rms = reference_fit(x, y, dy, weighted, fc_guess)
    with open(os.path.join(HERE, name + ".txt"), "w") as out:
        out.write("# %s\n" % description)
        out.write("# Written by make_vectors.py (scipy %s, numpy %s); do not edit.\n"
                  % (scipy.__version__, np.__version__))
        out.write("weighted %d\n" % int(weighted))
        for key, value in (("a", a), ("fc", fc), ("a_error", sa), ("fc_error", sfc),
                           ("rms", rms)):
            out.write("%s %r\n" % (key, float(value)))
        out.write("# x y dy\n")
        for xi, yi, di in zip(x, y, dy):
            out.write("%r %r %r\n" % (float(xi), float(yi), float(di)))


def main():
    rng = np.random.default_rng(20261216)
    a_true, fc_true = -30.0, 5e6
    x_hz = np.logspace(5, np.log10(5e7), 40)
    noise = rng.normal(0.0, 0.2, x_hz.size)
    y = band(x_hz, a_true, fc_true) + noise
    no_dy = np.zeros_like(x_hz)

    write("band_hz", "A = -30 dB, Fc = 5 MHz, 0.2 dB noise, X in Hz, unweighted",
          x_hz, y, no_dy, False, 8e6)
    write("band_mhz", "the same points with X in MHz, unweighted",
          x_hz / 1e6, y, no_dy, False, 8.0)

    dy = rng.uniform(0.05, 0.6, x_hz.size)
    y_w = band(x_hz, a_true, fc_true) + rng.normal(0.0, 1.0, x_hz.size) * dy
    write("weighted", "A = -30 dB, Fc = 5 MHz, noise of each point dY, X in Hz, weighted",
          x_hz, y_w, dy, True, 8e6)

    dy_zero = dy.copy()
    dy_zero[[3, 25]] = 0.0
    write("weighted_zero_dy", "the weighted points with dY of points 4 and 26 set to 0",
          x_hz, y_w, dy_zero, True, 8e6)

    y_out = y.copy()
    y_out[[5, 18, 33]] += [4.0, -6.0, 8.0]
    write("outliers", "the Hz points with three outliers (+4, -6, +8 dB), unweighted",
          x_hz, y_out, no_dy, False, 8e6)


if __name__ == "__main__":
    main()
