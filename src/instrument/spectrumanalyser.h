#ifndef KESTRAME_SPECTRUMANALYSER_H
#define KESTRAME_SPECTRUMANALYSER_H

#include <QList>
#include <QObject>
#include <QString>

#include "instrument/commandset.h"
#include "instrument/instrumentanswer.h"
#include "instrument/resource.h"

class InstrumentSession;

struct MarkerReading
{
    double x = 0; // Hz
    double y = 0; // the level, when it was read
};

struct Identity
{
    QString reply;                                      // the instrument's own words
    AnalyserCommands::Preset preset = AnalyserCommands::Custom; // the command set it names
};

// The analyser's frequency axis: the span's two ends and the trace's point count.
struct TraceSpan
{
    double start = 0; // Hz
    double stop = 0;  // Hz
    int points = 0;   // 0: the command set has no count query; the trace tells

    bool operator==(const TraceSpan &o) const { return start == o.start && stop == o.stop && points == o.points; }
    bool operator!=(const TraceSpan &o) const { return !(*this == o); }
};

// One trace exchange, in this order: the fresh-sweep "before" commands, a wait for one
// new sweep, the format lines, the trace query.
struct TraceQuery
{
    bool beginFreshSweeps = false;
    bool waitForSweep = false;
    int sweepWaitMs = 10000;
    int points = 0; // the count the trace must have; 0: any
};

// What one exchange with the marker does, in this order: the fresh-sweep "before"
// commands, a wait for one new sweep, the peak search, the marker's X and Y read back.
struct MarkerQuery
{
    bool beginFreshSweeps = false;
    bool waitForSweep = false;
    int sweepWaitMs = 10000;
    bool searchPeak = false;
    bool readX = true;
    bool readY = true;
};

// The spectrum analyser as a bench uses it, over one session, in the language of its
// command set. Every call is one exchange; its answer goes back to the caller, bound
// to the context object. A call made while an exchange is in flight returns false and
// calls nothing.
class SpectrumAnalyser : public QObject
{
    Q_OBJECT

public:
    explicit SpectrumAnalyser(InstrumentSession *session, QObject *parent = nullptr);

    InstrumentSession *session() const { return link; }
    void setCommands(const AnalyserCommands &set) { analyser = set; }
    const AnalyserCommands &commands() const { return analyser; }

    // The identification query (the SCPI one when the set has none); an analyser that
    // does not know it stays silent, so the other preset's query is asked once.
    bool identify(QObject *context, AnswerCallback<Identity> done);
    // Marker to the peak; its X and Y.
    bool searchPeak(QObject *context, AnswerCallback<MarkerReading> done);
    // The marker's X and Y.
    bool marker(QObject *context, AnswerCallback<MarkerReading> done);
    bool read(const MarkerQuery &query, QObject *context, AnswerCallback<MarkerReading> done);

    // The span and point count, as the command set asks them.
    bool span(QObject *context, AnswerCallback<TraceSpan> done);
    // One trace's levels, one per point.
    bool trace(const TraceQuery &query, QObject *context, AnswerCallback<QVector<double>> done);

    // Fresh sweeps: the analyser stops its continuous sweep, each wait starts one sweep
    // and answers once it is done, and the end commands let it sweep on its own again.
    bool beginFreshSweeps(QObject *context, AnswerCallback<NoValue> done);
    bool waitForSweep(int limitMs, QObject *context, AnswerCallback<NoValue> done);
    bool endFreshSweeps(QObject *context, AnswerCallback<NoValue> done);
    // The "before" commands went out and the end commands did not yet.
    bool owesFreeRun() const { return freshSweepsBegun; }
    // As a program ends: the end commands, if owed, go out before this returns (after
    // the exchange in flight). Answers still to come start nothing more.
    void freeRun();

    // Gives up the exchange in flight; false when a read in progress is waited out.
    bool abandon();

    // Said once, when a resource's sweeps are waited for by query from then on.
    static QString noServiceRequestText();

signals:
    // Something the user should know of how the analyser is talked to, for a status line.
    void notice(const QString &text);

private:
    bool ask(const ExchangeRequest &request, QObject *context, const std::function<void(const ExchangeResult &)> &done);
    bool identifyWith(const QByteArray &query, bool mayTryOther, QObject *context, AnswerCallback<Identity> done);
    // Whether the fresh sweeps are waited for by service request: the set has the
    // commands, the link can, and it has not failed to come on this resource.
    bool byServiceRequest() const;
    void addSweepStart(ExchangeRequest &request) const;
    void addSweepWait(ExchangeRequest &request, int limitMs) const;
    ExchangeRequest sweepEndRequest() const;
    // A sweep that was waited for without its request: that resource is waited for by
    // query from then on.
    void noteMissedRequest(const ExchangeResult &result, const Resource &resource);
    // The "before" commands when `begins`, then the wait for a sweep when `wait`.
    void addSweepSteps(ExchangeRequest &request, bool begins, bool wait, int waitMs) const;
    // Asks as ask() does; with `begins` the end commands are owed from then on, unless
    // the device was never reached.
    bool askOwing(const ExchangeRequest &request, bool begins, QObject *context,
                  const std::function<void(const ExchangeResult &)> &done);

    InstrumentSession *link;
    AnalyserCommands analyser = AnalyserCommands::preset(AnalyserCommands::Scpi);
    bool freshSweepsBegun = false;
    bool ended = false; // freeRun came: no follow-up query goes out
    QList<Resource> noRequests; // whose service request did not come
};

#endif
