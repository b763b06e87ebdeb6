#include "fit/bandlmmethod.h"

#include "fit/bandestimate.h"
#include "fit/bandlmsums.h"
#include "fit/ln10.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_roots.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Fb and Ft are found to this relative precision, whatever the unit of X: finer than
// the 0.00001 of the descent's halving search wherever Fb and Ft are below 1e7, and
// Brent's method closes the last digits in one or two passes.
constexpr double kBoundTolerance = 1e-12;
constexpr int kMaxBoundIterations = 100;

// From this many points on, Fb and Ft are searched at the same time, where a pass does
// not already use both cores: a search (mostly one pass of some 5 ns a point) then
// saves more than the 30 to 60 microseconds a thread takes to start.
constexpr std::size_t kConcurrentBoundPoints = 16384;

// The method's sum of squares (weighted or not), as a function of v = log10 f with A held, less the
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
    // The sum less the level, with its first three derivatives in v, in one pass.
    double withDerivatives(double v, double &slope, double &curvature, double &third)
    {
        const cBandLmSums s = bandLmSums(x, y, w, n, a, v, true);
        slope = s.costSlope();
        curvature = s.costCurvature();
        third = s.costThird();
        const double value = s.cost - level;
        remember(v, value);
        return value;
    }
    static double call(double v, void *self) { return (*static_cast<BoundProblem *>(self))(v); }
};

struct SolverDeleter
{
    void operator()(gsl_root_fsolver *s) const { gsl_root_fsolver_free(s); }
};

// Where the sum crosses problem.level between f1 and f2 (either order), by Brent's
// method on log10 f: the lower end of the final bracket, as the bisection of the
// descent methods returns. Without a crossing, the end that search drifts to. Sets
// cancelled when isCancelled() turns true (polled before every iteration).
//
// guess (log10 f, inside the bracket, or nan) is where the crossing is expected: the
// search first narrows the bracket around it, since Brent's method from the whole
// bracket, over which the sum grows by orders of magnitude, needs twice the passes.
double brentBound(BoundProblem problem, double f1, double f2, double guess,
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

// The crossing between inner (log10 Fc, where the sum is below the level) and outer
// (the far end of the search, either side of inner) by Halley's method from guess:
// each pass gives the sum and its first three derivatives, and from a guess off by
// 1e-4 or less (in log10 f) one or two passes reach 1e-12, where Brent's method needs
// about ten. A step that leaves the bracket known so far is replaced by halving it;
// the far end is evaluated only when a step would cross it. Returns the lower end of
// a bracket of the tolerance's width around the crossing, as brentBound does, or
// nullopt when a sum is not a number or there is no crossing: brentBound then
// decides.
std::optional<double> halleyBound(BoundProblem &problem, double inner, double outer, double guess,
                                  const std::function<bool()> &isCancelled, bool &cancelled)
{
    const double tolerance = kBoundTolerance / kLn10; // in log10 f
    const double direction = outer > inner ? 1.0 : -1.0;
    // The bracket as distances from inner towards outer: the crossing lies in (near, far].
    double near = 0.0;
    double far = std::fabs(outer - inner);
    bool farChecked = false;
    double d = (guess - inner) * direction;
    if (!(d > 0.0 && d < far))
        d = 0.5 * far;
    for (int i = 0; i < kMaxBoundIterations; ++i) {
        if (isCancelled && isCancelled()) {
            cancelled = true;
            return std::nullopt;
        }
        double slope = 0.0, curvature = 0.0, third = 0.0;
        const double value =
            problem.withDerivatives(inner + direction * d, slope, curvature, third);
        if (std::isnan(value))
            return std::nullopt;
        if (value >= 0.0) {
            far = d;
            farChecked = true;
        } else {
            near = d;
        }
        // Along the search direction the sum rises towards the crossing.
        const double g1 = slope * direction;
        const double g3 = third * direction;
        const double halley = 2.0 * g1 * g1 - value * curvature;
        const double step = halley > 0.0 ? -2.0 * value * g1 / halley : -value / g1;
        double next = d + step;
        // Halley's error after a step s is about C s^3, with S1, S2, S3 the sum's
        // derivatives C = |S2^2 / (4 S1^2) - S3 / (6 S1)|: a step whose C s^3 is far
        // below the tolerance needs no pass to confirm it.
        const double c = std::fabs(curvature * curvature / (4.0 * g1 * g1) - g3 / (6.0 * g1));
        const bool settled = std::isfinite(c) && halley > 0.0
                             && 10.0 * c * std::pow(std::fabs(step), 3) <= 0.25 * tolerance
                             && std::fabs(step) <= 1e-3 * far;
        if (std::fabs(step) <= 0.25 * tolerance || settled || far - near <= tolerance) {
            if (!(next > near && next <= far))
                next = value >= 0.0 ? d : far;
            // The crossing is within a small fraction of the tolerance of next.
            const double lo = std::max(near, next - 0.5 * tolerance);
            const double hi = std::min(far, next + 0.5 * tolerance);
            return std::pow(10.0, direction > 0.0 ? inner + lo : inner - hi);
        }
        if (!(next > near && next < far) || !std::isfinite(next)) {
            if (!farChecked) {
                // Is there a crossing at all before the far end?
                const double atFar = problem(outer);
                if (!(atFar >= 0.0))
                    return std::nullopt;
                farChecked = true;
            }
            next = 0.5 * (near + far);
        }
        d = next;
    }
    return std::nullopt;
}

// How far from log10 Fc, in the direction given (+1 or -1), the sum reaches twice its
// minimum by its Taylor polynomial c1 h + c2 h^2/2 + c3 h^3/6 = chi-square (Newton's
// method on the polynomial, from its quadratic part); nan when not even the quadratic
// part gives one, which lets the search start halfway.
double taylorCrossing(const cBandLmResult &fit, double direction)
{
    const double c1 = fit.costSlope * direction;
    const double c2 = fit.costCurvature;
    const double c3 = fit.costThird * direction;
    const double rise = fit.chiSquare;
    const double quadratic = std::sqrt(2.0 * rise / c2);
    double h = quadratic;
    for (int i = 0; i < 20 && std::isfinite(h); ++i) {
        const double p = c1 * h + 0.5 * c2 * h * h + c3 * h * h * h / 6.0 - rise;
        const double dp = c1 + c2 * h + 0.5 * c3 * h * h;
        const double next = h - p / dp;
        if (!(next > 0.0) || !(dp > 0.0))
            return quadratic;
        if (std::fabs(next - h) <= 1e-15 * h)
            return next;
        h = next;
    }
    return quadratic;
}

} // namespace

