#include "instrument/spectrumanalyser.h"

#include <QTimer>

#include <cmath>

#include "instrument/instrumentsession.h"

SpectrumAnalyser::SpectrumAnalyser(InstrumentSession *session, QObject *parent)
    : QObject(parent),
      link(session)
{
}

bool SpectrumAnalyser::ask(const ExchangeRequest &request, QObject *context,
                           const std::function<void(const ExchangeResult &)> &done)
{
    return requestFor(link, request, this, context, done);
}

bool SpectrumAnalyser::identify(QObject *context, AnswerCallback<Identity> done)
{
    ended = false;
    const QByteArray query = analyser.identify.isEmpty() ? AnalyserCommands::preset(AnalyserCommands::Scpi).identify
                                                         : analyser.identify;
    return identifyWith(query, true, context, std::move(done));
}

bool SpectrumAnalyser::identifyWith(const QByteArray &query, bool mayTryOther, QObject *context,
                                    AnswerCallback<Identity> done)
{
    return ask(ExchangeRequest().text(query), context, [this, query, mayTryOther, context, done](const ExchangeResult &result) {
        // An analyser that does not know the query stays silent: ask in the other language.
        const QByteArray other = fallbackIdentifyQuery(query);
        if (!result.ok && result.why == ReadingFailure::NoAnswer && mayTryOther && !other.isEmpty() && !ended
            && identifyWith(other, false, context, done))
            return;
        Identity identity;
        if (result.ok) {
            identity.reply = result.text;
            identity.preset = presetForIdentity(query, result.text);
            link->noteIdentity(result.text);
        }
        done(answerFrom(result, identity));
    });
}

namespace {

// IEEE 488.2: the status byte's event summary bit, and the standard event status
// register's operation complete bit.
constexpr quint8 eventSummaryBit = 0x20;
constexpr quint8 operationCompleteBit = 0x01;

// A line that goes out only while the link's service requests are set up.
void addRequestCommand(ExchangeRequest &request, const QByteArray &line)
{
    if (!line.isEmpty())
        request.command(line).withRequests();
}

} // namespace

QString SpectrumAnalyser::noServiceRequestText()
{
    return QStringLiteral("no service request; waiting by *OPC? from now on");
}

bool SpectrumAnalyser::byServiceRequest() const
{
    return analyser.waitsByServiceRequest() && link->canWaitForServiceRequest()
           && !noRequests.contains(link->resource());
}

void SpectrumAnalyser::addSweepStart(ExchangeRequest &request) const
{
    request.command(analyser.sweepStart);
    if (!byServiceRequest())
        return;
    request.enableServiceRequests();
    addRequestCommand(request, analyser.requestStart);
}

void SpectrumAnalyser::addSweepWait(ExchangeRequest &request, int limitMs) const
{
    if (!byServiceRequest()) {
        request.sweep(analyser.sweepWait, limitMs);
        return;
    }
    // Where the link's requests are not set up, the sweep query is asked instead, and
    // the event status is left alone.
    request.serviceRequest(analyser.requestSweep, eventSummaryBit, analyser.sweepWait, limitMs);
    if (!analyser.eventStatus.isEmpty())
        request.status(analyser.eventStatus, operationCompleteBit).withRequests();
}

ExchangeRequest SpectrumAnalyser::sweepEndRequest() const
{
    ExchangeRequest request;
    // Service requests go off even where the analyser fell back to the query.
    if (analyser.waitsByServiceRequest() && link->canWaitForServiceRequest())
        addRequestCommand(request, analyser.requestEnd);
    request.command(analyser.sweepEnd);
    return request;
}

void SpectrumAnalyser::noteMissedRequest(const ExchangeResult &result, const Resource &resource)
{
    if (!result.serviceRequestMissed || noRequests.contains(resource))
        return;
    noRequests << resource;
    emit notice(noServiceRequestText());
}

bool SpectrumAnalyser::searchPeak(QObject *context, AnswerCallback<MarkerReading> done)
{
    MarkerQuery query;
    query.searchPeak = true;
    return read(query, context, std::move(done));
}

bool SpectrumAnalyser::marker(QObject *context, AnswerCallback<MarkerReading> done)
{
    return read(MarkerQuery(), context, std::move(done));
}

void SpectrumAnalyser::addSweepSteps(ExchangeRequest &request, bool begins, bool wait, int waitMs) const
{
    if (begins)
        addSweepStart(request);
    if (wait)
        addSweepWait(request, waitMs);
}

bool SpectrumAnalyser::askOwing(const ExchangeRequest &request, bool begins, QObject *context,
                                const std::function<void(const ExchangeResult &)> &done)
{
    const Resource resource = link->resource();
    const bool sent = ask(request, context, [this, begins, resource, done](const ExchangeResult &result) {
        noteMissedRequest(result, resource);
        // A device never opened got no "before" commands either.
        if (begins && !result.reached)
            freshSweepsBegun = false;
        done(result);
    });
    if (sent && begins)
        freshSweepsBegun = true;
    return sent;
}

