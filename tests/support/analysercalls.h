#ifndef KESTRAME_TESTS_ANALYSERCALLS_H
#define KESTRAME_TESTS_ANALYSERCALLS_H

// Runs one call of an instrument driver and waits for its answer.

#include <QObject>
#include <QtTest>

#include <functional>

#include "instrument/instrumentanswer.h"

template <typename T>
InstrumentAnswer<T> awaitAnswer(const std::function<bool(QObject *, AnswerCallback<T>)> &call, int limitMs = 10000)
{
    QObject context;
    InstrumentAnswer<T> answer;
    bool done = false;
    if (!call(&context, [&](const InstrumentAnswer<T> &a) {
            answer = a;
            done = true;
        })) {
        QTest::qFail("the driver is busy", __FILE__, __LINE__);
        return answer;
    }
    if (!QTest::qWaitFor([&] { return done; }, limitMs))
        QTest::qFail("no answer in time", __FILE__, __LINE__);
    return answer;
}

#endif
