#include <QBuffer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "data/numbertext.h"
#include "data/pointfile.h"
#include "data/tablepoints.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Exact text of a point: every bit that matters shows (-0, nan, 17 digits).
QString pointText(double x, double y, double dY)
{
    return QString::asprintf("(%.17g, %.17g, %.17g)", x, y, dY);
}

// Whether a header line was skipped: "header"; how many lines were skipped, and the
// first of them, with why when its numbers are no point: "2 from line 5: 0\t1 (X must
// ...)"; then how many points had fields past the third: "1 with more than three fields".
QString skippedText(const cSkippedLines &skipped)
{
    QStringList parts;
    if (skipped.headerSkipped)
        parts << QStringLiteral("header");
    if (skipped.count > 0)
        parts << QStringLiteral("%1 from line %2: %3").arg(skipped.count).arg(skipped.firstLine).arg(skipped.firstText)
                     + (skipped.firstProblem.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(skipped.firstProblem));
    if (skipped.extraFields > 0)
        parts << QStringLiteral("%1 with more than three fields").arg(skipped.extraFields);
    return parts.join(QStringLiteral("; "));
}

QStringList readAll(QIODevice &device, bool *ok = nullptr, QString *skipped = nullptr)
{
    QStringList points;
    cSkippedLines lines;
    const bool read = readPoints(device, [&points](double x, double y, double dY) {
        points << pointText(x, y, dY);
    }, &lines);
    if (ok)
        *ok = read;
    if (skipped)
        *skipped = skippedText(lines);
    return points;
}

QStringList readAll(const QByteArray &bytes, bool *ok = nullptr, QString *skipped = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return readAll(buffer, ok, skipped);
}