QVector<double> cBandLmRefinement::parameters() const
{
    if (!lm.ok) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan};
    }
    return {lm.a, lm.fc, fb, ft};
}

cBandLmRefinement refineByLm(const cFitPoints &p, bool weighted, double a0, double fc0,
                             const std::function<bool()> &isCancelled)
{
    cBandLmRefinement r;
    r.lm = solveBandLm(p.x.constData(), p.y.constData(), weighted ? p.dy.constData() : nullptr,
                     p.size(), a0, fc0, isCancelled);
    if (!r.lm.ok) {
        r.cancelled = isCancelled && isCancelled();
        return r;
    }
    // GSL's default handler aborts the process on any error; every status is checked
    // here instead.
    static const bool gslHandlerOff = (gsl_set_error_handler_off(), true);
    (void)gslHandlerOff;

    const double a = r.lm.a;
    const double fc = r.lm.fc;
    const std::vector<double> weights =
        bandLmWeights(weighted ? p.dy.constData() : nullptr, std::size_t(p.size()));
    // The fit's chi-square is this sum at (A, Fc): the search level is twice it.
    BoundProblem problem{p.x.constData(), p.y.constData(),
                         weights.empty() ? nullptr : weights.data(), std::size_t(p.size()),
                         a, 2.0 * r.lm.chiSquare, {}, 0};
    problem.remember(std::log10(fc), -r.lm.chiSquare);

    // Where the crossings would be by the sum's Taylor polynomial of third degree at
    // log10 Fc, from the derivatives the fit's last pass gave.
    const double above = taylorCrossing(r.lm, 1.0);
    const double below = taylorCrossing(r.lm, -1.0);
    const double u = std::log10(fc);
    // Each search has its own copy of the problem and its own cancel flag.
    const auto bound = [&](double end, double guess, bool &cancelled) {
        BoundProblem own = problem;
        const std::optional<double> f =
            halleyBound(own, u, std::log10(end), guess, isCancelled, cancelled);
        if (f || cancelled)
            return f.value_or(std::numeric_limits<double>::quiet_NaN());
        return brentBound(own, std::min(end, fc), std::max(end, fc), guess, isCancelled,
                          cancelled);
    };
    bool fbCancelled = false, ftCancelled = false;
    const std::size_t n = std::size_t(p.size());
    if (n >= kConcurrentBoundPoints && n < kBandLmSplitPoints) {
        // Passes this size run on one thread: Ft's search takes the other core.
        auto ftSearch = std::async(std::launch::async,
                                   [&] { return bound(2 * fc, u + above, ftCancelled); });
        r.fb = bound(0.01 * fc, u - below, fbCancelled);
        r.ft = ftSearch.get();
    } else {
        r.fb = bound(0.01 * fc, u - below, fbCancelled);
        if (!fbCancelled)
            r.ft = bound(2 * fc, u + above, ftCancelled);
    }
    r.cancelled = fbCancelled || ftCancelled;
    return r;
}

cBandLmRefinement fitBandByLm(const cFitPoints &points, bool weighted,
                              const std::function<bool()> &isCancelled)
{
    const cBandStart start =
        estimateBandStartQuickly(points.x.constData(), points.y.constData(), points.size());
    if (isCancelled && isCancelled()) {
        cBandLmRefinement r;
        r.cancelled = true;
        return r;
    }
    return refineByLm(points, weighted, start.a, start.fc, isCancelled);
}

void addLmOutcome(FitResult &result, const cBandLmResult &lm)
{
    result.ok = lm.ok;
    if (!lm.ok) {
        result.failure = lm.error;
        return;
    }
    result.aError = lm.aError;
    result.fcError = lm.fcError;
    result.rms = lm.rms;
}
