#include "data/measurementrecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <new>

#include "data/numbertext.h"
#include "data/pointfileloader.h"
#include "data/tablepoints.h"

namespace {

const QByteArray versionPrefix = QByteArrayLiteral("# Kestrame measurement record ");

QDateTime utcFromText(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? time.toUTC() : QDateTime();
}

QString utcText(const QDateTime &time)
{
    // Milliseconds only where there are any: a whole second reads as people write it.
    const QDateTime utc = time.toUTC();
    return utc.toString(utc.time().msec() ? Qt::ISODateWithMs : Qt::ISODate);
}

QByteArray line(const QString &key, const QString &value)
{
    return "# " + key.toUtf8() + ": " + escapeRecordValue(value).toUtf8() + '\n';
}

bool isRowSetKey(const QString &key)
{
    return key == RecordKey::typed || key == RecordKey::edited || key == RecordKey::opened;
}

// "1-11, 14 (file.txt)": the ranges and the file.
bool parseOpened(const QString &value, RowRanges *ranges, QString *file)
{
    const int open = value.indexOf(QLatin1String(" ("));
    if (open < 0 || !value.endsWith(QLatin1Char(')')))
        return false;
    *file = value.mid(open + 2, value.size() - open - 3);
    return parseRowRanges(value.left(open), ranges);
}

void appendOnce(RecordEntries &to, const RecordEntries &entries)
{
    for (const RecordEntry &e : entries)
        if (!to.contains(e))
            to.append(e);
}

} // namespace

QString recordValue(const RecordEntries &entries, const QString &key)
{
    for (const RecordEntry &e : entries)
        if (e.key == key)
            return e.value;
    return QString();
}

void RecordSetup::pointAt(const QDateTime &when)
{
    const QDateTime utc = when.toUTC();
    if (!firstPoint.isValid() || utc < firstPoint)
        firstPoint = utc;
    if (!lastPoint.isValid() || utc > lastPoint)
        lastPoint = utc;
    measuredText.clear();
}

QString RecordSetup::measuredValue() const
{
    if (!firstPoint.isValid())
        return measuredText;
    return utcText(firstPoint) + QLatin1Char('/') + utcText(lastPoint);
}

RowOrigin RowOrigin::measured(SetupRef setup, SourceRef source)
{
    RowOrigin o;
    o.kind = Kind::Measured;
    o.setup = std::move(setup);
    o.source = std::move(source);
    return o;
}

RowOrigin RowOrigin::opened(SourceRef source)
{
    RowOrigin o;
    o.kind = Kind::Opened;
    o.source = std::move(source);
    return o;
}

RowOrigin RowOrigin::edited(const RowOrigin &from)
{
    RowOrigin o;
    o.kind = Kind::Edited;
    o.source = from.source;
    return o;
}

QString rowRangesText(const RowRanges &ranges)
{
    QStringList parts;
    for (const auto &r : ranges)
        parts << (r.first == r.second ? QString::number(r.first + 1)
                                      : QStringLiteral("%1-%2").arg(r.first + 1).arg(r.second + 1));
    return parts.join(QStringLiteral(", "));
}

bool parseRowRanges(const QString &text, RowRanges *ranges)
{
    static const QRegularExpression range(QStringLiteral("^\\s*(\\d{1,10})\\s*(?:-\\s*(\\d{1,10})\\s*)?$"));
    RowRanges read;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QRegularExpressionMatch m = range.match(part);
        if (!m.hasMatch())
            return false;
        bool ok1 = false, ok2 = true;
        const qint64 first = m.captured(1).toLongLong(&ok1);
        const qint64 last = m.capturedLength(2) ? m.captured(2).toLongLong(&ok2) : first;
        if (!ok1 || !ok2 || first < 1 || last < first || last > std::numeric_limits<int>::max())
            return false;
        // In ascending order, as written: a range may not reach back over the one before.
        if (!read.isEmpty() && first - 1 <= read.last().second)
            return false;
        if (!read.isEmpty() && first - 1 == read.last().second + 1)
            read.last().second = int(last - 1);
        else
            read.append({int(first - 1), int(last - 1)});
    }
    *ranges = read;
    return true;
}

QString recordNumber(double value)
{
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(value, 'f', 0);
    return numberText(value);
}

QString escapeRecordValue(const QString &value)
{
    QString text;
    text.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            text += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            text += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            text += QLatin1String("\\r");
        else
            text += c;
    }
    return text;
}

QString unescapeRecordValue(const QString &text)
{
    QString value;
    value.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            value += c;
            continue;
        }
        const QChar next = text.at(++i);
        if (next == QLatin1Char('n'))
            value += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            value += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            value += QLatin1Char('\\');
        else
            value += c, value += next; // no escape of ours: kept as it stood
    }
    return value;
}

