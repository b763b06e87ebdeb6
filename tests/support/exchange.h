#ifndef KESTRAME_TESTS_EXCHANGE_H
#define KESTRAME_TESTS_EXCHANGE_H

// Runs one exchange through a session and waits for its result.

#include <QDeadlineTimer>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "instrument/instrumentsession.h"

// A raw SCPI socket at host:port, as TCPIP0::<host>::<port>::SOCKET names it.
inline Resource socketResource(const QString &host, quint16 port)
{
    Resource r;
    r.kind = Resource::Socket;
    r.host = host;
    r.port = port;
    return r;
}

struct ExchangeOutcome
{
    ExchangeResult result;
    QStringList reports; // the failure reports, "title: text"
};

// Runs `request` and waits for its result; the reports land in `outcome`.
inline ExchangeOutcome runRequest(InstrumentSession &session, const ExchangeRequest &request,
                                  ExchangeOutcome outcome = {})
{
    QObject context;
    QObject::connect(&session, &InstrumentSession::failed, &context,
                     [&outcome](const QString &title, const QString &text) { outcome.reports << title + ": " + text; });
    bool done = false;
    if (!session.request(request, &context, [&](const ExchangeResult &result) {
            outcome.result = result;
            done = true;
        })) {
        QTest::qFail("the session is busy", __FILE__, __LINE__);
        return outcome;
    }
    QDeadlineTimer limit(30000);
    while (!done && !limit.hasExpired())
        QTest::qWait(5);
    if (!done)
        QTest::qFail("no result within 30 s", __FILE__, __LINE__);
    return outcome;
}

inline ExchangeOutcome runExchange(InstrumentSession &session, const QList<QByteArray> &commands,
                                   const QList<QByteArray> &queries, bool asText = false)
{
    ExchangeRequest request;
    for (const QByteArray &c : commands)
        request.command(c);
    for (const QByteArray &q : queries)
        asText ? request.text(q) : request.number(q);
    return runRequest(session, request);
}

// A fresh sweep's query that gets no answer, interrupted while it waits: by a Stop
// (`stop`), which ends it at once with no report and leaves the next exchange a new link,
// or by `killInstrument`, which is a lost connection. The sweep wait is longer than
// runRequest waits, so only a read that gives up at once returns in time. The instrument
// must answer the exchange after the stop.
inline void verifySweepWaitInterrupted(InstrumentSession &session, bool stop, const std::function<void()> &killInstrument)
{
    QTimer::singleShot(200, &session,
                       [&session, stop, killInstrument] { stop ? void(session.abandon()) : killInstrument(); });
    const ExchangeOutcome o =
        runRequest(session, ExchangeRequest().sweep("INIT:IMM;*OPC?", 60000).number("CALC:MARK:X?"));
    QCOMPARE(o.result.reason, stop ? QStringLiteral("stopped") : QStringLiteral("connection lost"));
    QCOMPARE(o.reports.size(), stop ? 0 : 1);
    QVERIFY(!session.isDeviceOpen());
    if (stop) {
        const ExchangeOutcome next = runExchange(session, {}, {"CALC:MARK:X?"});
        QVERIFY2(next.result.ok, qPrintable(next.result.reason));
    }
}

// Fresh sweeps one after the other on an analyser that sweeps (KESTRAME_SIM_SWEEP_MS)
// with noise: each reading waits for a sweep of its own, so no level repeats the last.
inline void verifyFreshSweepsDiffer(InstrumentSession &session)
{
    const ExchangeOutcome stop = runExchange(session, {"INIT:CONT OFF"}, {});
    QVERIFY2(stop.result.ok, qPrintable(stop.result.reason));
    QList<double> levels;
    for (int i = 0; i < 3; ++i) {
        const ExchangeOutcome o =
            runRequest(session, ExchangeRequest().sweep("INIT:IMM;*OPC?", 5000).number("CALC:MARK:Y?"));
        QVERIFY2(o.result.ok, qPrintable(o.result.reason));
        levels << o.result.values.value(0);
    }
    QVERIFY2(levels[0] != levels[1] && levels[1] != levels[2],
             qPrintable(QStringLiteral("%1, %2, %3").arg(levels[0]).arg(levels[1]).arg(levels[2])));
}

inline ExchangeOutcome readMarker(InstrumentSession &session, bool searchPeak = false)
{
    QList<QByteArray> commands;
    if (searchPeak)
        commands << "CALC:MARK:MAX";
    return runExchange(session, commands, {"CALC:MARK:X?", "CALC:MARK:Y?"});
}

#endif
