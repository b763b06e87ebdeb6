#include "measure/outcomes.h"

#include "data/counttext.h"
#include "data/frequencytext.h"

namespace {

// Frequencies in messages keep enough digits to tell a small miss from a hit.
QString hertz(double f)
{
    return QString::number(f, 'g', 10);
}

} // namespace

QString runRefusalText(RunRefusal refusal, double firstX, double movedX)
{
    switch (refusal) {
    case RunRefusal::None:
        break;
    case RunRefusal::MarkerMoved:
        return QStringLiteral("the marker moved from %1 to %2").arg(firstX).arg(movedX);
    case RunRefusal::MeanNotFinite:
        return QStringLiteral("the readings' mean is not finite");
    case RunRefusal::SpreadNotFinite:
        return QStringLiteral("the readings' spread is not finite");
    case RunRefusal::OutsideReference:
        break; // its text names the reference: the outcome holds it
    }
    return QString();
}

QString RunOutcome::reason() const
{
    return kind == Refused && refusal != RunRefusal::OutsideReference ? runRefusalText(refusal, firstX, movedX)
                                                                      : failureText;
}

QString RunOutcome::statusText() const
{
    switch (kind) {
    case Point:
        return pointAddedText(point.x, point.y, point.dY, readings, total);
    case Stopped:
        return stoppedWithoutPointText(readings);
    case Failed:
        return QStringLiteral("Run stopped: reading %1 of %2 failed (%3); no point added")
            .arg(failedReading)
            .arg(total)
            .arg(failureText);
    case Refused:
        return QStringLiteral("Run stopped: %1; no point added").arg(reason());
    case PeakFailed:
        return QStringLiteral("Search Peak: %1").arg(failureText);
    }
    return QString();
}

QString pointAddedText(double x, double y, double dY, int readings, int total)
{
    const QString values = QStringLiteral("X = %1; Y = %2; dY = %3").arg(x).arg(y).arg(dY);
    if (readings >= total)
        return QStringLiteral("Point added: ") + values;
    return QStringLiteral("Point added from %1 of %2 readings: ").arg(readings).arg(total) + values;
}

QString stoppedWithoutPointText(int readings)
{
    return QStringLiteral("Run stopped after %1; no point added")
        .arg(countText(readings, QStringLiteral("reading"), QStringLiteral("readings")));
}

QString SweepStopReason::text() const
{
    switch (kind) {
    case SweepStop::None:
        break;
    case SweepStop::Stopped:
        return readingFailureText(ReadingFailure::Stopped);
    case SweepStop::GeneratorBusy:
        return QStringLiteral("the generator is busy");
    case SweepStop::AnalyserBusy:
        return QStringLiteral("the analyser is busy");
    case SweepStop::GeneratorFailed:
        return QStringLiteral("generator: %1").arg(cause);
    case SweepStop::AnalyserFailed:
        return QStringLiteral("analyser: %1").arg(cause);
    case SweepStop::GeneratorOff:
        return QStringLiteral("generator output is off");
    case SweepStop::GeneratorElsewhere:
        return QStringLiteral("generator at %1 Hz, not %2 Hz").arg(hertz(found), hertz(tuned));
    case SweepStop::GeneratorOffDuring:
        return QStringLiteral("generator output went off during the point");
    case SweepStop::GeneratorMoved:
        return QStringLiteral("generator moved to %1 Hz during the point").arg(hertz(found));
    case SweepStop::MarkerNotNear:
        return QStringLiteral("marker at %1 Hz, not near %2 Hz").arg(hertz(found), hertz(tuned));
    case SweepStop::RunFailed:
    case SweepStop::RunRefused:
    case SweepStop::OutsideReference:
        return cause;
    }
    return QString();
}

QString SweepOutcome::statusText() const
{
    if (done())
        return QStringLiteral("Sweep done: %1").arg(pointCount(kept));
    if (refused())
        return QStringLiteral("Sweep refused: %1").arg(stop.text());
    return QStringLiteral("Sweep stopped at point %1 of %2 (%3); %4 kept")
        .arg(step)
        .arg(steps)
        .arg(stop.text())
        .arg(pointCount(kept));
}

QString CaptureOutcome::statusText() const
{
    switch (kind) {
    case Captured: {
        QString text = QStringLiteral("Trace captured: %1 from %2 to %3")
                           .arg(pointCount(points.size()), frequencyText(start, 6), frequencyText(stop, 6));
        if (belowZero > 0)
            text += QStringLiteral("; %1 at or below 0 Hz left out")
                        .arg(countText(belowZero, QStringLiteral("bin"), QStringLiteral("bins")));
        if (outsideReference > 0)
            text += QStringLiteral("; %1 outside the reference left out")
                        .arg(countText(outsideReference, QStringLiteral("bin"), QStringLiteral("bins")));
        return text;
    }
    case Stopped:
        return QStringLiteral("Capture stopped after trace %1 of %2; no points added").arg(trace).arg(traces);
    case Failed:
        return QStringLiteral("Capture failed: %1; no points added").arg(reason);
    case Refused:
        return QStringLiteral("Capture refused: %1").arg(reason);
    }
    return QString();
}

QString traceProgressText(int trace, int traces)
{
    return QStringLiteral("Trace %1 of %2").arg(trace).arg(traces);
}

QString captureNeedsFreshSweepText()
{
    return QStringLiteral("more than one trace needs \"Fresh sweep per reading\"");
}