bool SpectrumAnalyser::read(const MarkerQuery &query, QObject *context, AnswerCallback<MarkerReading> done)
{
    ended = false;
    ExchangeRequest request;
    // A set without "before" commands may still have end commands to send.
    addSweepSteps(request, query.beginFreshSweeps, query.waitForSweep, query.sweepWaitMs);
    if (query.searchPeak)
        request.command(analyser.peakSearch);
    if (query.readX)
        request.number(analyser.markerX, ReadingKind::Frequency);
    if (query.readY)
        request.number(analyser.markerY, ReadingKind::Level);
    const bool readX = query.readX && !analyser.markerX.isEmpty();
    return askOwing(request, query.beginFreshSweeps, context, [readX, done](const ExchangeResult &result) {
        MarkerReading reading;
        if (result.ok) {
            reading.x = readX ? result.values.value(0) : 0.0;
            reading.y = result.values.value(readX ? 1 : 0);
        }
        done(answerFrom(result, reading));
    });
}

bool SpectrumAnalyser::span(QObject *context, AnswerCallback<TraceSpan> done)
{
    ended = false;
    ExchangeRequest request;
    request.number(analyser.startQuery).number(analyser.stopQuery).number(analyser.pointsQuery);
    const bool counted = !analyser.pointsQuery.isEmpty();
    return ask(request, context, [counted, done](const ExchangeResult &result) {
        TraceSpan span;
        InstrumentAnswer<TraceSpan> answer = answerFrom(result, span);
        if (result.ok) {
            answer.value.start = result.values.value(0);
            answer.value.stop = result.values.value(1);
            const double points = counted ? result.values.value(2) : 0.0;
            // A count is a whole number; anything else is no count of points.
            if (counted && !(points >= 1 && points <= 1e8 && points == std::floor(points))) {
                answer.ok = false;
                answer.why = ReadingFailure::NotANumber;
                answer.reason = readingFailureText(answer.why, QByteArray::number(points));
            } else {
                answer.value.points = int(points);
            }
        }
        done(answer);
    });
}

bool SpectrumAnalyser::trace(const TraceQuery &query, QObject *context, AnswerCallback<QVector<double>> done)
{
    ended = false;
    ExchangeRequest request;
    addSweepSteps(request, query.beginFreshSweeps, query.waitForSweep, query.sweepWaitMs);
    for (const QByteArray &line : analyser.traceFormatLines())
        request.command(line);
    request.trace(analyser.traceQuery, traceFormatFrom(analyser.traceFormat), query.points);
    return askOwing(request, query.beginFreshSweeps, context,
                    [done](const ExchangeResult &result) { done(answerFrom(result, result.trace)); });
}

bool SpectrumAnalyser::beginFreshSweeps(QObject *context, AnswerCallback<NoValue> done)
{
    ended = false;
    if (analyser.sweepStart.isEmpty() && !byServiceRequest()) {
        // Nothing to send, but the end commands are owed all the same.
        freshSweepsBegun = true;
        QTimer::singleShot(0, context, [done] {
            InstrumentAnswer<NoValue> nothingSent;
            nothingSent.ok = true;
            done(nothingSent);
        });
        return true;
    }
    ExchangeRequest request;
    addSweepStart(request);
    const bool sent = ask(request, context, [this, done](const ExchangeResult &result) {
        if (!result.reached)
            freshSweepsBegun = false;
        done(answerFrom<NoValue>(result));
    });
    if (sent)
        freshSweepsBegun = true;
    return sent;
}

bool SpectrumAnalyser::waitForSweep(int limitMs, QObject *context, AnswerCallback<NoValue> done)
{
    ExchangeRequest request;
    addSweepWait(request, limitMs);
    const Resource resource = link->resource();
    return ask(request, context, [this, resource, done](const ExchangeResult &result) {
        noteMissedRequest(result, resource);
        done(answerFrom<NoValue>(result));
    });
}

bool SpectrumAnalyser::endFreshSweeps(QObject *context, AnswerCallback<NoValue> done)
{
    if (analyser.sweepEnd.isEmpty())
        freshSweepsBegun = false; // nothing to send: nothing is owed
    if (!freshSweepsBegun)
        return false;
    const bool sent = ask(sweepEndRequest(), context,
                          [done](const ExchangeResult &result) { done(answerFrom<NoValue>(result)); });
    if (sent)
        freshSweepsBegun = false;
    return sent;
}

void SpectrumAnalyser::freeRun()
{
    ended = true;
    if (!freshSweepsBegun)
        return;
    freshSweepsBegun = false;
    if (!analyser.sweepEnd.isEmpty())
        link->requestNow(sweepEndRequest());
}

bool SpectrumAnalyser::abandon()
{
    return link->abandon();
}
