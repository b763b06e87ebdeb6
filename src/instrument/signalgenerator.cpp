#include "instrument/signalgenerator.h"

#include <QPointer>

#include "instrument/instrumentsession.h"

bool outputStateFromReply(const QString &reply, bool *on)
{
    const QString t = reply.trimmed();
    if (t.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0) {
        *on = true;
        return true;
    }
    if (t.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0) {
        *on = false;
        return true;
    }
    // 1, +1, 0, and numbers as some generators put them (1.0, +1.000E+00).
    RawReply raw;
    raw.status = RawReply::Received;
    raw.bytes = t.toUtf8() + '\n';
    const Reading number = readingFromReply(raw);
    if (!number.ok)
        return false;
    *on = number.value != 0.0;
    return true;
}

SignalGenerator::SignalGenerator(InstrumentSession *session, QObject *parent)
    : QObject(parent),
      link(session)
{
}

bool SignalGenerator::ask(const ExchangeRequest &request, QObject *context,
                           const std::function<void(const ExchangeResult &)> &done)
{
    return requestFor(link, request, this, context, done);
}

bool SignalGenerator::start(double dbm, QObject *context, AnswerCallback<NoValue> done)
{
    return ask(ExchangeRequest().command(generator.powerCommand(dbm)).command(generator.outputOn), context,
               [done](const ExchangeResult &result) { done(answerFrom<NoValue>(result)); });
}

bool SignalGenerator::tune(double hz, QObject *context, AnswerCallback<NoValue> done)
{
    return ask(ExchangeRequest().command(generator.frequencyCommand(hz)), context,
               [done](const ExchangeResult &result) { done(answerFrom<NoValue>(result)); });
}

bool SignalGenerator::state(QObject *context, AnswerCallback<GeneratorState> done)
{
    return ask(ExchangeRequest().text(generator.outputQuery).number(generator.frequencyQuery), context,
               [done](const ExchangeResult &result) {
                   InstrumentAnswer<GeneratorState> answer = answerFrom<GeneratorState>(result);
                   if (result.ok && !outputStateFromReply(result.text, &answer.value.on)) {
                       answer.ok = false;
                       answer.why = ReadingFailure::NotANumber;
                       answer.reason = readingFailureText(answer.why, result.text.toUtf8());
                   }
                   answer.value.hz = result.values.value(0);
                   done(answer);
               });
}

bool SignalGenerator::off(QObject *context, AnswerCallback<NoValue> done)
{
    return ask(ExchangeRequest().command(generator.outputOff), context,
               [done](const ExchangeResult &result) { done(answerFrom<NoValue>(result)); });
}

void SignalGenerator::offNow()
{
    link->requestNow(ExchangeRequest().command(generator.outputOff));
}

bool SignalGenerator::abandon()
{
    return link->abandon();
}

bool SignalGenerator::identify(QObject *context, AnswerCallback<QString> done)
{
    return ask(ExchangeRequest().text("*IDN?"), context,
               [done](const ExchangeResult &result) { done(answerFrom(result, result.text)); });
}