// The bytes of a literal, NULs included.
template <int N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// The table's columns of rows given as X, Y, dY one after the other.
TablePoints tableOf(const QVector<double> &values)
{
    TablePoints table;
    for (int i = 0; i + 2 < values.size(); i += 3) {
        table.x.append(values[i]);
        table.y.append(values[i + 1]);
        table.dy.append(values[i + 2]);
    }
    return table;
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
const QString python = QStringLiteral("/usr/bin/python3");

bool haveNumpy()
{
    return QFileInfo(python).isExecutable()
           && QProcess::execute(python, {QStringLiteral("-c"), QStringLiteral("import numpy")}) == 0;
}

// What the script printed; error says why it failed, if it did.
QByteArray runPython(const QString &script, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(python, QStringList{QStringLiteral("-c"), script} + arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        *error = process.errorString() + ": " + QString::fromLocal8Bit(process.readAllStandardError());
    return process.readAllStandardOutput();
}

// The values both sides write: every kind of double a point can hold.
const QVector<cPoint> numpyPoints{{1.5, -3.25, 0.1},
                                  {70123456.0, 1e-300, 0.0},
                                  {1e-300, -std::numeric_limits<double>::max(), 1e300},
                                  {0.1 + 0.2, -0.0, std::numeric_limits<double>::denorm_min()}};
const char numpyArray[] = "numpy.array([[1.5, -3.25, 0.1], [70123456.0, 1e-300, 0.0],"
                          " [1e-300, -1.7976931348623157e308, 1e300], [0.1 + 0.2, -0.0, 5e-324]])";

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
    void asciiLinesReadAsText();
    void readErrorIsReported();
    void writer_data();
    void writer();
    void writeErrorIsReported();
    void roundTripIsExact_data();
    void roundTripIsExact();
    void readsNumpySavetxt_data();
    void readsNumpySavetxt();
    void numpyLoadtxtReadsOurFile();
};

void tst_PointFile::reader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("points");
    QTest::addColumn<QString>("skipped"); // as skippedText() gives it

    const QString p123 = pointText(1, 2, 3);
    const QString p456 = pointText(4, 5, 6);
    const QString none;

    QTest::newRow("empty file") << QByteArray() << QStringList() << none;
    QTest::newRow("LF lines") << QByteArray("1\t2\t3\n4\t5\t6\n") << QStringList{p123, p456} << none;
    QTest::newRow("CR LF lines") << QByteArray("1\t2\t3\r\n4\t5\t6\r\n") << QStringList{p123, p456} << none;
    QTest::newRow("last line without line end") << QByteArray("1\t2\t3\n4\t5\t6") << QStringList{p123, p456}
                                                << none;
    QTest::newRow("two fields: dY 0") << QByteArray("1\t2\n") << QStringList{pointText(1, 2, 0)} << none;
    QTest::newRow("empty dY: 0") << QByteArray("1\t2\t\n4\t5\t \n")
                                 << QStringList{pointText(1, 2, 0), pointText(4, 5, 0)} << none;
    QTest::newRow("four fields: first three, counted") << QByteArray("1\t2\t3\tnote\n4\t5\t6\t\n") << QStringList{p123, p456}
                                                     << "2 with more than three fields";
    QTest::newRow("blanks around fields") << QByteArray(" 1.5 \t -2\t3e2 \n")
                                          << QStringList{pointText(1.5, -2, 300)} << none;
    // Numbers, but no point a measurement gives: skipped, the first with why.
    QTest::newRow("nan and inf in any case") << QByteArray("NaN\t-INF\t+Inf\n-nan\t1\t2\n")
                                             << QStringList()
                                             << "2 from line 1: NaN\t-INF\t+Inf (X must be a frequency above 0 Hz)";
    QTest::newRow("X of 0 Hz") << QByteArray("0 0 0\n1\t2\t3\n")
                               << QStringList{p123} << "1 from line 1: 0 0 0 (X must be a frequency above 0 Hz)";
    QTest::newRow("X below 0") << QByteArray("-1e6\t2\t3\n-0\t2\n1e-300\t2\n")
                               << QStringList{pointText(1e-300, 2, 0)}
                               << "2 from line 1: -1e6\t2\t3 (X must be a frequency above 0 Hz)";
    QTest::newRow("X infinite") << QByteArray("inf\t2\t3\n") << QStringList()
                                << "1 from line 1: inf\t2\t3 (X must be a frequency above 0 Hz)";
    QTest::newRow("Y not finite") << QByteArray("1\t2\t3\n1e6,-inf,0\n1e6;nan\n")
                                  << QStringList{p123} << "2 from line 2: 1e6,-inf,0 (Y must be a finite level)";
    QTest::newRow("dY below 0 or not finite") << QByteArray("1 2 -0.1\n1 2 inf\n1 2 nan\n1 2 -0\n")
                                              << QStringList{pointText(1, 2, -0.0)}
                                              << "3 from line 1: 1 2 -0.1 (dY must be a finite spread, 0 or more)";
    QTest::newRow("X checked first") << QByteArray("0\tnan\t-1\n") << QStringList()
                                     << "1 from line 1: 0\tnan\t-1 (X must be a frequency above 0 Hz)";
    QTest::newRow("6-digit texts of older files") << QByteArray("7.01235e+07\t1.5e-05\t123456\n")
                                                  << QStringList{pointText(70123500, 1.5e-05, 123456)} << none;

    // Other programs' tables.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF" "1\t2\t3\n") << QStringList{p123} << none;
    QTest::newRow("comments and blank lines") << QByteArray("# X Y dY\n\n  \t \r\n  # note, 1\t2\t3\n1\t2\t3\n#\n")
                                              << QStringList{p123} << none;
    QTest::newRow("CSV") << QByteArray("1,2,3\r\n4, 5 ,6\n7,8,\n")
                         << QStringList{p123, p456, pointText(7, 8, 0)} << none;
    QTest::newRow("semicolons") << QByteArray("1;2;3\n4;5\n") << QStringList{p123, pointText(4, 5, 0)} << none;
    QTest::newRow("runs of blanks") << QByteArray("  1   2  3  \n4 5\n")
                                    << QStringList{p123, pointText(4, 5, 0)} << none;

    // Line ends and controls: a lone CR ends a line as LF and CR LF do, and
    // no field ever takes in the next line's start.
    QTest::newRow("CR-only lines, TABs") << QByteArray("1e6\t-30\t1\r2e6\t-31\t2\r3e6\t-32\t3")
                                         << QStringList{pointText(1e6, -30, 1), pointText(2e6, -31, 2),
                                                        pointText(3e6, -32, 3)} << none;
    QTest::newRow("CR-only lines, blanks") << QByteArray("1e6 -30 1\r2e6 -31 2\r3e6 -32 3\r")
                                           << QStringList{pointText(1e6, -30, 1), pointText(2e6, -31, 2),
                                                          pointText(3e6, -32, 3)} << none;
    QTest::newRow("CR-only lines, two columns") << QByteArray("1e6\t-30\r2e6\t-31\r")
                                                << QStringList{pointText(1e6, -30, 0), pointText(2e6, -31, 0)}
                                                << none;
    QTest::newRow("CR-only lines, empty trailing field") << QByteArray("1e6\t-30\t\r2e6\t-31\t\r")
                                                         << QStringList{pointText(1e6, -30, 0),
                                                                        pointText(2e6, -31, 0)} << none;
    QTest::newRow("LF, CR LF and CR mixed") << QByteArray("1\t2\t3\r\n4\t5\t6\r7\t8\t9\n1\t2\t3")
                                            << QStringList{p123, p456, pointText(7, 8, 9), p123} << none;
    QTest::newRow("CR CR is an empty line between") << QByteArray("1\t2\t3\r\r4\t5\t6\r\n\r\n")
                                                    << QStringList{p123, p456} << none;
    QTest::newRow("VT between values: not a point") << QByteArray("1\v2\v3\n4\t5\t6\n") << QStringList{p456}
                                                    << QString::fromUtf8("1 from line 1: 1\u240b2\u240b3");
    QTest::newRow("FF between lines: not a point") << QByteArray("1 2 3\f4 5 6\n4\t5\t6\n") << QStringList{p456}
                                                   << QString::fromUtf8("1 from line 1: 1 2 3\u240c4 5 6");
    QTest::newRow("FF after the last field: not a point") << QByteArray("1\t2\t3\f\n\v\n4\t5\t6\n")
                                                          << QStringList{p456}
                                                          << QString::fromUtf8("2 from line 1: 1\t2\t3\u240c");

    // A first line of column names (blanks and comments aside) is skipped without a count.
    QTest::newRow("header") << QByteArray("X\tY\tdY\n1\t2\t3\n") << QStringList{p123} << "header";
    QTest::newRow("header after a byte-order mark") << QByteArray("\xEF\xBB\xBF" "X,Y\n1,2,3\n") << QStringList{p123}
                                                    << "header";
    QTest::newRow("header after comments and blanks")
        << QByteArray("# band\n\n  Frequency (Hz) ; Level (dBm) ; dY\n1;2;3\n") << QStringList{p123} << "header";
    QTest::newRow("header of blank-separated names") << QByteArray("freq level\n1 2 3\n") << QStringList{p123}
                                                     << "header";
    QTest::newRow("a second header line counts") << QByteArray("X\tY\nX\tY\n1\t2\t3\n") << QStringList{p123}
                                                 << "header; 1 from line 2: X\tY";
    QTest::newRow("names after a point count") << QByteArray("1\t2\t3\nX\tY\n") << QStringList{p123}
                                               << "1 from line 2: X\tY";
    QTest::newRow("one name is no header") << QByteArray("Frequency\n1\t2\t3\n") << QStringList{p123}
                                           << "1 from line 1: Frequency";
    QTest::newRow("a number among names is no header") << QByteArray("X\t2\tdY\n1\t2\t3\n") << QStringList{p123}
                                                       << "1 from line 1: X\t2\tdY";
    QTest::newRow("a decimal comma is no header") << QByteArray("1,5\tabc\n1\t2\t3\n") << QStringList{p123}
                                                  << "1 from line 1: 1,5\tabc";
    QTest::newRow("inf and nan are numbers, not names") << QByteArray("inf\tnan\n") << QStringList()
                                                        << "1 from line 1: inf\tnan (X must be a frequency above 0 Hz)";

    // Lines that are not points: skipped, counted, the first quoted.
    QTest::newRow("byte-order marks of appended files")
        << QByteArray("\xEF\xBB\xBF" "1\t2\t3\n\xEF\xBB\xBF" "4\t5\t6\n") << QStringList{p123, p456} << none;
    QTest::newRow("byte-order mark inside a field")
        << QByteArray("1\t\xEF\xBB\xBF" "2\n") << QStringList()
        << QString::fromUtf8("1 from line 1: 1\t\xEF\xBB\xBF" "2");
    QTest::newRow("decimal comma") << QByteArray("1\t2\t3\n1,5\t2,5\t0\n1,5;2,5;0,1\n1,5 2,5\n")
                                   << QStringList{p123} << "3 from line 2: 1,5\t2,5\t0";
    QTest::newRow("text dY") << QByteArray("1\t2\tabc\n4\t5\t6\n") << QStringList{p456} << "1 from line 1: 1\t2\tabc";
    QTest::newRow("one field") << QByteArray("42\n4\t5\t6\n") << QStringList{p456} << "1 from line 1: 42";
    QTest::newRow("empty X or Y") << QByteArray("\t5\n5\t\n1\t\t3\n") << QStringList() << "3 from line 1: \t5";
    QTest::newRow("no number a double holds") << QByteArray("1e400\t1\n0x10\t1\n1\t2\t-7e\n") << QStringList()
                                              << "3 from line 1: 1e400\t1";
    QTest::newRow("words") << QByteArray("1\t2\t3\n1,5\tabc\t0x10\n") << QStringList{p123}
                           << "1 from line 2: 1,5\tabc\t0x10";
    QTest::newRow("NUL inside a field: not a point") << bytes("2e6\t-31\0" "5\t0.2\n4\t5\t6\n") << QStringList{p456}
                                                     << QString::fromUtf8("1 from line 1: 2e6\t-31\u24005\t0.2");
    QTest::newRow("NUL first: not a point") << bytes("\0" "1\t2\t3\n") << QStringList()
                                            << QString::fromUtf8("1 from line 1: \u24001\t2\t3");
    QTest::newRow("invalid UTF-8 in a field") << QByteArray("\xff" "1\t2\t3\n") << QStringList()
                                              << QString::fromUtf8("1 from line 1: \xEF\xBF\xBD" "1\t2\t3");
    QTest::newRow("broken UTF-8 sequence keeps the TAB") << QByteArray("1\t\xc3\t3\n") << QStringList()
                                                         << QString::fromUtf8("1 from line 1: 1\t\xEF\xBF\xBD\t3");
    QTest::newRow("long line: its start quoted") << QByteArray(QByteArray(5000, 'x') + "\n") << QStringList()
                                                 << "1 from line 1: " + QString(4096, 'x');

    // Lines past 1023 bytes are one line, not pieces that each make a point.
    QTest::newRow("long padded field") << QByteArray("1" + QByteArray(2000, ' ') + "\t2\t3\n4\t5\t6\n")
                                       << QStringList{p123, p456} << none;
    QByteArray manyFields("1\t2\t3");
    for (int i = 0; i < 1000; ++i)
        manyFields += "\t7";
    QTest::newRow("long line of extra fields") << QByteArray(manyFields + "\n4\t5\t6\n")
                                               << QStringList{p123, p456} << "1 with more than three fields";
    // Longer than a read chunk, so the line is gathered across reads.
    QTest::newRow("line across read chunks") << QByteArray("1\t2\t" + QByteArray(200000, '0') + "3\r\n4\t5\t6")
                                             << QStringList{p123, p456} << none;
    QTest::newRow("binary junk after NUL across chunks")
        << QByteArray("1\t2" + QByteArray(100000, '\0') + QByteArray(100000, '\t') + "\n4\t5\t6\n")
        << QStringList{p456} << "1 from line 1: 1\t2" + QString(4093, QChar(0x2400));
    QTest::newRow("not a point across chunks, line numbers after it")
        << QByteArray("A\nX\t" + QByteArray(100000, 'Y') + "\nA\n4\t5\t6\n")
        << QStringList{p456} << "3 from line 1: A";
    QTest::newRow("header across chunks, line numbers after it")
        << QByteArray("X\t" + QByteArray(100000, 'Y') + "\nA\n4\t5\t6\n")
        << QStringList{p456} << "header; 1 from line 2: A";
    QTest::newRow("not a point across chunks, quoted")
        << QByteArray("4\t5\t6\nX\t" + QByteArray(100000, 'Y') + "\n")
        << QStringList{p456} << "1 from line 2: X\t" + QString(4094, 'Y');
}

