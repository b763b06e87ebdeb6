#ifndef KESTRAME_TESTS_EXCHANGE_H
#define KESTRAME_TESTS_EXCHANGE_H

// Runs one exchange through a session and waits for its result.

#include <QSignalSpy>
#include <QtTest>

#include "instrument/instrumentsession.h"

struct ExchangeOutcome
{
    ExchangeResult result;
    QStringList reports; // the failure reports, "title: text"
};

inline ExchangeOutcome runExchange(InstrumentSession &session, const QList<QByteArray> &commands,
                                   const QList<QByteArray> &queries, bool asText = false)
{
    ExchangeOutcome outcome;
    QObject context;
    QObject::connect(&session, &InstrumentSession::failed, &context,
                     [&outcome](const QString &title, const QString &text) { outcome.reports << title + ": " + text; });
    QSignalSpy done(&session, &InstrumentSession::finished);
    const quint64 id = asText ? session.queryText(queries.value(0)) : session.exchange(commands, queries);
    if (!id) {
        QTest::qFail("the session is busy", __FILE__, __LINE__);
        return outcome;
    }
    if (!done.wait(10000)) {
        QTest::qFail("no result within 10 s", __FILE__, __LINE__);
        return outcome;
    }
    outcome.result = done[0][1].value<ExchangeResult>();
    return outcome;
}

inline ExchangeOutcome readMarker(InstrumentSession &session, bool searchPeak = false)
{
    QList<QByteArray> commands;
    if (searchPeak)
        commands << "CALC:MARK:MAX";
    return runExchange(session, commands, {"CALC:MARK:X?", "CALC:MARK:Y?"});
}

#endif
