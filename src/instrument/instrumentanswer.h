#ifndef KESTRAME_INSTRUMENTANSWER_H
#define KESTRAME_INSTRUMENTANSWER_H

#include <QPointer>
#include <QString>

#include <functional>

#include "instrument/instrumentsession.h"
#include "instrument/reading.h"

// What one call on an instrument driver came to: its value, or why there is none.
template <typename T>
struct InstrumentAnswer
{
    bool ok = false;
    T value{};        // meaningful only when ok
    ReadingFailure why = ReadingFailure::None;
    QString reason;   // the text of why
    QString cause;    // the cause the link's report gave (refused, no route, ...); may be empty
    bool reached = false; // the device was opened: something may have gone out

    // The cause where the link gave one, else the reason.
    QString shownReason() const { return cause.isEmpty() ? reason : cause; }
};

// A call whose answer carries no value: a command that went out, or did not.
struct NoValue
{
};

template <typename T>
InstrumentAnswer<T> answerFrom(const ExchangeResult &result, const T &value = T())
{
    InstrumentAnswer<T> a;
    a.ok = result.ok;
    a.value = value;
    a.why = result.why;
    a.reason = result.reason;
    a.cause = result.failure.reason;
    a.reached = result.reached;
    return a;
}

// Sends `request` through `session` for a driver (`owner`); the result goes to `done`
// unless `context`, whoever asked, is gone by then.
inline bool requestFor(InstrumentSession *session, const ExchangeRequest &request, QObject *owner, QObject *context,
                       const std::function<void(const ExchangeResult &)> &done)
{
    const QPointer<QObject> guard(context);
    return session->request(request, owner, [guard, done](const ExchangeResult &result) {
        if (guard)
            done(result);
    });
}

template <typename T>
using AnswerCallback = std::function<void(const InstrumentAnswer<T> &answer)>;

#endif
