// The measurement record: a file's record read into row origins and written again from
// them, as Open Data and Save Data do; row ranges and escaping; numpy's loadtxt reading a
// file with a record to the points our reader reads.
#include <QBuffer>
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "data/measurementrecord.h"
#include "data/pointfileloader.h"

namespace {

const QByteArray points3 = "1000000\t-30\t0.1\n2000000\t-31\t0.2\n3000000\t-33\t0.3\n";

QByteArray file(const QByteArray &record, int points)
{
    QByteArray text = record;
    for (int i = 0; i < points; ++i)
        text += QByteArray::number((i + 1) * 1000000) + "\t-30\t0.1\n";
    return text;
}

RecordedPoints readText(const QByteArray &text, const QString &name = QStringLiteral("band.txt"))
{
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    RecordedPoints read;
    QString error;
    if (!readRecordedPoints(path, &read, &error))
        qWarning("%s", qPrintable(error));
    return read;
}

// The header a save of these rows writes again: the general keys as the file had them.
RecordHeader headerOf(const MeasurementRecord &record)
{
    RecordHeader h;
    h.saved = QDateTime::fromString(record.value(RecordKey::saved), Qt::ISODate);
    h.version = record.value(RecordKey::kestrame);
    h.fit = record.value(RecordKey::fit);
    h.note = record.value(RecordKey::note);
    return h;
}

} // namespace

class tst_MeasurementRecord : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void fileWithoutRecordOpensAsToday();
    void loaderHandsOverTheRecord();
    void setupOnlyForRowsItMade();
    void rowRanges_data();
    void rowRanges();
    void escapes_data();
    void escapes();
    void numpyReadsTheSamePoints();
    void referenceHashIsOfTheLinesSaveWrites();
};

void tst_MeasurementRecord::roundTrip_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("points");
    QTest::addColumn<QByteArray>("written"); // empty: the record as it was
    QTest::addColumn<QString>("originKinds"); // one letter per row: m(easured) t(yped) e(dited) o(pened)

    const QByteArray general = "# Kestrame measurement record 1\n"
                               "# saved: 2027-01-05T03:00:00Z\n"
                               "# kestrame: 0.1.0\n";
    const QByteArray setup1 = "# setup: 1\n"
                              "# measured: 2027-01-05T02:00:00Z/2027-01-05T02:05:00.250Z\n"
                              "# analyser: TCPIP0::127.0.0.1::5025::SOCKET\n"
                              "# analyser identity: Kestrame,Simulated Analyser,0,0.1.0\n"
                              "# commands: SCPI (CALC:MARK)\n"
                              "# fresh sweep: on, wait 10000 ms\n"
                              "# readings per point: 10\n"
                              "# tolerance: 2 %\n";
    QTest::newRow("keys, a fit and a note with escapes")
        << general + "# points: 3\n# x unit: Hz\n"
                     "# fit: lm; A = -30.5 dB \u00b1 0.01 dB; Fc = 5000000.5 Hz \u00b1 12 Hz; Fb = 4900000 Hz; Ft = 5100000 Hz; rms = 0.04 dB\n"
                     "# note: first line\\nsecond, C:\\\\bench\\\\a.txt\n"
           + setup1 + "# rows: 1-3\n"
        << 3 << QByteArray() << "mmm";
    QTest::newRow("two setups, their rows between typed and edited ones")
        << general + "# points: 6\n# x unit: Hz\n" + setup1 + "# rows: 1-2, 5\n"
           + "# setup: 2\n# measured: 2027-01-05T02:10:00Z/2027-01-05T02:10:00Z\n"
             "# analyser: GPIB0::21::INSTR\n# analyser identity: none (no answer in time)\n"
             "# commands: Custom\\nmarker X: MKF?\\nmarker Y: MKA?\\npeak search: MKPK HI\\nidentify: ID?\\n"
             "sweep start: \\nsweep query: DONE?\\nsweep end: \n"
             "# fresh sweep: off, wait 10000 ms\n# readings per point: 1\n# tolerance: 0.5 %\n"
             "# generator: TCPIP0::127.0.0.1::5026::SOCKET\n# generator identity: Kestrame,Simulated Generator,0,0.1.0\n"
             "# level: -10 dBm\n# sweep: 1000000 Hz to 25000000 Hz, 11 points, log, settle 200 ms\n# rows: 3\n"
             "# typed: 4\n# edited: 6\n"
        << 6 << QByteArray() << "mmmtme";
    QTest::newRow("rows opened from a file without a record")
        << general + "# points: 3\n# x unit: Hz\n# typed: 1\n# opened: 2-3 (old band.txt)\n" << 3 << QByteArray()
        << "too";
    QTest::newRow("unknown keys kept where they stood")
        << general + "# points: 2\n# x unit: Hz\n# operator: J. Doe\n" + setup1
           + "# probe: 10:1, serial 42\n# rows: 1-2\n# checked by: QA\n"
        << 2
        // The setup's unknown key stays in the setup; the one after the rows is no row
        // set's and goes with the file's keys, after the rows.
        << general + "# points: 2\n# x unit: Hz\n# operator: J. Doe\n" + setup1
               + "# probe: 10:1, serial 42\n# rows: 1-2\n# checked by: QA\n"
        << "mm";
    QTest::newRow("a newer version's record")
        << "# Kestrame measurement record 7\n# saved: 2027-01-05T03:00:00Z\n# kestrame: 9.0\n# points: 2\n"
           "# x unit: Hz\n# humidity: 40 %\n" + setup1.mid(0, setup1.size()) + "# wavelength: 1550 nm\n# rows: 1\n"
           "# typed: 2\n# signed: abc\n"
        << 2
        << "# Kestrame measurement record 1\n# saved: 2027-01-05T03:00:00Z\n# kestrame: 9.0\n# points: 2\n"
           "# x unit: Hz\n# humidity: 40 %\n" + setup1 + "# wavelength: 1550 nm\n# rows: 1\n# typed: 2\n# signed: abc\n"
        << "mt";
}