void tst_PointFile::reader()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, points);
    QFETCH(QString, skipped);
    bool ok = false;
    QString skippedRead;
    QCOMPARE(readAll(file, &ok, &skippedRead), points);
    QVERIFY(ok);
    QCOMPARE(skippedRead, skipped);
}

void tst_PointFile::lineEndsReadAlike()
{
    // The same lines with LF, CR LF and CR line ends, also when the device
    // hands them out in small pieces that split lines, CR LF pairs and the
    // byte-order mark.
    const QByteArray lf("\xEF\xBB\xBF" "1.5\t-3.25\t0.1\n7e+07\t-0\t1e-300\n\nX\tY\n2\t3\n\t\nx\n");
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    const QStringList expected{pointText(1.5, -3.25, 0.1), pointText(7e7, -0.0, 1e-300),
                               pointText(2, 3, 0)};
    const QString skipped("2 from line 4: X\tY");
    QString skippedRead;
    QCOMPARE(readAll(lf, nullptr, &skippedRead), expected);
    QCOMPARE(skippedRead, skipped);
    QCOMPARE(readAll(crlf, nullptr, &skippedRead), expected);
    QCOMPARE(skippedRead, skipped);
    QByteArray cr = lf;
    cr.replace("\n", "\r");
    QCOMPARE(readAll(cr, nullptr, &skippedRead), expected);
    QCOMPARE(skippedRead, skipped);
    for (const QByteArray &file : {crlf, cr}) {
        for (int step = 1; step <= 4; ++step) {
            cTrickleDevice device(file, step);
            device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            bool ok = false;
            QCOMPARE(readAll(device, &ok, &skippedRead), expected);
            QVERIFY(ok);
            QCOMPARE(skippedRead, skipped);
            QVERIFY(device.reads > file.size() / step); // really read in pieces
        }
    }
}

