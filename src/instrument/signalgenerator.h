#ifndef KESTRAME_SIGNALGENERATOR_H
#define KESTRAME_SIGNALGENERATOR_H

#include <QObject>

#include "instrument/commandset.h"
#include "instrument/instrumentanswer.h"

class InstrumentSession;

struct GeneratorState
{
    bool on = false;
    double hz = 0;
};

// The signal generator as a bench uses it, over one session, in the language of its
// command set. As with the analyser, each call is one exchange whose answer goes back
// to the caller; a call made while one is in flight returns false and calls nothing.
class SignalGenerator : public QObject
{
    Q_OBJECT

public:
    explicit SignalGenerator(InstrumentSession *session, QObject *parent = nullptr);

    InstrumentSession *session() const { return link; }
    void setCommands(const GeneratorCommands &set) { generator = set; }
    const GeneratorCommands &commands() const { return generator; }

    // The level set, then the output on.
    bool start(double dbm, QObject *context, AnswerCallback<NoValue> done);
    bool tune(double hz, QObject *context, AnswerCallback<NoValue> done);
    // Whether the output is on ("1", "ON" and "+1" all say so) and the frequency.
    bool state(QObject *context, AnswerCallback<GeneratorState> done);
    bool off(QObject *context, AnswerCallback<NoValue> done);
    // The generator's own words for what it is (*IDN?, which every SCPI generator knows).
    bool identify(QObject *context, AnswerCallback<QString> done);
    // As a program ends: the output off before this returns (after the exchange in flight).
    void offNow();

    bool abandon();

private:
    bool ask(const ExchangeRequest &request, QObject *context, const std::function<void(const ExchangeResult &)> &done);

    InstrumentSession *link;
    GeneratorCommands generator = GeneratorCommands::preset(GeneratorCommands::Scpi);
};

// What a reply to the output query says: on, off, or (false) neither.
bool outputStateFromReply(const QString &reply, bool *on);

#endif
