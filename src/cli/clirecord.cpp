/*
 * Builds the measurement record of a command's points from their collected origins, and turns
 * records into JSON text. Setup objects and the general object share one entry writer, so a
 * record's keys are added in the order the record holds them.
 */
#include "cli/clirecord.h"

#include <QDateTime>

#include "cli/jsonline.h"
#include "fit/fitrecord.h"

namespace {

void addEntries(JsonObject &object, const RecordEntries &entries)
{
    for (const RecordEntry &e : entries) {
        const QByteArray key = e.key.toUtf8();
        object.add(key.constData(), e.value);
    }
}

// The object comes by value with the caller's own keys already in it, so "setup" and "measured"
// are added ahead of the entries.
QByteArray entriesJson(const RecordEntries &entries, JsonObject object = JsonObject())
{
    addEntries(object, entries);
    return object.text();
}

} // namespace

MeasurementRecord CliRecord::record(const FitResult *fit) const
{
    RecordHeader header;
    header.saved = QDateTime::currentDateTimeUtc();
    header.version = QStringLiteral(KESTRAME_VERSION);
    if (fit)
        header.fit = fitRecordValue(*fit);
    return recordFor(header, origins);
}

QByteArray recordGeneralJson(const MeasurementRecord &record, bool withSetups)
{
    JsonObject object;
    addEntries(object, record.general);
    // Stopping here leaves out the typed, edited and opened rows and the tail entries too, not
    // just the setups.
    if (!withSetups)
        return object.text();
    object.addRaw("setups", recordSetupsJson(record));
    if (!record.typed.isEmpty())
        object.add("typed", rowRangesText(record.typed));
    if (!record.edited.isEmpty())
        object.add("edited", rowRangesText(record.edited));
    QVector<QByteArray> opened;
    for (const MeasurementRecord::Opened &o : record.opened)
        opened << JsonObject().add("rows", rowRangesText(o.rows)).add("file", o.file).text();
    if (!opened.isEmpty())
        object.addRaw("opened", jsonArray(opened));
    addEntries(object, record.tail);
    return object.text();
}

QByteArray recordSetupsJson(const MeasurementRecord &record)
{
    QVector<QByteArray> setups;
    for (int i = 0; i < record.setups.size(); ++i) {
        const MeasurementRecord::Setup &s = record.setups.at(i);
        JsonObject object;
        // Setups are numbered from 1, so index 0 is written as "setup" 1.
        object.add("setup", i + 1);
        if (!s.setup->measuredValue().isEmpty())
            object.add("measured", s.setup->measuredValue());
        // A copy, so that the rows appended for the output do not end up in the record's own
        // setup.
        RecordEntries entries = s.setup->entries;
        entries.append({RecordKey::rows, rowRangesText(s.rows)});
        setups << entriesJson(entries, object);
    }
    return jsonArray(setups);
}