// A line of plain ASCII is read straight from its bytes; the same line with a blank
// past ASCII at its end (a no-break space, which the text rules trim) takes the way
// through decoded text. Both must come to the same point, or to the same refusal.
void tst_PointFile::asciiLinesReadAsText()
{
    // Numbers most of the time, so that many lines are points, and now and then a token
    // that makes a line something else.
    const char *const numbers[] = {"1", "-2.5", "+7e+07", ".5", "1.", "3e-4", "0", "-0", "5e-324", "  42 "};
    const char *const others[] = {"1e400", "0x10", "inf", "-nan", "NaN", "X", "dY", "1,5", "e5",
                                  "",      "#",    "-",   "1e",   "12a", "+",  "."};
    const char *const separators[] = {"\t", ",", ";", " ", "   ", " \t ", "\t\t", ", "};
    std::mt19937 random(28);
    const auto pick = [&random](int count) { return int(random() % unsigned(count)); };
    int points = 0;
    for (int i = 0; i < 20000; ++i) {
        QByteArray line(pick(3) == 0 ? " " : "");
        const int fields = 1 + pick(5);
        for (int f = 0; f < fields; ++f) {
            if (f > 0)
                line += separators[pick(int(std::size(separators)))];
            if (pick(5) != 0)
                line += numbers[pick(int(std::size(numbers)))];
            else
                line += others[pick(int(std::size(others)))];
        }
        if (pick(3) == 0)
            line += separators[pick(int(std::size(separators)))];
        const QByteArray padded = line + "\xC2\xA0";

        cPoint fromBytes{-1, -1, -1}, fromText{-1, -1, -1};
        bool extraFromBytes = false, extraFromText = false;
        QString whyBytes, whyText;
        const cLineKind kindBytes = parsePointLine(line.constData(), line.size(), fromBytes, &extraFromBytes, &whyBytes);
        const cLineKind kindText =
            parsePointLine(padded.constData(), padded.size(), fromText, &extraFromText, &whyText);
        const QByteArray shown = line.toPercentEncoding(" ,;.+-#");
        QVERIFY2(kindBytes == kindText, shown.constData());
        QVERIFY2(whyBytes == whyText, shown.constData());
        if (kindBytes != cLineKind::Point)
            continue;
        ++points;
        QVERIFY2(std::memcmp(&fromBytes, &fromText, sizeof fromBytes) == 0, shown.constData());
        QVERIFY2(extraFromBytes == extraFromText, shown.constData());
    }
    QVERIFY2(points > 1000, "the lines should hold many points");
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
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(writePoints(buffer, tableOf(rows)));
    QCOMPARE(buffer.data(), file);
}

