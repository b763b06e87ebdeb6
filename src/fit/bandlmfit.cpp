#include "fit/bandlmfit.h"

#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kLn10 = 2.302585092994046;

// Above this (x/Fc)^2 the level is computed from log10|x| - log10 Fc.
constexpr double kLargeT = 1e30;

// Convergence: a step smaller than 1e-12 relative to each parameter, or a gradient
// that is negligible against the cost. Both are well below what the standard errors
// of any real measurement resolve.
constexpr double kXTol = 1e-12;
constexpr double kGTol = 1e-12;

struct Problem
{
    const double *x;
    const double *y;
    const double *invSigma; // nullptr: unweighted
    size_t n;
};

// The model level in dB, given u = log10 Fc and invFc = 10^-u. Far from the data
// invFc may have overflowed to inf or underflowed to 0; the level stays finite for
// every finite u.
inline double levelAt(double x, double a, double u, double invFc)
{
    if (x == 0.0)
        return a;
    const double r = x * invFc;
    const double t = r * r;
    if (t > kLargeT) // 1 + t is t to the last bit, and t itself may have overflowed
        return a - 20.0 * (std::log10(std::fabs(x)) - u);
    return a - 10.0 * std::log1p(t) / kLn10;
}

// d level / du = 20 t / (1 + t), t = (x/Fc)^2; d level / dA is 1.
inline double slopeAt(double x, double invFc)
{
    if (x == 0.0)
        return 0.0;
    const double r = x * invFc;
    const double t = r * r;
    if (t > kLargeT)
        return 20.0;
    return 20.0 * t / (1.0 + t);
}

int residuals(const gsl_vector *p, void *params, gsl_vector *f)
{
    const auto *pr = static_cast<const Problem *>(params);
    const double a = gsl_vector_get(p, 0);
    const double u = gsl_vector_get(p, 1);
    if (!std::isfinite(a) || !std::isfinite(u))
        return GSL_EDOM;
    const double invFc = std::pow(10.0, -u);
    double *out = f->data;
    for (size_t i = 0; i < pr->n; ++i) {
        const double r = levelAt(pr->x[i], a, u, invFc) - pr->y[i];
        out[i * f->stride] = pr->invSigma ? r * pr->invSigma[i] : r;
    }
    return GSL_SUCCESS;
}

int jacobian(const gsl_vector *p, void *params, gsl_matrix *j)
{
    const auto *pr = static_cast<const Problem *>(params);
    const double a = gsl_vector_get(p, 0);
    const double u = gsl_vector_get(p, 1);
    if (!std::isfinite(a) || !std::isfinite(u))
        return GSL_EDOM;
    const double invFc = std::pow(10.0, -u);
    for (size_t i = 0; i < pr->n; ++i) {
        const double w = pr->invSigma ? pr->invSigma[i] : 1.0;
        double *row = j->data + i * j->tda;
        row[0] = w;
        row[1] = w * slopeAt(pr->x[i], invFc);
    }
    return GSL_SUCCESS;
}

// The solver's own gradient test, for the one case it does not cover: a start that is
// already the minimum to machine precision, where no step can lower the cost.
bool gradientNegligible(gsl_multifit_nlinear_workspace *w)
{
    const gsl_matrix *j = gsl_multifit_nlinear_jac(w);
    const gsl_vector *f = gsl_multifit_nlinear_residual(w);
    const gsl_vector *p = gsl_multifit_nlinear_position(w);
    double g[2] = {0.0, 0.0};
    gsl_vector_view gv = gsl_vector_view_array(g, 2);
    gsl_blas_dgemv(CblasTrans, 1.0, j, f, 0.0, &gv.vector);
    double fnorm = gsl_blas_dnrm2(f);
    const double phi = 0.5 * fnorm * fnorm;
    double gnorm = 0.0;
    for (size_t i = 0; i < 2; ++i)
        gnorm = std::max(gnorm, std::fabs(g[i]) * std::max(std::fabs(gsl_vector_get(p, i)), 1.0));
    return gnorm <= 1e-10 * std::max(phi, 1.0);
}

cBandLmResult failure(const QString &text, int iterations = 0)
{
    cBandLmResult r;
    r.ok = false;
    r.error = text;
    r.iterations = iterations;
    return r;
}

struct WorkspaceDeleter
{
    void operator()(gsl_multifit_nlinear_workspace *w) const { gsl_multifit_nlinear_free(w); }
};
struct MatrixDeleter
{
    void operator()(gsl_matrix *m) const { gsl_matrix_free(m); }
};

} // namespace

cBandLmResult fitBandLm(const double *x, const double *y, const double *dy, int n,
                        double a0, double fc0, const std::atomic<bool> *cancel,
                        int maxIterations)
{
    std::function<bool()> isCancelled;
    if (cancel)
        isCancelled = [cancel] { return cancel->load(std::memory_order_relaxed); };
    return fitBandLm(x, y, dy, n, a0, fc0, isCancelled, maxIterations);
}

