#include "measure/setuprecord.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "data/numbertext.h"

namespace {

// The Custom set's commands, each on a line "<name>: <command>".
struct CommandField
{
    const char *name;
    QByteArray AnalyserCommands::*field;
};
const CommandField commandFields[] = {
    {"marker X", &AnalyserCommands::markerX},       {"marker Y", &AnalyserCommands::markerY},
    {"peak search", &AnalyserCommands::peakSearch}, {"identify", &AnalyserCommands::identify},
    {"sweep start", &AnalyserCommands::sweepStart}, {"sweep query", &AnalyserCommands::sweepWait},
    {"sweep end", &AnalyserCommands::sweepEnd},
};

QString number(double value)
{
    return recordNumber(value);
}

bool readNumberText(const QString &text, double *value)
{
    return readNumber(text.trimmed(), value) && std::isfinite(*value);
}

// "on, wait 10000 ms" or "off, wait 10000 ms".
QString freshSweepValue(bool on, int waitMs)
{
    return QStringLiteral("%1, wait %2 ms").arg(on ? QStringLiteral("on") : QStringLiteral("off")).arg(waitMs);
}

// "1000000 Hz to 25000000 Hz, 11 points, log, settle 200 ms".
QString sweepValue(const SweepSettings &s)
{
    return QStringLiteral("%1 Hz to %2 Hz, %3 points, %4, settle %5 ms")
        .arg(number(s.start), number(s.stop))
        .arg(s.points)
        .arg(s.logSpacing ? QStringLiteral("log") : QStringLiteral("linear"))
        .arg(s.settleMs);
}

} // namespace

QString commandsValue(const AnalyserCommands &commands)
{
    const AnalyserCommands::Preset preset = commands.matchingPreset();
    QString value = AnalyserCommands::presetName(preset);
    if (preset != AnalyserCommands::Custom)
        return value;
    for (const CommandField &f : commandFields)
        value += QStringLiteral("\n%1: %2").arg(QLatin1String(f.name), QString::fromLatin1(commands.*f.field));
    return value;
}

bool commandsFromValue(const QString &value, AnalyserCommands *commands)
{
    const QStringList lines = value.split(QLatin1Char('\n'));
    for (AnalyserCommands::Preset p : {AnalyserCommands::Scpi, AnalyserCommands::Hp856x}) {
        if (lines.size() == 1 && lines.first() == AnalyserCommands::presetName(p)) {
            *commands = AnalyserCommands::preset(p);
            return true;
        }
    }
    if (lines.first() != AnalyserCommands::presetName(AnalyserCommands::Custom))
        return false;
    AnalyserCommands set = AnalyserCommands::preset(AnalyserCommands::Scpi);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(QLatin1String(": "));
        const auto *f = std::find_if(std::begin(commandFields), std::end(commandFields), [&](const CommandField &c) {
            return colon > 0 && lines.at(i).leftRef(colon) == QLatin1String(c.name);
        });
        if (f == std::end(commandFields))
            return false;
        set.*f->field = lines.at(i).mid(colon + 2).toLatin1();
    }
    *commands = set;
    return true;
}

QString identityValue(bool replied, const QString &reply, const QString &reason)
{
    return replied ? reply.trimmed() : QStringLiteral("none (%1)").arg(reason);
}

QString resourceText(const Resource &r)
{
    const QString board = r.board ? QString::number(r.board) : QStringLiteral("0");
    switch (r.kind) {
    case Resource::Gpib:
        return gpibResourceText(r.address, r.board);
    case Resource::Socket:
        return QStringLiteral("TCPIP%1::%2::%3::SOCKET").arg(board, r.host).arg(r.port);
    case Resource::Vxi11:
        return QStringLiteral("TCPIP%1::%2::%3::INSTR").arg(board, r.host, r.device);
    case Resource::Hislip:
        return r.port == 4880 ? QStringLiteral("TCPIP%1::%2::%3::INSTR").arg(board, r.host, r.device)
                              : QStringLiteral("TCPIP%1::%2::%3,%4::INSTR").arg(board, r.host, r.device).arg(r.port);
    case Resource::Usb:
        break;
    }
    return usbResourceText(r.vendor, r.product, r.serial, r.usbInterface, r.board);
}

QString referenceValue(const QString &name, const QVector<cPoint> &points)
{
    double low = 0.0, high = 0.0;
    for (int i = 0; i < points.size(); ++i) {
        low = i ? std::min(low, points.at(i).x) : points.at(i).x;
        high = i ? std::max(high, points.at(i).x) : points.at(i).x;
    }
    return QStringLiteral("%1, %2 points, %3 Hz to %4 Hz, sha256 %5")
        .arg(name)
        .arg(points.size())
        .arg(number(low), number(high), pointLinesSha256(points));
}

