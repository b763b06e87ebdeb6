#ifndef KESTRAME_CLIRECORD_H
#define KESTRAME_CLIRECORD_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include "data/measurementrecord.h"

struct FitResult;

// The measurement record of the points a command measured, for the files --output
// writes: one row per point with the setup it was made under.
class CliRecord
{
public:
    void add(const SetupRef &setup) { origins.append(RowOrigin::measured(setup)); }
    // The record as it is written now; with a fit when one is given.
    MeasurementRecord record(const FitResult *fit) const;

private:
    RowOrigins origins;
};

// A record's general keys as one JSON object, each value a string as the record has it;
// withSetups adds "setups" (recordSetupsJson) and the rows no setup made.
QByteArray recordGeneralJson(const MeasurementRecord &record, bool withSetups = false);
// Its setups, one JSON object each ("setup", "measured", each key, "rows").
QByteArray recordSetupsJson(const MeasurementRecord &record);

#endif
