#include <QBuffer>
#include <QStandardItemModel>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

#include "data/pointfile.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Exact text of a point: every bit that matters shows (-0, nan, 17 digits).
QString pointText(double x, double y, double dY)
{
    return QString::asprintf("(%.17g, %.17g, %.17g)", x, y, dY);
}

QStringList readAll(const QByteArray &bytes, bool *ok = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QStringList points;
    const bool read = readPoints(buffer, [&points](double x, double y, double dY) {
        points << pointText(x, y, dY);
    });
    if (ok)
        *ok = read;
    return points;
}

// The bytes of a literal, NULs included.
template <int N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

QStandardItemModel *tableOf(const QVector<double> &values, QObject *parent)
{
    auto *model = new QStandardItemModel(0, 3, parent);
    for (int i = 0; i + 2 < values.size(); i += 3) {
        QList<QStandardItem *> row;
        for (int c = 0; c < 3; ++c) {
            auto *item = new QStandardItem;
            item->setData(values[i + c], Qt::DisplayRole);
            row << item;
        }
        model->appendRow(row);
    }
    return model;
}

// A device that hands out some bytes and then fails, or refuses every write.
class cBrokenDevice : public QIODevice
{
public:
    explicit cBrokenDevice(const QByteArray &before) : data(before) {}

protected:
    qint64 readData(char *out, qint64 max) override
    {
        if (data.isEmpty())
            return -1;
        const qint64 n = qMin<qint64>(max, data.size());
        std::memcpy(out, data.constData(), size_t(n));
        data.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray data;
};

// Hands out at most `step` bytes per read, so that lines and CR LF pairs are
// split at every possible place between reads.
class cTrickleDevice : public QIODevice
{
public:
    cTrickleDevice(const QByteArray &bytes, int step) : data(bytes), step(step) {}
    int reads = 0;

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin<qint64>(qMin<qint64>(max, step), data.size() - at);
        std::memcpy(out, data.constData() + at, size_t(n));
        at += int(n);
        ++reads;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray data;
    int step;
    int at = 0;
};

} // namespace

class tst_PointFile : public QObject
{
    Q_OBJECT

private slots:
    void reader_data();
    void reader();
    void lineEndsReadAlike();
    void readErrorIsReported();
    void writer_data();
    void writer();
    void writeErrorIsReported();
    void roundTripIsExact_data();
    void roundTripIsExact();
};

void tst_PointFile::reader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("points");

    const QString p123 = pointText(1, 2, 3);
    const QString p456 = pointText(4, 5, 6);

    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("LF lines") << QByteArray("1\t2\t3\n4\t5\t6\n") << QStringList{p123, p456};
    QTest::newRow("CR LF lines") << QByteArray("1\t2\t3\r\n4\t5\t6\r\n") << QStringList{p123, p456};
    QTest::newRow("last line without line end") << QByteArray("1\t2\t3\n4\t5\t6") << QStringList{p123, p456};
    QTest::newRow("two fields: dY 0") << QByteArray("1\t2\n") << QStringList{pointText(1, 2, 0)};
    QTest::newRow("four fields: first three") << QByteArray("1\t2\t3\t4\n") << QStringList{p123};
    QTest::newRow("empty middle field") << QByteArray("1\t\t3\n") << QStringList{pointText(1, 0, 3)};
    QTest::newRow("TAB at start and at end") << QByteArray("\t5\n5\t\n")
                                              << QStringList{pointText(0, 5, 0), pointText(5, 0, 0)};
    QTest::newRow("header line reads as a point") << QByteArray("X\tY\tdY\n1\t2\t3\n")
                                                  << QStringList{pointText(0, 0, 0), p123};
    QTest::newRow("blanks instead of TABs, empty lines, one field: skipped")
        << QByteArray("1 2 3\n\n\r\n42\n1\t2\t3\n") << QStringList{p123};
    QTest::newRow("blanks around fields") << QByteArray(" 1.5 \t -2\t3e2 \n")
                                          << QStringList{pointText(1.5, -2, 300)};
    QTest::newRow("nan and inf in any case") << QByteArray("NaN\t-INF\t+Inf\n")
                                             << QStringList{pointText(kNaN, -kInf, kInf)};
    QTest::newRow("not a number reads 0") << QByteArray("1,5\tabc\t0x10\n")
                                          << QStringList{pointText(0, 0, 0)};
    QTest::newRow("6-digit texts of older files") << QByteArray("7.01235e+07\t1.5e-05\t123456\n")
                                                  << QStringList{pointText(70123500, 1.5e-05, 123456)};
    QTest::newRow("NUL ends the line's text") << bytes("1\t2\0\t9\n4\t5\t6\n")
                                              << QStringList{pointText(1, 2, 0), p456};
    QTest::newRow("NUL first: nothing left") << bytes("\0" "1\t2\t3\n") << QStringList();
    QTest::newRow("invalid UTF-8 in a field reads 0") << QByteArray("\xff" "1\t2\t3\n")
                                                      << QStringList{pointText(0, 2, 3)};
    QTest::newRow("broken UTF-8 sequence keeps the TAB") << QByteArray("1\t\xc3\t3\n")
                                                         << QStringList{pointText(1, 0, 3)};

    // Lines past 1023 bytes are one line, not pieces that each make a point.
    QTest::newRow("long padded field") << QByteArray("1" + QByteArray(2000, ' ') + "\t2\t3\n4\t5\t6\n")
                                       << QStringList{p123, p456};
    QByteArray manyFields("1\t2\t3");
    for (int i = 0; i < 1000; ++i)
        manyFields += "\t7";
    QTest::newRow("long line of extra fields") << QByteArray(manyFields + "\n4\t5\t6\n")
                                               << QStringList{p123, p456};
    // Longer than a read chunk, so the line is gathered across reads.
    QTest::newRow("line across read chunks") << QByteArray("1\t2\t" + QByteArray(200000, '0') + "3\r\n4\t5\t6")
                                             << QStringList{p123, p456};
    QTest::newRow("binary junk after NUL across chunks")
        << QByteArray("1\t2" + QByteArray(100000, '\0') + QByteArray(100000, '\t') + "\n4\t5\t6\n")
        << QStringList{pointText(1, 2, 0), p456};
}