QByteArray recordText(const MeasurementRecord &record)
{
    QByteArray text = versionPrefix + QByteArray::number(measurementRecordVersion) + '\n';
    for (const RecordEntry &e : record.general)
        text += line(e.key, e.value);
    for (int i = 0; i < record.setups.size(); ++i) {
        const MeasurementRecord::Setup &s = record.setups.at(i);
        text += line(RecordKey::setup, QString::number(i + 1));
        const QString measured = s.setup ? s.setup->measuredValue() : QString();
        if (!measured.isEmpty())
            text += line(RecordKey::measured, measured);
        if (s.setup)
            for (const RecordEntry &e : s.setup->entries)
                text += line(e.key, e.value);
        text += line(RecordKey::rows, rowRangesText(s.rows));
    }
    if (!record.typed.isEmpty())
        text += line(RecordKey::typed, rowRangesText(record.typed));
    if (!record.edited.isEmpty())
        text += line(RecordKey::edited, rowRangesText(record.edited));
    for (const MeasurementRecord::Opened &o : record.opened)
        text += line(RecordKey::opened, QStringLiteral("%1 (%2)").arg(rowRangesText(o.rows), o.file));
    for (const RecordEntry &e : record.tail)
        text += line(e.key, e.value);
    return text;
}

bool parseRecord(const QList<QByteArray> &commentLines, MeasurementRecord *record)
{
    int at = 0;
    while (at < commentLines.size() && !commentLines.at(at).startsWith(versionPrefix))
        ++at;
    if (at == commentLines.size())
        return false;
    bool ok = false;
    const int version = commentLines.at(at).mid(versionPrefix.size()).trimmed().toInt(&ok);
    if (!ok || version < 1)
        return false;
    MeasurementRecord read;
    read.version = version;
    enum class Part { General, Setup, RowSets } part = Part::General;
    for (++at; at < commentLines.size(); ++at) {
        const QString text = QString::fromUtf8(commentLines.at(at));
        if (!text.startsWith(QLatin1String("# ")))
            break;
        const int colon = text.indexOf(QLatin1String(": "), 2);
        if (colon < 0)
            break;
        const QString key = text.mid(2, colon - 2);
        const QString value = unescapeRecordValue(text.mid(colon + 2));
        if (key == RecordKey::setup) {
            part = Part::Setup;
            read.setups.append({std::make_shared<RecordSetup>(), {}});
            continue;
        }
        if (isRowSetKey(key)) {
            part = Part::RowSets;
            RowRanges ranges;
            QString file;
            if (key == RecordKey::opened && parseOpened(value, &ranges, &file))
                read.opened.append({file, ranges});
            else if (key != RecordKey::opened && parseRowRanges(value, &ranges))
                (key == RecordKey::typed ? read.typed : read.edited) += ranges;
            else
                read.tail.append({key, value}); // kept as it stood, read as nothing
            continue;
        }
        switch (part) {
        case Part::General:
            read.general.append({key, value});
            break;
        case Part::Setup: {
            MeasurementRecord::Setup &s = read.setups.last();
            if (key == RecordKey::rows) {
                if (!parseRowRanges(value, &s.rows))
                    s.setup->entries.append({key, value});
                part = Part::RowSets; // the setup ends with its rows
            } else if (key == RecordKey::measured) {
                const int slash = value.indexOf(QLatin1Char('/'));
                const QDateTime first = utcFromText(value.left(slash)), last = utcFromText(value.mid(slash + 1));
                if (slash > 0 && first.isValid() && last.isValid()) {
                    s.setup->firstPoint = first;
                    s.setup->lastPoint = last;
                } else {
                    s.setup->measuredText = value;
                }
            } else {
                s.setup->entries.append({key, value});
            }
            break;
        }
        case Part::RowSets:
            read.tail.append({key, value});
            break;
        }
    }
    *record = read;
    return true;
}

