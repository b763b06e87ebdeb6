#ifndef KESTRAME_REGRESSCALCULATION_H
#define KESTRAME_REGRESSCALCULATION_H

#include <QVector>
#include <QtGlobal>

#include <atomic>

#include "fit/fitmethod.h"
#include "fit/fitpoints.h"
#include "fit/fitresult.h"

class PointTableModel;

// Regression engine: binds a point table, holds the result vector and runs a fit as
// two stages (a first estimate, then a refinement).
//
// The points are read once, into a snapshot (cFitPoints), when the table is bound;
// every evaluation walks that snapshot in row order, with the same arithmetic as
// reading the table afresh. The table is only touched inside
// setModel(), so calculate() may run on another thread than the table's, and a fit
// can be cancelled from any thread with requestCancel().
class cAbstractRegressCalculation
{
public:
    cAbstractRegressCalculation();
    virtual ~cAbstractRegressCalculation();

    cAbstractRegressCalculation(const cAbstractRegressCalculation &) = delete;
    cAbstractRegressCalculation &operator=(const cAbstractRegressCalculation &) = delete;

    // Stores the pointer and takes the snapshot of its rows (on the calling thread,
    // which must be the model's). A null model gives an empty snapshot.
    void setModel(PointTableModel *model);
    PointTableModel *model() const;

    // Sets the snapshot directly (tests, benchmarks); model() is left as it was.
    void setPoints(const cFitPoints &points);
    const cFitPoints &points() const { return points_; }

    QVector<double> parameters() const;
    void setParameters(const QVector<double> &values);

    // Which of the methods this class is.
    virtual FitMethod method() const = 0;
    // The last calculate()'s outcome as the window and the command line show it.
    virtual FitResult result() const;

    // estimateLinear() then refineLogScale(), both by virtual dispatch. Stops early,
    // with wasCancelled() true, when a cancel was requested.
    void calculate();

    // Thread-safe: asks a running (or the next) calculate() to stop soon. The descent
    // polls it before every trial and boundFrequency before every halving.
    void requestCancel();
    bool isCancelRequested() const;
    // True when the last calculate() stopped because of requestCancel(); its
    // parameters() are then incomplete and must not be used.
    bool wasCancelled() const;

protected:
    virtual void estimateLinear() = 0;
    virtual void refineLogScale() = 0;

    // Called by the stages when they give up because of a cancel request.
    void markCancelled();

    const double precision; // 0.00001: smallest descent step / first step, and bracket width

private:
    PointTableModel *model_;
    QVector<double> parameters_;
    cFitPoints points_;
    std::atomic<bool> cancelRequested_;
    bool cancelled_;
};

// How the last descent went (for tests, benchmarks and diagnostics).
struct cDescentStats
{
    enum End {
        NotRun,         // no descent yet
        Skipped,        // the first step h0 is not greater than hmin (0, inf or nan)
        StepBelowMin,   // the ordinary end: the halved step reached hmin
        NonFiniteSum,   // the current sum S0 is inf or nan
        NoDirection,    // the gradient gives no finite, non-zero direction
        IterationCap,   // the trial limit was reached
        Cancelled       // requestCancel() was seen
    };
    End end = NotRun;
    qint64 iterations = 0; // gradient evaluations: at the start and at each accepted point
    qint64 trials = 0;     // trial points, accepted + failed
    qint64 accepted = 0;
    qint64 failed = 0;
};

// IF band model: L(x) = A - 10*log10(1 + (x/Fc)^2), unweighted.
class cIfBandRegressCalculation : public cAbstractRegressCalculation
{
public:
    // The descent ends after this many trials (accepted + failed) at the latest.
    // Most noisy bands need tens of trials, but the step never grows and the descent
    // zig-zags across narrow valleys, so some small tables whose X and Fc are numbers
    // of a few thousand (e.g. Fc = 10.7 kHz given in Hz) take 3e7 to 4.5e7 trials,
    // and tens of seconds, before the step shrinks and the descent ends by itself.
    // The cap sits well above that, so ordinary data keeps its exact result; it ends
    // only a descent that would never end (a sum that stays the same, or equal-sum
    // trials that make no progress). A long fit can be cancelled from the dialog.
    static constexpr qint64 kMaxDescentTrials = 200000000;
    // boundFrequency makes at most this many halvings. 200 halvings shrink any bracket
    // narrower than 2^200 * 0.00001 (about 1.6e55) to the tolerance; above 2^36 the
    // spacing of doubles exceeds 0.00001 and the halving can stall for ever.
    static constexpr int kMaxBoundHalvings = 200;

    cIfBandRegressCalculation() = default;

    static double bandLevel(double x, double a, double fc);

    FitMethod method() const override { return FitMethod::Unweighted; }

    virtual double sumOfSquares(double a, double fc) const;
    double gradientA(double a, double fc) const;
    double gradientFc(double a, double fc) const;

    double boundFrequency(double sMin, double a, double f1, double f2);

    // The steepest descent from (a, fc) with first step h0; (a, fc) end where the
    // descent ends. refineLogScale() runs it; public so tests can start it anywhere.
    void descend(double &a, double &fc, double h0);

    // The trial limit of the descent; kMaxDescentTrials unless a test lowers it.
    void setMaxDescentTrials(qint64 trials) { maxDescentTrials_ = trials; }
    qint64 maxDescentTrials() const { return maxDescentTrials_; }

    const cDescentStats &lastDescent() const { return descent_; }
    int lastBoundHalvings() const { return boundHalvings_; }

protected:
    void estimateLinear() override;
    void refineLogScale() override;

private:
    // gradientA and gradientFc in one pass; each sum gets the same terms in the same
    // order as in the separate functions, so the values are identical.
    void gradient(double a, double fc, double &gA, double &gF) const;

    cDescentStats descent_;
    int boundHalvings_ = 0;
    qint64 maxDescentTrials_ = kMaxDescentTrials;
};

// Weighted IF band model: each residual is divided by the point's dY; only the sum of
// squares differs from the unweighted model (the direction of the descent still
// comes from the unweighted gradient).
//
// A point whose dY is 0 is weighted as if its dY were the smallest non-zero
// |dY| of the table (cFitPoints::zeroDyStandIn); when every dY is 0 all points are
// weighted equally (by 1), which gives exactly the unweighted result.
class cIfBandRegressWeightCalculation : public cIfBandRegressCalculation
{
public:
    cIfBandRegressWeightCalculation() = default;

    FitMethod method() const override { return FitMethod::Weighted; }
    double sumOfSquares(double a, double fc) const override;
};

#endif
