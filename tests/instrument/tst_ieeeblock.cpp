// IEEE 488.2 blocks and ASCII traces as the analyser sends them, parsed and framed.

#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

#include "instrument/ieeeblock.h"

namespace {

TraceFormat format(TraceFormat::Encoding encoding, bool little)
{
    TraceFormat f;
    f.encoding = encoding;
    f.littleEndian = little;
    return f;
}

// The values as an analyser puts them in a block's data.
QByteArray blockData(const QVector<double> &values, const TraceFormat &f)
{
    QByteArray data;
    for (double v : values) {
        // Eight bytes hold the larger word. The single-precision branch fills the first four and
        // appends just those.
        char bytes[8];
        if (f.encoding == TraceFormat::Real64) {
            quint64 word;
            // The bits are copied into an integer of the same width, because the byte order is
            // applied to a word, not to a floating-point value.
            std::memcpy(&word, &v, 8);
            f.littleEndian ? qToLittleEndian(word, bytes) : qToBigEndian(word, bytes);
            data.append(bytes, 8);
        } else {
            // The narrowing loses digits that a float cannot hold, so test values must be exact in
            // single precision to come back equal. Any encoding other than Real64 takes this
            // branch.
            const float single = float(v);
            quint32 word;
            std::memcpy(&word, &single, 4);
            f.littleEndian ? qToLittleEndian(word, bytes) : qToBigEndian(word, bytes);
            data.append(bytes, 4);
        }
    }
    return data;
}

QByteArray definite(const QByteArray &data)
{
    // Five singles are 20 bytes, so the header becomes #220: two length digits, then 20. The digit
    // count must itself be one digit, which holds up to 999999999 bytes. No LF is added here; rows
    // that want one append it.
    const QByteArray length = QByteArray::number(data.size());
    return '#' + QByteArray::number(length.size()) + length + data;
}

} // namespace

// Qt Test finds the private slots by name and runs a test once for each row of the slot with the
// same name plus _data. Column names and types there must match the QFETCH lines, or the fetch
// fails at run time.
class tst_IeeeBlock : public QObject
{
    Q_OBJECT

private slots:
    void formatLines_data();
    void formatLines();
    void parse_data();
    void parse();
    void faults_data();
    void faults();
    void streamEnd_data();
    void streamEnd();
};

void tst_IeeeBlock::formatLines_data()
{
    QTest::addColumn<QByteArray>("lines");
    // The enum travels as an int, so it needs no metatype declaration; the test slots cast it back
    // or compare it as a number.
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("little");
    QTest::newRow("scpi preset") << QByteArray("FORM REAL,32\nFORM:BORD SWAP") << int(TraceFormat::Real32) << true;
    QTest::newRow("real 64, normal order") << QByteArray("FORM REAL,64\nFORM:BORD NORM") << int(TraceFormat::Real64) << false;
    // Lower case is accepted, and REAL without a size means 32 bits in normal, big-endian order.
    QTest::newRow("real, no order") << QByteArray("form real") << int(TraceFormat::Real32) << false;
    QTest::newRow("hp ascii") << QByteArray("TDF P") << int(TraceFormat::Ascii) << false;
    QTest::newRow("none") << QByteArray() << int(TraceFormat::Ascii) << false;
}

void tst_IeeeBlock::formatLines()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, encoding);
    QFETCH(bool, little);
    const TraceFormat f = traceFormatFrom(lines);
    QCOMPARE(int(f.encoding), encoding);
    QCOMPARE(f.littleEndian, little);
}

