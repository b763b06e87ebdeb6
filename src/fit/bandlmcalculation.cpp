#include "fit/bandlmcalculation.h"

#include "fit/ln10.h"
#include "fit/bandlmsums.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_roots.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Fb and Ft are found to this relative precision, whatever the unit of X: finer than
// the 0.00001 of the descent's halving search wherever Fb and Ft are below 1e7, and
// Brent's method closes the last digits in one or two passes.
constexpr double kBoundTolerance = 1e-12;
constexpr int kMaxBoundIterations = 100;

// The class's own sum of squares, as a function of v = log10 f with A held, less the
// level it is searched at. The ends of the bracket are asked for twice (once to see
// whether they bracket the level at all, once by the solver) and the value at Fc is
// known: both are kept so that no pass is made twice.
struct BoundProblem
{
    const double *x;
    const double *y;
    const double *w; // nullptr: unweighted
    std::size_t n;
    double a;
    double level;
    double known[2][2]; // (v, value) pairs
    int knownCount = 0;

    double operator()(double v)
    {
        for (int i = 0; i < knownCount; ++i) {
            if (known[i][0] == v)
                return known[i][1];
        }
        const double value = bandLmSums(x, y, w, n, a, v, false).cost - level;
        remember(v, value);
        return value;
    }
    void remember(double v, double value)
    {
        const int i = knownCount < 2 ? knownCount++ : 1;
        known[i][0] = v;
        known[i][1] = value;
    }
    static double call(double v, void *self) { return (*static_cast<BoundProblem *>(self))(v); }
};

struct SolverDeleter
{
    void operator()(gsl_root_fsolver *s) const { gsl_root_fsolver_free(s); }
};

// Where the sum crosses problem.level between f1 and f2 (either order), by Brent's
// method on log10 f: the lower end of the final bracket, as the halving search of the
// descent methods returns. Without a crossing, the end that search drifts to. Sets
// cancelled when isCancelled() turns true (polled before every iteration).
//
// guess (log10 f, inside the bracket, or nan) is where the crossing is expected: the
// search first narrows the bracket around it, since Brent's method from the whole
// bracket, over which the sum grows by orders of magnitude, needs twice the passes.
double boundFrequency(BoundProblem problem, double f1, double f2, double guess,
                      const std::function<bool()> &isCancelled, bool &cancelled)
{
    double lo = std::log10(std::min(f1, f2));
    double hi = std::log10(std::max(f1, f2));
    double sLo = problem(lo);
    double sHi = problem(hi);
    const bool straddles = (sLo <= 0.0 && sHi >= 0.0) || (sLo >= 0.0 && sHi <= 0.0);
    if (!straddles) { // nan included
        const bool rising = sHi > sLo;
        const bool above = sLo > 0.0;
        return std::pow(10.0, above != rising ? hi : lo);
    }
    // Narrowing: each evaluated point replaces the end on its side of the crossing;
    // the second point steps from the guess toward the crossing by a fifth of the
    // distance to the nearer end.
    for (int k = 0; k < 2 && lo < guess && guess < hi; ++k) {
        const double sGuess = problem(guess);
        if (std::isnan(sGuess))
            break;
        const bool sameSideAsLo = (sGuess > 0.0) == (sLo > 0.0) && sGuess != 0.0;
        if (sameSideAsLo) {
            lo = guess;
            sLo = sGuess;
            guess += 0.2 * (hi - guess);
        } else {
            hi = guess;
            sHi = sGuess;
            guess -= 0.2 * (guess - lo);
        }
    }

    std::unique_ptr<gsl_root_fsolver, SolverDeleter> solver(
        gsl_root_fsolver_alloc(gsl_root_fsolver_brent));
    gsl_function f;
    f.function = &BoundProblem::call;
    f.params = &problem;
    if (!solver || gsl_root_fsolver_set(solver.get(), &f, lo, hi) != GSL_SUCCESS)
        return std::pow(10.0, lo);
    const double tolerance = kBoundTolerance / kLn10; // in log10 f
    for (int i = 0; i < kMaxBoundIterations; ++i) {
        if (isCancelled && isCancelled()) {
            cancelled = true;
            return std::numeric_limits<double>::quiet_NaN();
        }
        if (gsl_root_fsolver_iterate(solver.get()) != GSL_SUCCESS)
            break;
        lo = gsl_root_fsolver_x_lower(solver.get());
        hi = gsl_root_fsolver_x_upper(solver.get());
        if (gsl_root_test_interval(lo, hi, tolerance, 0.0) == GSL_SUCCESS)
            break;
    }
    return std::pow(10.0, lo);
}

} // namespace