void tst_MeasurementRecord::roundTrip()
{
    QFETCH(QByteArray, record);
    QFETCH(int, points);
    QFETCH(QByteArray, written);
    QFETCH(QString, originKinds);

    const RecordedPoints read = readText(file(record, points));
    QVERIFY(read.hasRecord);
    QCOMPARE(read.points.size(), points);
    const RowOrigins origins = originsFrom(&read.record, points, QStringLiteral("band.txt"));
    QString kinds;
    for (const RowOrigin &o : origins)
        kinds += "tmeo"[int(o.kind)];
    QCOMPARE(kinds, originKinds);

    // Saved again (the table's rows, nothing changed): the same record, line for line.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QVERIFY(writeRecordedPoints(out, recordFor(headerOf(read.record), origins), read.points));
    QBuffer bare;
    bare.open(QIODevice::WriteOnly);
    QVERIFY(writePoints(bare, read.points));
    QCOMPARE(QString::fromUtf8(out.data()), QString::fromUtf8((written.isEmpty() ? record : written) + bare.data()));
}

void tst_MeasurementRecord::fileWithoutRecordOpensAsToday()
{
    const RecordedPoints read = readText("# a comment\n" + points3, QStringLiteral("plain.txt"));
    QVERIFY(!read.hasRecord);
    QCOMPARE(read.points.size(), 3);
    const RowOrigins origins = originsFrom(nullptr, 3, QStringLiteral("plain.txt"));
    for (const RowOrigin &o : origins) {
        QCOMPARE(o.kind, RowOrigin::Kind::Opened);
        QCOMPARE(o.source->file, QStringLiteral("plain.txt"));
    }
    const MeasurementRecord record = recordFor(RecordHeader(), origins);
    QCOMPARE(record.opened.size(), 1);
    QCOMPARE(rowRangesText(record.opened.first().rows), QStringLiteral("1-3"));
}

void tst_MeasurementRecord::loaderHandsOverTheRecord()
{
    // Open Data's reader: the points in batches, the record once it has finished.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recorded.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("# Kestrame measurement record 1\n# points: 3\n# setup: 1\n# analyser: GPIB0::21::INSTR\n# rows: 1-2\n"
            "# typed: 3\n" + points3 + "# a comment among the points is no part of it: 4\n");
    f.close();
    PointFileLoader loader;
    int points = 0;
    bool finished = false;
    connect(&loader, &PointFileLoader::batchReady, this, [&](const QVector<cPoint> &batch) { points += batch.size(); });
    connect(&loader, &PointFileLoader::finished, this, [&](bool ok, bool, const QString &, const cSkippedLines &) {
        finished = ok;
    });
    QVERIFY(loader.start(path));
    QTRY_VERIFY(finished);
    QCOMPARE(points, 3);
    QVERIFY(loader.record());
    QCOMPARE(loader.record()->setups.size(), 1);
    QCOMPARE(rowRangesText(loader.record()->typed), QStringLiteral("3"));
    QCOMPARE(loader.record()->tail.size(), 0);

    // Started again on a file without one: none.
    f.open(QIODevice::WriteOnly);
    f.write(points3);
    f.close();
    finished = false;
    QVERIFY(loader.start(path));
    QTRY_VERIFY(finished);
    QVERIFY(!loader.record());
}

void tst_MeasurementRecord::setupOnlyForRowsItMade()
{
    // Rows of two setups, those of the first deleted: the first is written no more, and
    // the setups are numbered by their first row.
    const SetupRef a = std::make_shared<RecordSetup>(), b = std::make_shared<RecordSetup>();
    a->entries = {{RecordKey::analyser, QStringLiteral("GPIB0::21::INSTR")}};
    b->entries = {{RecordKey::analyser, QStringLiteral("GPIB0::22::INSTR")}};
    RowOrigins origins{RowOrigin::measured(b), RowOrigin::typed(), RowOrigin::measured(b)};
    MeasurementRecord record = recordFor(RecordHeader(), origins);
    QCOMPARE(record.setups.size(), 1);
    QCOMPARE(record.setups.first().setup, b);
    QCOMPARE(rowRangesText(record.setups.first().rows), QStringLiteral("1, 3"));
    origins.prepend(RowOrigin::measured(a));
    origins.append(RowOrigin::edited(origins.first()));
    record = recordFor(RecordHeader(), origins);
    QCOMPARE(record.setups.size(), 2);
    QCOMPARE(record.setups.first().setup, a);
    QCOMPARE(rowRangesText(record.edited), QStringLiteral("5"));
}

