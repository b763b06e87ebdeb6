#ifndef KESTRAME_TESTS_EXCHANGE_H
#define KESTRAME_TESTS_EXCHANGE_H

// Runs one exchange through a session and waits for its result.

#include <QDeadlineTimer>
#include <QtTest>

#include "instrument/instrumentsession.h"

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

inline ExchangeOutcome readMarker(InstrumentSession &session, bool searchPeak = false)
{
    QList<QByteArray> commands;
    if (searchPeak)
        commands << "CALC:MARK:MAX";
    return runExchange(session, commands, {"CALC:MARK:X?", "CALC:MARK:Y?"});
}

#endif
