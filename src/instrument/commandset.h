#ifndef KESTRAME_COMMANDSET_H
#define KESTRAME_COMMANDSET_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the tool sends to the analyser, in one place. A line may hold several commands
// separated by ';': it goes out as one line, as instruments expect it.
struct AnalyserCommands
{
    enum Preset { Scpi, Hp856x, Custom };

    QByteArray markerX;     // query: the marker's frequency
    QByteArray markerY;     // query: the marker's level
    QByteArray peakSearch;  // command: marker to the trace's peak
    QByteArray identify;    // query: the instrument's name
    QByteArray sweepStart;  // commands sent once before the first fresh reading
    QByteArray sweepWait;   // query sent before each reading; answers when one sweep is done
    QByteArray sweepEnd;    // commands sent once at the end
    // The trace: a set made without them (one stored before they existed) has the SCPI ones.
    QByteArray traceFormat = "FORM REAL,32\nFORM:BORD SWAP"; // commands, one per line, before each trace
    QByteArray traceQuery = "TRAC:DATA? TRACE1";             // query: the trace's levels
    QByteArray startQuery = "FREQ:STAR?";                    // query: the span's first frequency
    QByteArray stopQuery = "FREQ:STOP?";                     // query: its last
    QByteArray pointsQuery = "SWE:POIN?";                    // query: the trace's point count; empty: the trace says

    // How a fresh sweep is waited for: by sweepWait's reply, or, where the link can, by
    // the analyser's service request as IEEE 488.2 status reporting gives it (sweepWait
    // is asked where the link cannot).
    enum class SweepWaitBy { Query, ServiceRequest };
    SweepWaitBy sweepWaitBy = SweepWaitBy::Query;
    QByteArray requestStart{}; // after sweepStart: a service request for the operation complete event
    QByteArray requestSweep{}; // per reading: one sweep, announced when done
    QByteArray eventStatus{};  // query after the request: the standard event status, which it clears
    QByteArray requestEnd{};   // before sweepEnd: no more service requests

    // The wait is by service request (the set has its commands).
    bool waitsByServiceRequest() const
    {
        return sweepWaitBy == SweepWaitBy::ServiceRequest && !requestSweep.isEmpty();
    }

    // The preset's commands; Custom starts from the SCPI ones, waiting by its sweep query.
    static AnalyserCommands preset(Preset preset);
    // Combo texts, in Preset order.
    static QStringList presetNames();
    static QString presetName(Preset preset);
    // The preset whose commands these are, else Custom.
    Preset matchingPreset() const;

    // X, Y and the peak search are what every reading needs.
    bool isUsable() const { return !markerX.isEmpty() && !markerY.isEmpty() && !peakSearch.isEmpty(); }
    // A fresh sweep needs a query that says when the sweep is done.
    bool canFreshSweep() const { return !sweepWait.isEmpty(); }
    // A trace needs its query and the span's two ends.
    bool canReadTrace() const { return !traceQuery.isEmpty() && !startQuery.isEmpty() && !stopQuery.isEmpty(); }
    // The format lines, each a command of its own.
    QList<QByteArray> traceFormatLines() const;

    // The set as stored, one string per field in this order (format lines joined by LF).
    QStringList storedFields() const;
    // A stored set: seven fields (stored before the trace commands, which it takes from
    // SCPI) or twelve. False when it is neither or lacks what every reading needs.
    static bool fromStoredFields(const QStringList &fields, AnalyserCommands *set);

    bool operator==(const AnalyserCommands &o) const
    {
        return markerX == o.markerX && markerY == o.markerY && peakSearch == o.peakSearch && identify == o.identify
               && sweepStart == o.sweepStart && sweepWait == o.sweepWait && sweepEnd == o.sweepEnd
               && sweepWaitBy == o.sweepWaitBy && requestStart == o.requestStart && requestSweep == o.requestSweep
               && eventStatus == o.eventStatus && requestEnd == o.requestEnd
               && traceFormat == o.traceFormat && traceQuery == o.traceQuery && startQuery == o.startQuery
               && stopQuery == o.stopQuery && pointsQuery == o.pointsQuery;
    }
    bool operator!=(const AnalyserCommands &o) const { return !(*this == o); }
};

// The preset to try when `preset`'s identification query gets no answer: the other one.
AnalyserCommands::Preset otherIdentifyPreset(AnalyserCommands::Preset preset);
// The identification query to try when `query` got no answer: the other preset's
// (an analyser that does not know a query stays silent). Empty when `query` is none of
// the presets' own: a Custom query is asked as it is, and only once.
QByteArray fallbackIdentifyQuery(const QByteArray &query);

// The preset an identification reply names: HP85… the HP set; anything else answering
// *IDN? the SCPI set.
AnalyserCommands::Preset presetForIdentity(const QByteArray &query, const QString &reply);

// What the tool sends to the signal generator, in one place as the analyser's are. A
// command that carries a number is its text with the number put after it.
struct GeneratorCommands
{
    enum Preset { Scpi };

    QByteArray frequency;      // command, the frequency in Hz after it
    QByteArray power;          // command, the level in dBm after it
    QByteArray outputOn;       // command
    QByteArray outputOff;      // command
    QByteArray frequencyQuery; // query: the frequency in Hz
    QByteArray outputQuery;    // query: whether the output is on

    static GeneratorCommands preset(Preset preset);

    QByteArray frequencyCommand(double hz) const;
    QByteArray powerCommand(double dbm) const;
};

// The shortest text that reads back to the same double, for SCPI commands.
QByteArray scpiNumber(double value);

#endif
