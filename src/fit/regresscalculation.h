#ifndef KESTRAME_REGRESSCALCULATION_H
#define KESTRAME_REGRESSCALCULATION_H

#include <QVector>

#include <atomic>

#include "fit/fitmethod.h"
#include "fit/fitpoints.h"
#include "fit/fitresult.h"

// A fit as an object: holds a snapshot of the points, the result vector, and runs
// the fit as two stages (a first estimate, then a refinement), each done by the
// method's functions (banddescent.h, bandlmmethod.h).
//
// The points are given as a snapshot (setPoints), so calculate() may run on another
// thread than the one that took it, and a fit can be cancelled from any thread with
// requestCancel().
class cAbstractRegressCalculation
{
public:
    cAbstractRegressCalculation();
    virtual ~cAbstractRegressCalculation();

    cAbstractRegressCalculation(const cAbstractRegressCalculation &) = delete;
    cAbstractRegressCalculation &operator=(const cAbstractRegressCalculation &) = delete;

    // The points to fit, as the Calculate command takes them from the table.
    void setPoints(cFitPoints points);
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

    // Thread-safe: asks a running (or the next) calculate() to stop soon. The
    // refinements poll it before every step of their searches.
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
    // The request as a flag for the methods' functions to poll.
    const std::atomic<bool> *cancelFlag() const { return &cancelRequested_; }

    const double precision; // 0.00001: smallest descent step / first step, and bracket width

private:
    QVector<double> parameters_;
    cFitPoints points_;
    std::atomic<bool> cancelRequested_;
    bool cancelled_;
};

#endif