void tst_IeeeBlock::parse_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("little");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QVector<double>>("values");

    // Each level is a sum of a few powers of two and so exact in a float, which lets the REAL,32
    // rows compare for equality with the same doubles as the REAL,64 rows.
    const QVector<double> levels{-30.5, -31.25, -100.0, 0.0, 12.125};
    for (const auto encoding : {TraceFormat::Real32, TraceFormat::Real64}) {
        for (const bool little : {false, true}) {
            const TraceFormat f = format(encoding, little);
            const QByteArray data = blockData(levels, f);
            const char *name = encoding == TraceFormat::Real32 ? "REAL,32" : "REAL,64";
            const char *order = little ? "SWAP" : "NORM";
            QTest::addRow("definite %s %s", name, order) << definite(data) + '\n' << int(encoding) << little << 5 << levels;
            // #0 states no length, so the count of 5 gives the size: 20 bytes for singles, 40 for
            // doubles. The LF after that is the terminator.
            QTest::addRow("indefinite %s %s", name, order) << "#0" + data + '\n' << int(encoding) << little << 5 << levels;
        }
    }
    // Data that hold LF bytes themselves, in an indefinite block whose count is known.
    // 0x3f80000a: a level just above 1 whose first byte, sent little-endian, is an LF.
    const quint32 lfFirst = 0x3f80000a;
    float nearOne;
    // The value is widened to double for the row and narrowed again in blockData. That round trip
    // is exact, so the bytes 0a 00 80 3f reach the parser unchanged.
    std::memcpy(&nearOne, &lfFirst, 4);
    const TraceFormat little32 = format(TraceFormat::Real32, true);
    QTest::newRow("indefinite, LF bytes in the data") << "#0" + blockData({double(nearOne), 1.0}, little32) + '\n'
                                                      << int(TraceFormat::Real32) << true << 2
                                                      << QVector<double>{double(nearOne), 1.0};
    // Nine is the most length digits one digit can announce. The leading zeros must be read as
    // decimal: 000000008 is 8 bytes, two singles. No LF follows, and an expected count of 0 means
    // no count is checked.
    QTest::newRow("definite, 9 length digits") << "#9000000008" + blockData({1.5, -2.5}, little32)
                                               << int(TraceFormat::Real32) << true << 0 << QVector<double>{1.5, -2.5};
    QTest::newRow("definite, no count asked") << definite(blockData(levels, little32)) << int(TraceFormat::Real32) << true
                                              << 0 << levels;
    // The blank after a comma, the plus sign and the CR before the LF must all be tolerated.
    QTest::newRow("ascii") << QByteArray("-3.05E+01, -3.125E+01,+1.0E-01\r\n") << int(TraceFormat::Ascii) << false << 3
                           << QVector<double>{-30.5, -31.25, 0.1};
    QTest::newRow("ascii, no count query") << QByteArray("1,2\n") << int(TraceFormat::Ascii) << false << 0
                                           << QVector<double>{1, 2};
}

void tst_IeeeBlock::parse()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, encoding);
    QFETCH(bool, little);
    QFETCH(int, expected);
    QFETCH(QVector<double>, values);
    const TraceValues t = parseTrace(reply, format(TraceFormat::Encoding(encoding), little), expected);
    // Checked before the values, so that a refused reply shows the parser's reason rather than a
    // bare difference in vectors.
    QVERIFY2(t.ok, qPrintable(t.reason));
    QCOMPARE(t.values, values);
}

void tst_IeeeBlock::faults_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("why");
    QTest::addColumn<QString>("reason");

    const TraceFormat little32 = format(TraceFormat::Real32, true);
    const QByteArray four = blockData({1, 2, 3, 4}, little32);
    QTest::newRow("definite cut short") << "#216" + four.left(10) << 4 << int(ReadingFailure::BlockCutShort)
                                        << QStringLiteral("block cut short: 10 of 16 bytes");
    // The expected 4 values of 4 bytes make 16. The closing LF is not counted as data, hence 8 and
    // not 9.
    QTest::newRow("indefinite cut short") << "#0" + four.left(8) + '\n' << 4 << int(ReadingFailure::BlockCutShort)
                                          << QStringLiteral("block cut short: 8 of 16 bytes");
    // 64 MiB is 67108864 bytes, so this is one over. No data follow the header, yet the reason is
    // the size and not a short block: the limit is judged first.
    QTest::newRow("over 64 MiB") << QByteArray("#867108865") << 0 << int(ReadingFailure::BlockTooLarge)
                                 << QStringLiteral("block of 67108865 bytes, over 64 MiB");
    // The block is whole by its own header, 16 bytes for 4 values, so the disagreement with the
    // count is reported as such and not as a cut.
    QTest::newRow("count mismatch") << definite(four) << 5 << int(ReadingFailure::TraceCount)
                                    << QStringLiteral("4 values for 5 trace points");
    QTest::newRow("ascii count mismatch") << QByteArray("1,2,3\n") << 2 << int(ReadingFailure::TraceCount)
                                          << QStringLiteral("3 values for 2 trace points");
    const float inf = std::numeric_limits<float>::infinity();
    // Positions in the reason count from 1, so the second value is named 2.
    QTest::newRow("infinite value") << definite(blockData({1, double(inf)}, little32)) << 2
                                    << int(ReadingFailure::TraceNotFinite) << QStringLiteral("trace value 2 is not finite");
    QTest::newRow("nan value") << definite(blockData({std::nan(""), 1}, little32)) << 2 << int(ReadingFailure::TraceNotFinite)
                               << QStringLiteral("trace value 1 is not finite");
    // 9.91E37 fits a double, so a plain finiteness check would let it through; it has to be
    // refused by its value.
    QTest::newRow("scpi not-a-number") << QByteArray("1,9.91E37\n") << 2 << int(ReadingFailure::TraceNotFinite)
                                       << QStringLiteral("trace value 2 is not finite");
    QTest::newRow("ascii beyond a double") << QByteArray("1E999,1\n") << 2 << int(ReadingFailure::TraceNotFinite)
                                           << QStringLiteral("trace value 1 is not finite");
    QTest::newRow("ascii word") << QByteArray("1,dB\n") << 2 << int(ReadingFailure::NotANumber)
                                << QStringLiteral("not a number ('dB')");
    QTest::newRow("garbled header") << QByteArray("#x12") << 0 << int(ReadingFailure::BadBlock)
                                    << QStringLiteral("garbled block header ('#x12')");
    QTest::newRow("length digits garbled") << QByteArray("#3a00") << 0 << int(ReadingFailure::BadBlock)
                                           << QStringLiteral("garbled block header ('#3a00')");
    // The 5 announced bytes are all there, but singles need a multiple of 4. The size wanted is
    // rounded up to the next whole value, 8.
    QTest::newRow("no whole values") << "#15" + four.left(5) << 0 << int(ReadingFailure::BlockCutShort)
                                     << QStringLiteral("block cut short: 5 of 8 bytes");
    QTest::newRow("nothing") << QByteArray() << 0 << int(ReadingFailure::NoAnswer) << QStringLiteral("no answer in time");
}