cBandLmResult fitBandLm(const double *x, const double *y, const double *dy, int n,
                        double a0, double fc0, const std::function<bool()> &isCancelled,
                        int maxIterations)
{
    // GSL's default handler aborts the process on any error; every status is checked
    // here instead.
    static const bool gslHandlerOff = (gsl_set_error_handler_off(), true);
    (void)gslHandlerOff;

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

    // Weights: a dY of 0 stands for the best spread in the data; all 0 is unweighted.
    std::vector<double> invSigma;
    if (dy) {
        double smallest = 0.0;
        for (int i = 0; i < n; ++i) {
            const double s = std::fabs(dy[i]);
            if (s > 0.0 && (smallest == 0.0 || s < smallest))
                smallest = s;
        }
        if (smallest > 0.0) {
            invSigma.resize(n);
            for (int i = 0; i < n; ++i) {
                const double s = std::fabs(dy[i]);
                invSigma[i] = 1.0 / (s > 0.0 ? s : smallest);
            }
        }
    }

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

    Problem problem{x, y, invSigma.empty() ? nullptr : invSigma.data(), size_t(n)};

    gsl_multifit_nlinear_fdf fdf;
    fdf.f = residuals;
    fdf.df = jacobian;
    fdf.fvv = nullptr;
    fdf.n = size_t(n);
    fdf.p = 2;
    fdf.params = &problem;

    gsl_multifit_nlinear_parameters params = gsl_multifit_nlinear_default_parameters();
    std::unique_ptr<gsl_multifit_nlinear_workspace, WorkspaceDeleter> w(
        gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &params, size_t(n), 2));
    if (!w)
        return failure(QStringLiteral("out of memory"));

    double start[2] = {a0, std::log10(fc0)};
    gsl_vector_view startView = gsl_vector_view_array(start, 2);
    if (gsl_multifit_nlinear_init(&startView.vector, &fdf, w.get()) != GSL_SUCCESS)
        return failure(QStringLiteral("cannot start the fit"));

    // The driver's loop, with a cancel check before every iteration.
    int iterations = 0;
    for (;;) {
        if (isCancelled && isCancelled())
            return failure(QStringLiteral("cancelled"), iterations);
        if (iterations >= maxIterations)
            return failure(QStringLiteral("no convergence within %1 iterations").arg(maxIterations),
                           iterations);

        const int status = gsl_multifit_nlinear_iterate(w.get());
        if (status == GSL_ENOPROG && iterations == 0) {
            // No step lowers the cost: fine at a minimum, a failure anywhere else.
            if (gradientNegligible(w.get()))
                break;
            return failure(QStringLiteral("no progress from the first estimate"), iterations);
        }
        if (status == GSL_EDOM) // from residuals() or jacobian()
            return failure(QStringLiteral("the fit ran off to values that are not finite"),
                           iterations);
        if (status != GSL_SUCCESS && status != GSL_ENOPROG)
            return failure(QStringLiteral("the solver failed: %1")
                               .arg(QString::fromLatin1(gsl_strerror(status))),
                           iterations);
        ++iterations;

        int info = 0;
        if (gsl_multifit_nlinear_test(kXTol, kGTol, 0.0, &info, w.get()) == GSL_SUCCESS)
            break;
    }

    const gsl_vector *p = gsl_multifit_nlinear_position(w.get());
    const double a = gsl_vector_get(p, 0);
    const double u = gsl_vector_get(p, 1);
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

    const gsl_vector *f = gsl_multifit_nlinear_residual(w.get());
    const double fnorm = gsl_blas_dnrm2(f);
    const double chiSquare = fnorm * fnorm;

    std::unique_ptr<gsl_matrix, MatrixDeleter> covar(gsl_matrix_alloc(2, 2));
    if (!covar)
        return failure(QStringLiteral("out of memory"), iterations);
    gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(w.get()), 0.0, covar.get());

    const double reducedChiSquare = chiSquare / (n - 2);
    const double sigmaU = std::sqrt(gsl_matrix_get(covar.get(), 1, 1) * reducedChiSquare);

    double sumSquares = 0.0;
    const double invFc = 1.0 / fc;
    for (int i = 0; i < n; ++i) {
        const double d = levelAt(x[i], a, u, invFc) - y[i];
        sumSquares += d * d;
    }

    cBandLmResult r;
    r.ok = true;
    r.a = a;
    r.fc = fc;
    r.aError = std::sqrt(gsl_matrix_get(covar.get(), 0, 0) * reducedChiSquare);
    r.fcError = fc * kLn10 * sigmaU; // first order: dFc = Fc * ln10 * du
    r.rms = std::sqrt(sumSquares / n);
    r.chiSquare = chiSquare;
    r.iterations = iterations;
    return r;
}