void tst_PointFile::reader()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, points);
    bool ok = false;
    QCOMPARE(readAll(file, &ok), points);
    QVERIFY(ok);
}

void tst_PointFile::lineEndsReadAlike()
{
    // The same lines with LF and with CR LF line ends, also when the device
    // hands them out in small pieces that split lines and CR LF pairs.
    const QByteArray lf("1.5\t-3.25\t0.1\n7e+07\t-0\tnan\n\n2\t3\n\t\n");
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    const QStringList expected{pointText(1.5, -3.25, 0.1), pointText(7e7, -0.0, kNaN),
                               pointText(2, 3, 0), pointText(0, 0, 0)};
    QCOMPARE(readAll(lf), expected);
    QCOMPARE(readAll(crlf), expected);
    for (int step = 1; step <= 4; ++step) {
        cTrickleDevice device(crlf, step);
        device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QStringList points;
        QVERIFY(readPoints(device, [&points](double x, double y, double dY) {
            points << pointText(x, y, dY);
        }));
        QCOMPARE(points, expected);
        QVERIFY(device.reads > crlf.size() / step); // really read in pieces
    }
}

void tst_PointFile::readErrorIsReported()
{
    cBrokenDevice device("1\t2\t3\n");
    device.open(QIODevice::ReadOnly);
    int points = 0;
    QVERIFY(!readPoints(device, [&points](double, double, double) { ++points; }));
    QCOMPARE(points, 1);
}

void tst_PointFile::writer_data()
{
    QTest::addColumn<QVector<double>>("rows");
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("empty table, empty file") << QVector<double>() << QByteArray();
    QTest::newRow("one point") << QVector<double>{1.5, -3.25, 0.1} << QByteArray("1.5\t-3.25\t0.1\n");
    QTest::newRow("rows in order, 6-digit values as %g")
        << QVector<double>{12.5, 123456, 7e7, 1.5e-05, kInf, kNaN, -kInf, 0, -0.0}
        << QByteArray("12.5\t123456\t7e+07\n1.5e-05\tinf\tnan\n-inf\t0\t-0\n");
    QTest::newRow("more digits where the double has them")
        << QVector<double>{70123456, 1e300, 0.1 + 0.2}
        << QByteArray("70123456\t1e+300\t0.30000000000000004\n");
}

void tst_PointFile::writer()
{
    QFETCH(QVector<double>, rows);
    QFETCH(QByteArray, file);
    QObject owner;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(writePoints(buffer, *tableOf(rows, &owner)));
    QCOMPARE(buffer.data(), file);
}

void tst_PointFile::writeErrorIsReported()
{
    QObject owner;
    cBrokenDevice device({});
    device.open(QIODevice::WriteOnly);
    QVERIFY(!writePoints(device, *tableOf({1, 2, 3}, &owner)));
}

void tst_PointFile::roundTripIsExact_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("70123456") << 70123456.0;
    QTest::newRow("1e300") << 1e300;
    QTest::newRow("1e-300") << 1e-300;
    QTest::newRow("-0.0") << -0.0;
    QTest::newRow("inf") << kInf;
    QTest::newRow("-inf") << -kInf;
    QTest::newRow("nan") << kNaN;
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2;
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
    QTest::newRow("largest double") << std::numeric_limits<double>::max();
    QTest::newRow("float cell 0.1f") << double(0.1f);
}

void tst_PointFile::roundTripIsExact()
{
    QFETCH(double, value);
    // The text "nan" carries no sign, so a NaN is not negated.
    const double other = std::isnan(value) ? value : -value;
    QObject owner;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(writePoints(buffer, *tableOf({value, other, value}, &owner)));
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    bool ok = false;
    const QVector<cPoint> points = readPoints(buffer, &ok);
    QVERIFY(ok);
    QCOMPARE(points.size(), 1);
    const double expected[3] = {value, other, value};
    const double got[3] = {points[0].x, points[0].y, points[0].dY};
    QVERIFY2(std::memcmp(expected, got, sizeof got) == 0,
             qPrintable(buffer.data() + " read back as " + pointText(got[0], got[1], got[2])));
}

QTEST_GUILESS_MAIN(tst_PointFile)
#include "tst_pointfile.moc"
