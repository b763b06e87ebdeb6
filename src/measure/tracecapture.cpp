#include "measure/tracecapture.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

#include "measure/reference.h"
#include "measure/runstatistics.h"

CaptureOutcome capturePoints(const TraceSpan &span, const QVector<double> &sums, const QVector<double> &squares,
                             int traces, const Reference *reference)
{
    CaptureOutcome outcome;
    outcome.kind = CaptureOutcome::Captured;
    outcome.trace = outcome.traces = traces;
    const int n = sums.size();
    outcome.tracePoints = n;
    outcome.points.reserve(n);
    const double step = n > 1 ? (span.stop - span.start) / (n - 1) : 0.0;
    const bool relative = reference && reference->isSet();
    bool first = true;
    for (int i = 0; i < n; ++i) {
        // The last bin is the span's end exactly, not a sum of steps.
        const double x = i == n - 1 ? span.stop : span.start + i * step;
        if (!(x > 0)) {
            ++outcome.belowZero;
            continue;
        }
        cPoint point{x, runMean(sums[i], traces), runSpread(sums[i], squares[i], traces)};
        if (relative && !reference->relative(point, &point, nullptr)) {
            ++outcome.outsideReference;
            continue;
        }
        if (first)
            outcome.start = x;
        first = false;
        outcome.stop = x;
        outcome.points << point;
    }
    return outcome;
}

TraceCapture::TraceCapture(SpectrumAnalyser *analyser, QObject *parent)
    : QObject(parent),
      analyser(analyser)
{
}

void TraceCapture::start(const CaptureSettings &chosen)
{
    if (current != State::Idle)
        return;
    settings = chosen;
    traces = std::max(1, settings.traces);
    fresh = settings.freshSweep && analyser->commands().canFreshSweep();
    CaptureOutcome refused;
    refused.kind = CaptureOutcome::Refused;
    refused.traces = traces;
    refused.reason = refusal(settings);
    if (!refused.reason.isEmpty()) {
        emit ended(refused);
        return;
    }
    stopAsked = false;
    taken = 0;
    sums.clear();
    squares.clear();
    ++generation;
    current = State::Spanning;
    emit runningChanged(true);
    emit progress(0, traces);
    const unsigned asked = generation;
    if (!analyser->span(this, [this, asked](const InstrumentAnswer<TraceSpan> &a) {
            if (asked == generation)
                spanned(a);
        }))
        fail(ReadingFailure::Busy, readingFailureText(ReadingFailure::Busy));
}

QString TraceCapture::refusal(const CaptureSettings &chosen) const
{
    if (chosen.traces > 1 && !(chosen.freshSweep && analyser->commands().canFreshSweep()))
        return captureNeedsFreshSweepText();
    if (!analyser->commands().canReadTrace())
        return QStringLiteral("the command set has no trace query and span queries");
    return QString();
}

void TraceCapture::stop()
{
    if (current == State::Spanning || current == State::Tracing)
        stopAsked = true;
}

void TraceCapture::shutdown()
{
    if (current == State::Idle)
        return;
    ++generation;
    analyser->abandon();
    current = State::Idle;
    emit progress(0, traces);
    emit runningChanged(false);
}

void TraceCapture::spanned(const InstrumentAnswer<TraceSpan> &answer)
{
    if (!answer.ok) {
        fail(answer.why, answer.shownReason());
        return;
    }
    span = answer.value;
    if (span.points != 0 && span.points < 2) {
        fail(ReadingFailure::None, QStringLiteral("a trace of fewer than 2 points"));
        return;
    }
    if (stopAsked) {
        CaptureOutcome stopped;
        stopped.kind = CaptureOutcome::Stopped;
        stopped.traces = traces;
        end(stopped);
        return;
    }
    nextTrace();
}

void TraceCapture::nextTrace()
{
    current = State::Tracing;
    emit traceStarted(taken + 1, traces);
    TraceQuery query;
    query.beginFreshSweeps = fresh && taken == 0;
    query.waitForSweep = fresh;
    query.sweepWaitMs = settings.sweepWaitMs;
    // Without a count query the first trace tells the count, and the others must keep it.
    query.points = span.points != 0 ? span.points : sums.size();
    const unsigned asked = generation;
    if (!analyser->trace(query, this, [this, asked](const InstrumentAnswer<QVector<double>> &a) {
            if (asked == generation)
                traced(a);
        }))
        fail(ReadingFailure::Busy, readingFailureText(ReadingFailure::Busy));
}

void TraceCapture::traced(const InstrumentAnswer<QVector<double>> &answer)
{
    ++taken;
    if (!answer.ok) {
        fail(answer.why, answer.shownReason());
        return;
    }
    const QVector<double> &levels = answer.value;
    if (levels.size() < 2) {
        fail(ReadingFailure::None, QStringLiteral("a trace of fewer than 2 points"));
        return;
    }
    if (sums.isEmpty()) {
        sums.fill(0.0, levels.size());
        squares.fill(0.0, levels.size());
    }
    // The sums a run keeps, one pair per bin, summed one trace at a time in order.
    double *sum = sums.data();
    double *square = squares.data();
    for (int i = 0; i < levels.size(); ++i) {
        sum[i] += levels[i];
        square[i] += levels[i] * levels[i];
    }
    emit progress(taken, traces);
    if (stopAsked && taken < traces) {
        CaptureOutcome stopped;
        stopped.kind = CaptureOutcome::Stopped;
        stopped.trace = taken;
        stopped.traces = traces;
        end(stopped);
        return;
    }
    if (taken < traces) {
        nextTrace();
        return;
    }
    current = State::Respanning;
    const unsigned asked = generation;
    if (!analyser->span(this, [this, asked](const InstrumentAnswer<TraceSpan> &a) {
            if (asked == generation)
                respanned(a);
        }))
        fail(ReadingFailure::Busy, readingFailureText(ReadingFailure::Busy));
}

void TraceCapture::respanned(const InstrumentAnswer<TraceSpan> &answer)
{
    if (!answer.ok) {
        fail(answer.why, answer.shownReason());
        return;
    }
    if (answer.value != span) {
        fail(ReadingFailure::None, QStringLiteral("the analyser's span changed during the capture"));
        return;
    }
    end(capturePoints(span, sums, squares, traces, reference));
}

void TraceCapture::fail(ReadingFailure why, const QString &reason)
{
    CaptureOutcome failed;
    failed.kind = CaptureOutcome::Failed;
    failed.trace = taken;
    failed.traces = traces;
    failed.failure = why;
    failed.reason = reason;
    end(failed);
}

void TraceCapture::end(const CaptureOutcome &outcome)
{
    current = State::Ending;
    const unsigned asked = generation;
    // A capture that never reached the analyser owes it nothing: the driver knows.
    if (fresh && analyser->owesFreeRun()
        && analyser->endFreshSweeps(this, [this, asked, outcome](const InstrumentAnswer<NoValue> &) {
               if (asked == generation)
                   deliver(outcome);
           }))
        return;
    // Delivered from the event loop, as an answer would be: a start refused while busy
    // does not end inside its own call.
    QTimer::singleShot(0, this, [this, asked, outcome] {
        if (asked == generation)
            deliver(outcome);
    });
}

void TraceCapture::deliver(const CaptureOutcome &outcome)
{
    sums.clear();
    squares.clear();
    current = State::Idle;
    if (outcome.kind != CaptureOutcome::Captured)
        emit progress(0, traces);
    emit runningChanged(false);
    emit ended(outcome);
}