void tst_PointFile::writeErrorIsReported()
{
    cBrokenDevice device({});
    device.open(QIODevice::WriteOnly);
    QVERIFY(!writePoints(device, tableOf({1, 2, 3})));

    // A file that is full: the few bytes of a small table wait in the file's own buffer,
    // and still the write must fail rather than claim them written (a saved table
    // would be cut short without a word, and the CLI would remove its FILE.part).
    QFile full(QStringLiteral("/dev/full"));
    QVERIFY(full.open(QIODevice::WriteOnly));
    QVERIFY(!writePoints(full, tableOf({1, 2, 3})));
    QVERIFY(!writePoints(full, QVector<cPoint>{{1, 2, 3}}));
}

void tst_PointFile::roundTripIsExact_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("70123456") << 70123456.0;
    QTest::newRow("1e300") << 1e300;
    QTest::newRow("1e-300") << 1e-300;
    QTest::newRow("-0.0") << -0.0;
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2;
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
    QTest::newRow("largest double") << std::numeric_limits<double>::max();
    QTest::newRow("float cell 0.1f") << double(0.1f);
}

void tst_PointFile::roundTripIsExact()
{
    QFETCH(double, value);
    // As Y either sign; as X and dY, which a point has only above and from 0, its magnitude.
    const double magnitude = std::fabs(value);
    const double x = magnitude > 0.0 ? magnitude : 1.0;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(writePoints(buffer, tableOf({x, value, magnitude, x, -value, magnitude})));
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    bool ok = false;
    const QVector<cPoint> points = readPoints(buffer, &ok);
    QVERIFY(ok);
    QCOMPARE(points.size(), 2);
    const double expected[6] = {x, value, magnitude, x, -value, magnitude};
    const double got[6] = {points[0].x, points[0].y, points[0].dY, points[1].x, points[1].y, points[1].dY};
    QVERIFY2(std::memcmp(expected, got, sizeof got) == 0,
             qPrintable(buffer.data() + " read back as " + pointText(got[0], got[1], got[2]) + " "
                        + pointText(got[3], got[4], got[5])));
}