void tst_IeeeBlock::faults()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, expected);
    QFETCH(int, why);
    QFETCH(QString, reason);
    // The format stays Real32 for the ASCII rows too, so they also show that a reply without a
    // leading # is read as text whatever the format says.
    const TraceValues t = parseTrace(reply, format(TraceFormat::Real32, true), expected);
    QVERIFY(!t.ok);
    QCOMPARE(int(t.why), why);
    QCOMPARE(t.reason, reason);
    // A failure must leave no partial trace, even where values before the bad one were good.
    QVERIFY(t.values.isEmpty());
}

void tst_IeeeBlock::streamEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("indefinite");
    QTest::addColumn<int>("found");
    QTest::addColumn<qint64>("end");

    const QByteArray data("ab\ncd\nef", 8); // LF bytes inside the data do not end it
    // The end is an offset just past the terminator: 3 header bytes, 8 of data and the LF make 12.
    // The next reply, from offset 12, stays in the buffer.
    QTest::newRow("definite whole, next reply after") << "#18" + data + "\n1\n" << qint64(0) << int(StreamBlock::Whole)
                                                      << qint64(12);
    QTest::newRow("definite, CR LF") << "#18" + data + "\r\n" << qint64(0) << int(StreamBlock::Whole) << qint64(13);
    // All the data are in, but stopping here would leave the LF to be taken for the start of the
    // next reply.
    QTest::newRow("definite, its LF to come") << "#18" + data << qint64(0) << int(StreamBlock::NeedMore) << qint64(0);
    QTest::newRow("definite, header in part") << QByteArray("#21") << qint64(0) << int(StreamBlock::NeedMore) << qint64(0);
    QTest::newRow("indefinite of known size") << "#0" + data + '\n' << qint64(8) << int(StreamBlock::Whole) << qint64(11);
    // With size 0 the first LF ends the block, even one in the data: #0ab and its LF are 5 bytes.
    // The row above, given 8, passes over it.
    QTest::newRow("indefinite of unknown size") << "#0" + data + '\n' << qint64(0) << int(StreamBlock::Whole) << qint64(5);
    QTest::newRow("indefinite, short") << "#0" + data.left(5) << qint64(8) << int(StreamBlock::NeedMore) << qint64(0);
    // The end here is just past the header, 2 plus 9 characters, since the data are not waited
    // for.
    QTest::newRow("over 64 MiB") << QByteArray("#9100000000") << qint64(0) << int(StreamBlock::TooLarge) << qint64(11);
    QTest::newRow("ascii line") << QByteArray("1,2,3\n4") << qint64(0) << int(StreamBlock::Whole) << qint64(6);
    QTest::newRow("ascii, no LF yet") << QByteArray("1,2,") << qint64(0) << int(StreamBlock::NeedMore) << qint64(0);
}

void tst_IeeeBlock::streamEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, indefinite);
    QFETCH(int, found);
    QFETCH(qint64, end);
    qint64 at = 0;
    QCOMPARE(int(streamBlockEnd(bytes, indefinite, &at)), found);
    // On NeedMore there is no end to compare; the 0 in those rows is a filler.
    if (found != int(StreamBlock::NeedMore))
        QCOMPARE(at, end);
}

QTEST_APPLESS_MAIN(tst_IeeeBlock)
#include "tst_ieeeblock.moc"