void cBandLmOutcome::addTo(FitResult &result) const
{
    result.ok = result_.ok;
    if (!result_.ok) {
        result.failure = result_.error;
        return;
    }
    result.aError = result_.aError;
    result.fcError = result_.fcError;
    result.rms = result_.rms;
}

bool cBandLmOutcome::refineWithLm(cIfBandRegressCalculation &calc, bool weighted)
{
    const cFitPoints &p = calc.points();
    const QVector<double> start = calc.parameters();
    result_ = fitBandLm(p.x.constData(), p.y.constData(), weighted ? p.dy.constData() : nullptr,
                        p.size(), start.value(0), start.value(1),
                        [&calc] { return calc.isCancelRequested(); });
    if (!result_.ok && calc.isCancelRequested())
        return false;
    if (!result_.ok) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        calc.setParameters(QVector<double>{nan, nan, nan, nan});
        return true;
    }
    // GSL's default handler aborts the process on any error; every status is checked
    // here instead.
    static const bool gslHandlerOff = (gsl_set_error_handler_off(), true);
    (void)gslHandlerOff;

    const double a = result_.a;
    const double fc = result_.fc;
    const std::vector<double> weights =
        bandLmWeights(weighted ? p.dy.constData() : nullptr, std::size_t(p.size()));
    // The fit's chi-square is this sum at (A, Fc): the search level is twice it.
    BoundProblem problem{p.x.constData(), p.y.constData(),
                         weights.empty() ? nullptr : weights.data(), std::size_t(p.size()),
                         a, 2.0 * result_.chiSquare, {}, 0};
    problem.remember(std::log10(fc), -result_.chiSquare);

    // Where the crossings would be if the sum were quadratic in log10 f (Gauss-Newton,
    // A held): log10 Fc -+ sqrt(chiSquare / J_u^T J_u), J_u^T J_u taken from the
    // errors (their squares are J_u^T J_u / det and J_A^T J_A / det, times the same
    // factor).
    double jAA = 0.0;
    for (int i = 0; i < p.size(); ++i)
        jAA += weights.empty() ? 1.0 : weights[i] * weights[i];
    const double sigmaU = result_.fcError / (fc * kLn10);
    const double halfWidth = std::sqrt(result_.chiSquare / jAA) * sigmaU / result_.aError;
    const std::function<bool()> isCancelled = [&calc] { return calc.isCancelRequested(); };
    bool cancelled = false;
    const double fb = boundFrequency(problem, 0.01 * fc, fc, std::log10(fc) - halfWidth,
                                     isCancelled, cancelled);
    if (cancelled)
        return false;
    const double ft = boundFrequency(problem, fc, 2 * fc, std::log10(fc) + halfWidth,
                                     isCancelled, cancelled);
    if (cancelled)
        return false;
    calc.setParameters(QVector<double>{a, fc, fb, ft});
    return true;
}

void cIfBandLmCalculation::refineLogScale()
{
    if (!refineWithLm(*this, false))
        markCancelled();
}

void cIfBandLmWeightCalculation::refineLogScale()
{
    if (!refineWithLm(*this, true))
        markCancelled();
}

FitResult cIfBandLmCalculation::result() const
{
    FitResult r = cIfBandRegressCalculation::result();
    addTo(r);
    return r;
}

FitResult cIfBandLmWeightCalculation::result() const
{
    FitResult r = cIfBandRegressWeightCalculation::result();
    addTo(r);
    return r;
}