void tst_PointFile::readsNumpySavetxt_data()
{
    QTest::addColumn<QString>("options"); // numpy.savetxt's keyword arguments
    QTest::newRow("default") << QString();
    QTest::newRow("TAB") << "delimiter='\\t'";
    QTest::newRow("commas, header") << "delimiter=',', header='X,Y,dY'";
    QTest::newRow("semicolons, header, footer") << "delimiter=';', header='X;Y;dY', footer='end'";
    QTest::newRow("blanks, two header lines") << "header='points\\nX Y dY'";
}

void tst_PointFile::readsNumpySavetxt()
{
    QFETCH(QString, options);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("savetxt.txt");
    if (!haveNumpy())
        QSKIP("needs /usr/bin/python3 with numpy (python3-numpy)");
    QString error;
    runPython(QStringLiteral("import sys, numpy\nnumpy.savetxt(sys.argv[1], %1%2)\n")
                  .arg(QLatin1String(numpyArray), options.isEmpty() ? QString() : ", " + options),
              {path}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    bool ok = false;
    QString skipped;
    QStringList expected;
    for (const cPoint &p : numpyPoints)
        expected << pointText(p.x, p.y, p.dY);
    const QStringList points = readAll(file, &ok, &skipped);
    QVERIFY(ok);
    QCOMPARE(points, expected); // %.17g shows every bit
    QCOMPARE(skipped, QString());
}

void tst_PointFile::numpyLoadtxtReadsOurFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("points.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(writePoints(file, numpyPoints));
    file.close();

    // numpy reads the file with its defaults; each value comes back as
    // Python's repr, the shortest text that reads back to it.
    if (!haveNumpy())
        QSKIP("needs /usr/bin/python3 with numpy (python3-numpy)");
    QString error;
    const QByteArray output = runPython(QStringLiteral("import sys, numpy\n"
                                                       "a = numpy.loadtxt(sys.argv[1])\n"
                                                       "print(a.shape)\n"
                                                       "for v in a.flat: print(repr(float(v)))\n"),
                                        {path}, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList lines = QString::fromLatin1(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("(4, 3)"));
    lines.removeFirst();
    QCOMPARE(lines.size(), 3 * numpyPoints.size());
    for (int i = 0; i < numpyPoints.size(); ++i) {
        const cPoint &p = numpyPoints[i];
        double got[3];
        for (int c = 0; c < 3; ++c)
            QVERIFY2(readNumber(lines[3 * i + c], &got[c]), qPrintable(lines[3 * i + c]));
        QCOMPARE(pointText(got[0], got[1], got[2]), pointText(p.x, p.y, p.dY));
    }
}

QTEST_GUILESS_MAIN(tst_PointFile)
#include "tst_pointfile.moc"