MeasurementRecord recordFor(const RecordHeader &header, const RowOrigins &origins)
{
    MeasurementRecord record;
    record.general.append({RecordKey::saved, utcText(header.saved)});
    record.general.append({RecordKey::kestrame, header.version});
    record.general.append({RecordKey::points, QString::number(origins.size())});
    record.general.append({RecordKey::xUnit, QStringLiteral("Hz")});
    if (!header.fit.isEmpty())
        record.general.append({RecordKey::fit, header.fit});
    if (!header.note.isEmpty())
        record.general.append({RecordKey::note, header.note});

    QHash<const RecordSetup *, int> setupIndex;
    QHash<QString, int> openedIndex;
    QHash<const OpenedSource *, bool> sourcesSeen;
    const auto addTo = [](RowRanges &ranges, int row) {
        if (!ranges.isEmpty() && ranges.last().second == row - 1)
            ranges.last().second = row;
        else
            ranges.append({row, row});
    };
    for (int row = 0; row < origins.size(); ++row) {
        const RowOrigin &o = origins.at(row);
        if (o.source && !sourcesSeen.contains(o.source.get())) {
            sourcesSeen.insert(o.source.get(), true);
            appendOnce(record.general, o.source->head);
            appendOnce(record.tail, o.source->tail);
        }
        switch (o.kind) {
        case RowOrigin::Kind::Measured:
            if (o.setup) {
                auto found = setupIndex.find(o.setup.get());
                if (found == setupIndex.end()) {
                    found = setupIndex.insert(o.setup.get(), record.setups.size());
                    record.setups.append({o.setup, {}});
                }
                addTo(record.setups[*found].rows, row);
                break;
            }
            addTo(record.typed, row); // made under no setup known: no better word for it
            break;
        case RowOrigin::Kind::Typed:
            addTo(record.typed, row);
            break;
        case RowOrigin::Kind::Edited:
            addTo(record.edited, row);
            break;
        case RowOrigin::Kind::Opened: {
            const QString file = o.source ? o.source->file : QString();
            auto found = openedIndex.find(file);
            if (found == openedIndex.end()) {
                found = openedIndex.insert(file, record.opened.size());
                record.opened.append({file, {}});
            }
            addTo(record.opened[*found].rows, row);
            break;
        }
        }
    }
    return record;
}

RowOrigins originsFrom(const MeasurementRecord *record, int rows, const QString &fileName)
{
    RowOrigins origins(rows);
    if (!record) {
        const SourceRef source = std::make_shared<OpenedSource>(OpenedSource{fileName, {}, {}});
        origins.fill(RowOrigin::opened(source));
        return origins;
    }
    // The keys this version does not know travel with every row of the file.
    static const QStringList known = {RecordKey::saved, RecordKey::kestrame, RecordKey::points,
                                      RecordKey::xUnit, RecordKey::fit,      RecordKey::note};
    OpenedSource own{fileName, {}, record->tail};
    for (const RecordEntry &e : record->general)
        if (!known.contains(e.key))
            own.head.append(e);
    const SourceRef file = std::make_shared<OpenedSource>(own);
    const SourceRef extras = own.head.isEmpty() && own.tail.isEmpty() ? SourceRef() : file;
    origins.fill(RowOrigin::opened(file));
    const auto apply = [&origins, rows](const RowRanges &ranges, const RowOrigin &origin) {
        for (const auto &r : ranges)
            for (int row = r.first; row <= r.second && row < rows; ++row)
                origins[row] = origin;
    };
    for (const MeasurementRecord::Setup &s : record->setups)
        apply(s.rows, RowOrigin::measured(s.setup, extras));
    RowOrigin typed = RowOrigin::typed();
    typed.source = extras;
    apply(record->typed, typed);
    RowOrigin edited;
    edited.kind = RowOrigin::Kind::Edited;
    edited.source = extras;
    apply(record->edited, edited);
    for (const MeasurementRecord::Opened &o : record->opened) {
        OpenedSource other = own;
        other.file = o.file;
        apply(o.rows, RowOrigin::opened(std::make_shared<OpenedSource>(other)));
    }
    return origins;
}

QString pointLinesSha256(const QVector<cPoint> &points)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const cPoint &p : points)
        hash.addData(pointLine(p.x, p.y, p.dY));
    return QString::fromLatin1(hash.result().toHex());
}

bool writeRecordedPoints(QIODevice &device, const MeasurementRecord &record, const QVector<cPoint> &points)
{
    const QByteArray text = recordText(record);
    return device.write(text) == text.size() && writePoints(device, points);
}

bool writeRecordedPoints(QIODevice &device, const MeasurementRecord &record, const TablePoints &points)
{
    const QByteArray text = recordText(record);
    return device.write(text) == text.size() && writePoints(device, points);
}

bool readRecordedPoints(const QString &fileName, RecordedPoints *read, QString *error)
{
    QFile file;
    if (!openPointFile(file, fileName, error))
        return false;
    QList<QByteArray> comments;
    RecordedPoints result;
    try {
        const bool ok = readPoints(file, [&result](double x, double y, double dY) {
            result.points.append(cPoint{x, y, dY});
        }, &result.skipped, -1, nullptr, &comments);
        if (!ok) {
            *error = file.errorString();
            return false;
        }
    } catch (const std::bad_alloc &) {
        *error = QStringLiteral("there is not enough memory to read it");
        return false;
    }
    result.hasRecord = parseRecord(comments, &result.record);
    *read = std::move(result);
    return true;
}