void tst_MeasurementRecord::rowRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("written");
    QTest::newRow("ranges and a single row") << "1-11, 14" << true << "1-11, 14";
    QTest::newRow("touching ranges join") << "1-3, 4-5" << true << "1-5";
    QTest::newRow("blanks") << " 2 - 3 ,7" << true << "2-3, 7";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("row 0") << "0-2" << false << "";
    QTest::newRow("backwards") << "5-3" << false << "";
    QTest::newRow("out of order") << "5, 2" << false << "";
    QTest::newRow("overlapping") << "1-5, 3" << false << "";
    QTest::newRow("a word") << "1-x" << false << "";
    QTest::newRow("beyond an int") << "1-99999999999" << false << "";
}

void tst_MeasurementRecord::rowRanges()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, written);
    RowRanges ranges;
    QCOMPARE(parseRowRanges(text, &ranges), valid);
    if (valid)
        QCOMPARE(rowRangesText(ranges), written);
}

void tst_MeasurementRecord::escapes_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("line break") << "a\nb" << "a\\nb";
    QTest::newRow("backslash before n") << "C:\\new" << "C:\\\\new";
    QTest::newRow("carriage return") << "a\r\nb" << "a\\r\\nb";
    QTest::newRow("trailing backslash") << "end\\" << "end\\\\";
}

void tst_MeasurementRecord::escapes()
{
    QFETCH(QString, value);
    QFETCH(QString, escaped);
    QCOMPARE(escapeRecordValue(value), escaped);
    QCOMPARE(unescapeRecordValue(escaped), value);
}

void tst_MeasurementRecord::numpyReadsTheSamePoints()
{
    const SetupRef setup = std::make_shared<RecordSetup>();
    setup->entries = {{RecordKey::analyser, QStringLiteral("GPIB0::21::INSTR")}};
    setup->pointAt(QDateTime::currentDateTimeUtc());
    const QVector<cPoint> points{{1e6, -30.123456789012345, 0.1}, {2.5e7, -44.5, 0}, {1.0 / 3.0, 1e-300, 2.5}};
    RecordHeader header;
    header.saved = QDateTime::currentDateTimeUtc();
    header.note = QStringLiteral("a note\nover two lines");
    const MeasurementRecord record =
        recordFor(header, {RowOrigin::measured(setup), RowOrigin::typed(), RowOrigin::measured(setup)});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("recorded.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(writeRecordedPoints(f, record, points));
    f.close();

    RecordedPoints read;
    QString error;
    QVERIFY2(readRecordedPoints(path, &read, &error), qPrintable(error));
    QVERIFY(read.hasRecord);
    QCOMPARE(read.skipped.count, 0);
    QProcess numpy;
    numpy.start(QStringLiteral("/usr/bin/python3"), // Debian's, with python3-numpy
                {QStringLiteral("-c"), QStringLiteral("import numpy, sys\n"
                                                      "for r in numpy.loadtxt(sys.argv[1], ndmin=2): print(*map(repr, r))"),
                 path});
    QVERIFY(numpy.waitForFinished(60000));
    QVERIFY2(numpy.exitCode() == 0, numpy.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(numpy.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), read.points.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList v = lines.at(i).split(' ');
        QCOMPARE(v.size(), 3);
        // Bit for bit: both read the shortest text that gives the same double.
        QCOMPARE(v.at(0).toDouble(), read.points.at(i).x);
        QCOMPARE(v.at(1).toDouble(), read.points.at(i).y);
        QCOMPARE(v.at(2).toDouble(), read.points.at(i).dY);
        QCOMPARE(read.points.at(i).x, points.at(i).x);
    }
}

void tst_MeasurementRecord::referenceHashIsOfTheLinesSaveWrites()
{
    const QVector<cPoint> points{{1e6, -30, 0.1}, {2e6, -31.25, 0}};
    QBuffer bare;
    bare.open(QIODevice::WriteOnly);
    QVERIFY(writePoints(bare, points));
    QProcess sha;
    sha.start(QStringLiteral("sha256sum"), QStringList());
    sha.write(bare.data());
    sha.closeWriteChannel();
    QVERIFY(sha.waitForFinished(30000));
    QCOMPARE(pointLinesSha256(points), QString::fromLatin1(sha.readAllStandardOutput().left(64)));
}

QTEST_GUILESS_MAIN(tst_MeasurementRecord)
#include "tst_measurementrecord.moc"
