#include "fit/bandlmsolver.h"

#include "data/counttext.h"
#include "fit/ln10.h"
#include "fit/bandlmsums.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Convergence: a step smaller than 1e-12 relative to each parameter, or a gradient
// that is negligible against the cost. Both are well below what the standard errors
// of any real measurement resolve.
constexpr double kXTol = 1e-12;
constexpr double kGTol = 1e-12;

// Rejected trials in a row before the solver gives up. A trial is rejected only when
// the cost does not fall; the damping then grows so fast that a step shrinks below
// kXTol within a dozen trials, which ends the fit as converged: only a cost that is
// not finite gets this far.
constexpr int kMaxRejections = 60;

bool gradientNegligible(const cBandLmSums &s, double a, double u)
{
    const double phi = 0.5 * s.cost;
    const double gnorm = std::max(std::fabs(s.gA) * std::max(std::fabs(a), 1.0),
                                  std::fabs(s.gU) * std::max(std::fabs(u), 1.0));
    return gnorm <= kGTol * std::max(phi, 1.0);
}

cBandLmResult failure(const QString &text, int iterations = 0)
{
    cBandLmResult r;
    r.ok = false;
    r.error = text;
    r.iterations = iterations;
    return r;
}

} // namespace

cBandLmResult solveBandLm(const double *x, const double *y, const double *dy, int n,
                        double a0, double fc0, const std::atomic<bool> *cancel,
                        int maxIterations)
{
    std::function<bool()> isCancelled;
    if (cancel)
        isCancelled = [cancel] { return cancel->load(std::memory_order_relaxed); };
    return solveBandLm(x, y, dy, n, a0, fc0, isCancelled, maxIterations);
}

