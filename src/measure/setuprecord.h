#ifndef KESTRAME_SETUPRECORD_H
#define KESTRAME_SETUPRECORD_H

#include <QString>

#include "data/measurementrecord.h"
#include "instrument/commandset.h"
#include "instrument/resource.h"
#include "measure/bench.h"

// Everything a setup of the measurement record says, as the bench measures it.
struct SetupConditions
{
    BenchSettings settings;
    AnalyserCommands commands = AnalyserCommands::preset(AnalyserCommands::Scpi);
    QString analyser;          // resource string
    QString analyserIdentity;  // the reply, or "none (<reason>)"
    bool sweep = false;        // measured by a sweep: the generator and the sweep apply
    QString generator;
    QString generatorIdentity;
    // Where a trace capture or a reference took part: their values as written.
    QString trace;
    QString reference;
};

// The setup's keys in their order: analyser, its identity, commands, fresh sweep,
// readings per point, tolerance, and for a sweep generator, its identity, level and
// sweep; then trace and reference where given.
RecordSetup recordSetup(const SetupConditions &conditions);

// The conditions a setup gives back, for measuring again the same way: the analyser,
// its commands, fresh sweep, readings, tolerance, and the generator and sweep where the
// setup has them (sweep then set). False, with the key that could not be read, when a
// value is not as this version writes it.
bool setupConditions(const RecordSetup &setup, SetupConditions *conditions, QString *badKey = nullptr);

// The value of "commands": the preset's name, or "Custom" and each command on a line of
// its own.
QString commandsValue(const AnalyserCommands &commands);
bool commandsFromValue(const QString &value, AnalyserCommands *commands);

// An identity as the record writes it: the reply, or "none (<reason>)" where none came.
QString identityValue(bool replied, const QString &reply, const QString &reason);

// A resource's canonical string, as parseResource() reads it.
QString resourceText(const Resource &resource);

// The value of "reference": its name, point count, frequency range and the SHA-256 of
// its point lines as Save writes them.
QString referenceValue(const QString &name, const QVector<cPoint> &points);

#endif