RecordSetup recordSetup(const SetupConditions &c)
{
    const BenchSettings &s = c.settings;
    RecordSetup setup;
    RecordEntries &e = setup.entries;
    e.append({RecordKey::analyser, c.analyser});
    e.append({RecordKey::analyserIdentity, c.analyserIdentity});
    e.append({RecordKey::commands, commandsValue(c.commands)});
    // A sweep takes its fresh sweep from its own settings, the wait from the run's.
    e.append({RecordKey::freshSweep, freshSweepValue(c.sweep ? s.sweep.freshSweep : s.freshSweep, s.sweepWaitMs)});
    e.append({RecordKey::readingsPerPoint, QString::number(s.readingsPerPoint)});
    e.append({RecordKey::tolerance,
              QStringLiteral("%1 %").arg(number(c.sweep ? s.sweep.tolerancePercent : s.tolerancePercent))});
    if (c.sweep) {
        e.append({RecordKey::generator, c.generator});
        e.append({RecordKey::generatorIdentity, c.generatorIdentity});
        e.append({RecordKey::level, QStringLiteral("%1 dBm").arg(number(s.sweep.level))});
        e.append({RecordKey::sweep, sweepValue(s.sweep)});
    }
    if (!c.trace.isEmpty())
        e.append({RecordKey::trace, c.trace});
    if (!c.reference.isEmpty())
        e.append({RecordKey::reference, c.reference});
    return setup;
}

bool setupConditions(const RecordSetup &setup, SetupConditions *conditions, QString *badKey)
{
    SetupConditions c;
    const auto bad = [badKey](const QString &key) {
        if (badKey)
            *badKey = key;
        return false;
    };
    c.analyser = setup.value(RecordKey::analyser);
    Resource resource;
    if (!parseResource(c.analyser, &resource, nullptr))
        return bad(RecordKey::analyser);
    c.analyserIdentity = setup.value(RecordKey::analyserIdentity);
    if (!commandsFromValue(setup.value(RecordKey::commands), &c.commands))
        return bad(RecordKey::commands);

    static const QRegularExpression fresh(QStringLiteral("^(on|off), wait (\\d+) ms$"));
    const QRegularExpressionMatch f = fresh.match(setup.value(RecordKey::freshSweep));
    if (!f.hasMatch())
        return bad(RecordKey::freshSweep);
    const bool freshOn = f.captured(1) == QLatin1String("on");
    c.settings.sweepWaitMs = f.captured(2).toInt();

    bool ok = false;
    c.settings.readingsPerPoint = setup.value(RecordKey::readingsPerPoint).toInt(&ok);
    if (!ok || c.settings.readingsPerPoint < 0)
        return bad(RecordKey::readingsPerPoint);
    QString tolerance = setup.value(RecordKey::tolerance);
    double percent = 0.0;
    if (!tolerance.endsWith(QLatin1String(" %")) || !readNumberText(tolerance.chopped(2), &percent))
        return bad(RecordKey::tolerance);

    c.sweep = !setup.value(RecordKey::sweep).isNull();
    c.settings.freshSweep = freshOn;
    c.settings.tolerancePercent = percent;
    if (c.sweep) {
        c.generator = setup.value(RecordKey::generator);
        if (!parseResource(c.generator, &resource, nullptr))
            return bad(RecordKey::generator);
        c.generatorIdentity = setup.value(RecordKey::generatorIdentity);
        SweepSettings &sw = c.settings.sweep;
        const QString level = setup.value(RecordKey::level);
        if (!level.endsWith(QLatin1String(" dBm")) || !readNumberText(level.chopped(4), &sw.level))
            return bad(RecordKey::level);
        static const QRegularExpression sweep(
            QStringLiteral("^(\\S+) Hz to (\\S+) Hz, (\\d+) points, (log|linear), settle (\\d+) ms$"));
        const QRegularExpressionMatch m = sweep.match(setup.value(RecordKey::sweep));
        if (!m.hasMatch() || !readNumberText(m.captured(1), &sw.start) || !readNumberText(m.captured(2), &sw.stop))
            return bad(RecordKey::sweep);
        sw.points = m.captured(3).toInt();
        sw.logSpacing = m.captured(4) == QLatin1String("log");
        sw.settleMs = m.captured(5).toInt();
        sw.freshSweep = freshOn;
        sw.tolerancePercent = percent;
    }
    c.trace = setup.value(RecordKey::trace);
    c.reference = setup.value(RecordKey::reference);
    *conditions = c;
    return true;
}
