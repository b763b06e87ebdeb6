#ifndef KESTRAME_CLIOPTIONS_H
#define KESTRAME_CLIOPTIONS_H

#include <QList>
#include <QString>
#include <QStringList>

#include "fit/fitmethod.h" // fitMethodNames(): what --method and --fit take
#include "instrument/commandset.h"
#include "measure/sweep.h"

// What kestrame-cli was asked to do, read from its arguments alone: no settings are
// read or written, so a command line says everything.

enum class CliCommand { None, Fit, List, Identify, Point, Sweep, Trace };

// Exit codes. When several apply, the first of Usage, Failure, CheckFailed wins.
namespace CliExit {
constexpr int Done = 0;
constexpr int Failure = 1;     // an instrument or fit failure
constexpr int Usage = 2;       // an unknown option, a bad number, a file that cannot be opened
constexpr int CheckFailed = 3; // a --check range not met
} // namespace CliExit

// The exit code of two outcomes together.
int combinedExit(int a, int b);

// One --check NAME=LOW..HIGH: after the fit, the named result must lie in [low, high].
struct CliCheck
{
    QString name; // A, Fc, Fb or Ft
    double low = 0.0;
    double high = 0.0;
};

// Reads NAME=LOW..HIGH, split at the first '=' and at "..", so that "A=-31..-29" works.
// The limits of Fc, Fb and Ft are frequencies; those of A plain numbers. On failure
// returns false with a message for the user in *error.
bool parseCheck(const QString &text, CliCheck *check, QString *error);

// A finite frequency as the frequency boxes take it ("2.5e7", "10MHz", "250 kHz").
bool parseFrequency(const QString &text, double *hz);

// What is sent to the analyser: a preset, or the Custom set's own commands.
struct AnalyserCommandOptions
{
    QString preset = QStringLiteral("scpi"); // scpi, hp8560, or custom when any field is given
    // The Custom fields: null when not given.
    QString markerX;
    QString markerY;
    QString peak;
    QString sweepStart;
    QString sweepQuery;
    QString sweepEnd;
    QStringList traceFormat; // one command per --trace-format; null list: not given
    bool traceFormatGiven = false;
    QString traceQuery;
    QString startQuery;
    QString stopQuery;
    QString pointsQuery;
    bool freshSweep = false;
    double sweepWaitS = 0.0; // 0: the command set's own limit
};

// The command set the options name: a preset, or the SCPI set with the Custom fields
// given replacing its own (a field given empty sends nothing).
AnalyserCommands analyserCommands(const AnalyserCommandOptions &options);

struct CliOptions
{
    CliCommand command = CliCommand::None;
    bool json = false;
    bool quiet = false;

    // fit, and sweep's --fit (empty there: no fit)
    QString method = QStringLiteral("lm");
    QList<CliCheck> checks;
    QStringList files;

    // instruments
    QString analyser;
    QString generator;
    AnalyserCommandOptions commands;
    int readings = 10;
    bool peak = false;
    SweepSettings sweep;
    QString output;
    bool plain = false; // --output without the measurement record
    int traces = 10;   // trace: how many traces are averaged
    QString reference; // point, sweep, trace: the reference file; empty: none
};

struct CliParse
{
    enum class Outcome { Run, Help, Version, Fail };
    Outcome outcome = Outcome::Fail;
    CliOptions options;
    QString text; // the help or version text, or what was wrong
};

// arguments[0] is the program, as in argv.
CliParse parseCliArguments(const QStringList &arguments);

#endif