cBandLmResult solveBandLm(const double *x, const double *y, const double *dy, int n,
                        double a0, double fc0, const std::function<bool()> &isCancelled,
                        int maxIterations)
{
    if (n < 3)
        return failure(QStringLiteral("too few points (%1); at least 3 needed").arg(n));

    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]) || (dy && !std::isfinite(dy[i])))
            return failure(QStringLiteral("point %1 holds a value that is not finite").arg(i + 1));
    }

    // Two different |x| at least, or Fc is not determined (the model is even in x).
    double absX0 = std::fabs(x[0]);
    bool spread = false;
    for (int i = 1; i < n && !spread; ++i)
        spread = std::fabs(x[i]) != absX0;
    if (!spread)
        return failure(QStringLiteral("all points share one |X|; Fc cannot be fitted"));

    const std::vector<double> weights = bandLmWeights(dy, size_t(n));
    const double *w = weights.empty() ? nullptr : weights.data();

    if (!std::isfinite(a0)) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += y[i];
        a0 = sum / n;
    }
    if (!std::isfinite(fc0) || !(fc0 > 0.0)) {
        double logSum = 0.0;
        int count = 0;
        for (int i = 0; i < n; ++i) {
            if (x[i] != 0.0) {
                logSum += std::log10(std::fabs(x[i]));
                ++count;
            }
        }
        fc0 = std::pow(10.0, logSum / count); // count >= 1: two different |x| exist
    }

    // Levenberg-Marquardt on (A, u = log10 Fc). With two parameters the damped normal
    // equations are a 2x2 system, and one pass over the points gives the cost, the
    // gradient and J^T J at once. The damping is scaled by the largest column norms of
    // J seen so far (as MINPACK does), and updated as Nielsen proposes.
    double a = a0;
    double u = std::log10(fc0);
    cBandLmSums cur = bandLmSums(x, y, w, size_t(n), a, u, true);
    double dA = std::max(cur.jAA, 0.0), dU = std::max(cur.juu, 0.0);
    if (dA == 0.0)
        dA = 1.0;
    if (dU == 0.0)
        dU = 1.0;
    double lambda = 1e-3;
    double nu = 2.0;

    int iterations = 0;
    bool converged = std::isfinite(cur.cost) && gradientNegligible(cur, a, u);
    while (!converged) {
        if (isCancelled && isCancelled())
            return failure(QStringLiteral("cancelled"), iterations);
        if (iterations >= maxIterations)
            return failure(QStringLiteral("no convergence within %1")
                               .arg(countText(maxIterations, QStringLiteral("iteration"),
                                              QStringLiteral("iterations"))),
                           iterations);

        // One iteration: trials with growing damping until one lowers the cost.
        for (int rejected = 0;; ++rejected) {
            if (rejected >= kMaxRejections)
                return failure(iterations == 0
                                   ? QStringLiteral("no progress from the first estimate")
                                   : QStringLiteral("no progress after %1")
                                         .arg(countText(iterations, QStringLiteral("iteration"),
                                                        QStringLiteral("iterations"))),
                               iterations);
            const double m00 = cur.jAA + lambda * dA;
            const double m11 = cur.juu + lambda * dU;
            const double det = m00 * m11 - cur.jAu * cur.jAu;
            const double stepA = (-cur.gA * m11 + cur.gU * cur.jAu) / det;
            const double stepU = (-cur.gU * m00 + cur.gA * cur.jAu) / det;
            const double aTrial = a + stepA;
            const double uTrial = u + stepU;
            if (!std::isfinite(aTrial) || !std::isfinite(uTrial))
                return failure(QStringLiteral("the fit ran off to values that are not finite"),
                               iterations);
            const bool tiny = std::fabs(stepA) <= kXTol * (std::fabs(a) + kXTol)
                              && std::fabs(stepU) <= kXTol * (std::fabs(u) + kXTol);

            const cBandLmSums trial = bandLmSums(x, y, w, size_t(n), aTrial, uTrial, true);
            // The fall the linear model predicts: |r|^2 - |r + J step|^2.
            const double predicted = -2.0 * (cur.gA * stepA + cur.gU * stepU)
                - (cur.jAA * stepA * stepA + 2.0 * cur.jAu * stepA * stepU
                   + cur.juu * stepU * stepU);
            const double actual = cur.cost - trial.cost;
            if (std::isfinite(trial.cost) && actual > 0.0) {
                const double rho = actual / predicted;
                const double c = 2.0 * rho - 1.0;
                lambda *= std::max(1.0 / 3.0, 1.0 - c * c * c);
                nu = 2.0;
                a = aTrial;
                u = uTrial;
                cur = trial;
                dA = std::max(dA, cur.jAA);
                dU = std::max(dU, cur.juu);
                ++iterations;
                converged = tiny || gradientNegligible(cur, a, u);
                break;
            }
            if (tiny && std::isfinite(trial.cost)) {
                // Even a step at the rounding level of the parameters does not lower
                // the cost: this is the minimum.
                ++iterations;
                converged = true;
                break;
            }
            lambda *= nu;
            nu *= 2.0;
        }
    }

    const double fc = std::pow(10.0, u);
    if (!std::isfinite(a) || !std::isfinite(fc) || fc == 0.0)
        return failure(QStringLiteral("the fit ran off to values that are not finite"),
                       iterations);

    // The model is flat in Fc far above every |x| (level A everywhere) and degenerate
    // far below every non-zero |x| (A and Fc then trade off exactly): the solver can
    // only drift there, and whatever it reports means nothing.
    double smallestX = 0.0, largestX = 0.0;
    for (int i = 0; i < n; ++i) {
        const double ax = std::fabs(x[i]);
        largestX = std::max(largestX, ax);
        if (ax > 0.0 && (smallestX == 0.0 || ax < smallestX))
            smallestX = ax;
    }
    if (fc > 1e6 * largestX || fc < 1e-6 * smallestX)
        return failure(QStringLiteral("Fc ran off far outside the points; they do not determine it"),
                       iterations);

    // Covariance (J^T J)^-1 at the solution, scaled by the reduced chi-square.
    const double det = cur.jAA * cur.juu - cur.jAu * cur.jAu;
    const double reducedChiSquare = cur.cost / (n - 2);
    const double sigmaU = std::sqrt(cur.jAA / det * reducedChiSquare);

    cBandLmResult r;
    r.ok = true;
    r.a = a;
    r.fc = fc;
    r.aError = std::sqrt(cur.juu / det * reducedChiSquare);
    r.fcError = fc * kLn10 * sigmaU; // first order: dFc = Fc * ln10 * du
    r.rms = std::sqrt(cur.plainCost / n);
    r.chiSquare = cur.cost;
    r.costSlope = cur.costSlope();
    r.costCurvature = cur.costCurvature();
    r.costThird = cur.costThird();
    r.iterations = iterations;
    return r;
}
