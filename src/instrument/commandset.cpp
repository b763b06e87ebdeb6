#include "instrument/commandset.h"

#include <charconv>

AnalyserCommands AnalyserCommands::preset(Preset preset)
{
    if (preset == Hp856x) {
        // TDF P: the trace as ASCII numbers; it always has 601 points.
        AnalyserCommands hp{"MKF?", "MKA?", "MKPK HI", "ID?", "SNGLS", "TS;DONE?", "CONTS"};
        hp.traceFormat = "TDF P";
        hp.traceQuery = "TRA?";
        hp.startQuery = "FA?";
        hp.stopQuery = "FB?";
        hp.pointsQuery = QByteArray();
        return hp;
    }
    AnalyserCommands set{"CALC:MARK:X?", "CALC:MARK:Y?", "CALC:MARK:MAX", "*IDN?",
                         "INIT:CONT OFF", "INIT:IMM;*OPC?", "INIT:CONT ON"};
    if (preset == Custom)
        return set;
    // The operation complete event (ESE bit 0) sets ESB in the status byte, which asks
    // for service (SRE bit 5); *ESR? reads the event and clears it for the next sweep.
    set.sweepWaitBy = SweepWaitBy::ServiceRequest;
    set.requestStart = "*CLS;*ESE 1;*SRE 32";
    set.requestSweep = "INIT:IMM;*OPC";
    set.eventStatus = "*ESR?";
    set.requestEnd = "*SRE 0";
    return set;
}

QList<QByteArray> AnalyserCommands::traceFormatLines() const
{
    QList<QByteArray> lines;
    for (const QByteArray &line : traceFormat.split('\n')) {
        const QByteArray command = line.trimmed();
        if (!command.isEmpty())
            lines << command;
    }
    return lines;
}

QStringList AnalyserCommands::storedFields() const
{
    QStringList fields;
    for (const QByteArray *f : {&markerX, &markerY, &peakSearch, &identify, &sweepStart, &sweepWait, &sweepEnd,
                                &traceFormat, &traceQuery, &startQuery, &stopQuery, &pointsQuery})
        fields << QString::fromLatin1(*f);
    return fields;
}

bool AnalyserCommands::fromStoredFields(const QStringList &fields, AnalyserCommands *set)
{
    if (fields.size() != 7 && fields.size() != 12)
        return false;
    AnalyserCommands read;
    QByteArray *targets[] = {&read.markerX,     &read.markerY,    &read.peakSearch, &read.identify,
                             &read.sweepStart,  &read.sweepWait,  &read.sweepEnd,   &read.traceFormat,
                             &read.traceQuery,  &read.startQuery, &read.stopQuery,  &read.pointsQuery};
    for (int i = 0; i < fields.size(); ++i)
        *targets[i] = fields[i].toLatin1();
    if (!read.isUsable())
        return false;
    *set = read;
    return true;
}

QStringList AnalyserCommands::presetNames()
{
    return {QStringLiteral("SCPI (CALC:MARK)"), QStringLiteral("HP 8560/8590 series"), QStringLiteral("Custom")};
}

QString AnalyserCommands::presetName(Preset preset)
{
    return presetNames().value(preset);
}

AnalyserCommands::Preset AnalyserCommands::matchingPreset() const
{
    for (Preset p : {Scpi, Hp856x})
        if (*this == preset(p))
            return p;
    return Custom;
}

AnalyserCommands::Preset otherIdentifyPreset(AnalyserCommands::Preset preset)
{
    return preset == AnalyserCommands::Hp856x ? AnalyserCommands::Scpi : AnalyserCommands::Hp856x;
}

QByteArray fallbackIdentifyQuery(const QByteArray &query)
{
    for (AnalyserCommands::Preset p : {AnalyserCommands::Scpi, AnalyserCommands::Hp856x}) {
        if (AnalyserCommands::preset(p).identify == query)
            return AnalyserCommands::preset(otherIdentifyPreset(p)).identify;
    }
    return QByteArray();
}

AnalyserCommands::Preset presetForIdentity(const QByteArray &query, const QString &reply)
{
    if (reply.startsWith(QLatin1String("HP85"), Qt::CaseInsensitive))
        return AnalyserCommands::Hp856x;
    if (query == AnalyserCommands::preset(AnalyserCommands::Scpi).identify)
        return AnalyserCommands::Scpi;
    return AnalyserCommands::Custom;
}

GeneratorCommands GeneratorCommands::preset(Preset)
{
    return GeneratorCommands{":FREQ ", ":POW ", ":OUTP ON", ":OUTP OFF", ":FREQ?", ":OUTP?"};
}

QByteArray GeneratorCommands::frequencyCommand(double hz) const
{
    return frequency + scpiNumber(hz);
}

QByteArray GeneratorCommands::powerCommand(double dbm) const
{
    return power + scpiNumber(dbm);
}

QByteArray scpiNumber(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QByteArray(text, int(result.ptr - text));
}
