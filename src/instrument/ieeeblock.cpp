#include "instrument/ieeeblock.h"

#include <QList>
#include <QtEndian>

#include <cmath>
#include <cstring>

TraceFormat traceFormatFrom(const QByteArray &formatLines)
{
    TraceFormat format;
    const QByteArray text = formatLines.toUpper();
    if (text.contains("REAL,64") || text.contains("REAL, 64"))
        format.encoding = TraceFormat::Real64;
    else if (text.contains("REAL"))
        format.encoding = TraceFormat::Real32;
    format.littleEndian = text.contains("SWAP");
    return format;
}

namespace {

bool isDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// A definite block's header: its size and its data's length. False while the header is
// not whole; *garbled when it cannot be one.
bool definiteHeader(const QByteArray &bytes, int *headerSize, qint64 *length, bool *garbled)
{
    *garbled = false;
    if (bytes.size() < 2)
        return false;
    if (!isDigit(bytes[1])) {
        *garbled = true;
        return false;
    }
    const int digits = bytes[1] - '0';
    if (bytes.size() < 2 + digits)
        return false;
    qint64 value = 0;
    for (int i = 0; i < digits; ++i) {
        const char ch = bytes[2 + i];
        if (!isDigit(ch)) {
            *garbled = true;
            return false;
        }
        value = value * 10 + (ch - '0');
    }
    *headerSize = 2 + digits;
    *length = value;
    return true;
}

// SCPI's not-a-number and infinities (9.91E37, ±9.9E37) are no values either.
bool finiteValue(double v)
{
    return std::isfinite(v) && std::fabs(v) < scpiNotANumberMagnitude;
}

TraceValues failed(ReadingFailure why, const QByteArray &reply = QByteArray(), qint64 got = 0, qint64 of = 0)
{
    TraceValues t;
    t.why = why;
    t.reason = readingFailureText(why, reply, 0, got, of);
    return t;
}

TraceValues counted(QVector<double> values, int expectedPoints)
{
    if (expectedPoints > 0 && values.size() != expectedPoints)
        return failed(ReadingFailure::TraceCount, QByteArray(), values.size(), expectedPoints);
    TraceValues t;
    t.ok = true;
    t.values = std::move(values);
    return t;
}

template <typename Word, typename Value>
bool decode(const char *data, int count, bool little, QVector<double> *values, int *bad)
{
    values->resize(count);
    double *out = values->data();
    for (int i = 0; i < count; ++i) {
        Word word;
        std::memcpy(&word, data + std::size_t(i) * sizeof(Word), sizeof(Word));
        word = little ? qFromLittleEndian(word) : qFromBigEndian(word);
        Value v;
        std::memcpy(&v, &word, sizeof v);
        out[i] = double(v);
        if (!finiteValue(out[i])) {
            *bad = i + 1;
            return false;
        }
    }
    return true;
}

TraceValues binaryValues(const char *data, qint64 size, const TraceFormat &format, int expectedPoints)
{
    // A block from an analyser set to ASCII is read as the REAL,32 a block most often is.
    TraceFormat f = format;
    if (f.encoding == TraceFormat::Ascii)
        f.encoding = TraceFormat::Real32;
    const int width = f.valueSize();
    if (size % width != 0) {
        if (expectedPoints > 0)
            return failed(ReadingFailure::TraceCount, QByteArray(), size / width, expectedPoints);
        return failed(ReadingFailure::BlockCutShort, QByteArray(), size, (size / width + 1) * width);
    }
    const int count = int(size / width);
    QVector<double> values;
    int bad = 0;
    const bool ok = width == 8 ? decode<quint64, double>(data, count, f.littleEndian, &values, &bad)
                               : decode<quint32, float>(data, count, f.littleEndian, &values, &bad);
    if (!ok)
        return failed(ReadingFailure::TraceNotFinite, QByteArray(), bad);
    return counted(std::move(values), expectedPoints);
}

TraceValues asciiValues(const QByteArray &reply, int expectedPoints)
{
    QByteArray text = reply;
    while (!text.isEmpty() && (text.endsWith('\n') || text.endsWith('\r')))
        text.chop(1);
    QVector<double> values;
    const QList<QByteArray> fields = text.split(',');
    values.reserve(fields.size());
    for (const QByteArray &field : fields) {
        bool ok = false;
        const double v = field.trimmed().toDouble(&ok);
        if (!ok) {
            // "inf", "nan" and 1E999 are numbers, only not finite ones.
            if (isNumberBeyondDouble(field.trimmed()))
                return failed(ReadingFailure::TraceNotFinite, QByteArray(), values.size() + 1);
            return failed(ReadingFailure::NotANumber, field.trimmed());
        }
        if (!finiteValue(v))
            return failed(ReadingFailure::TraceNotFinite, QByteArray(), values.size() + 1);
        values << v;
    }
    return counted(std::move(values), expectedPoints);
}

} // namespace

StreamBlock streamBlockEnd(const QByteArray &bytes, qint64 indefiniteBytes, qint64 *end)
{
    const auto lineEnd = [&](int from) {
        const int lf = bytes.indexOf('\n', from);
        if (lf >= 0) {
            *end = lf + 1;
            return StreamBlock::Whole;
        }
        if (bytes.size() > blockByteLimit) {
            *end = bytes.size();
            return StreamBlock::TooLarge;
        }
        return StreamBlock::NeedMore;
    };
    if (bytes.isEmpty())
        return StreamBlock::NeedMore;
    if (bytes[0] != '#')
        return lineEnd(0);
    if (bytes.size() < 2)
        return StreamBlock::NeedMore;
    qint64 data = 0;
    int header = 2;
    if (bytes[1] == '0') {
        if (indefiniteBytes <= 0)
            return lineEnd(2);
        data = indefiniteBytes;
    } else {
        bool garbled = false;
        if (!definiteHeader(bytes, &header, &data, &garbled))
            return garbled ? lineEnd(1) : StreamBlock::NeedMore;
    }
    if (data > blockByteLimit) {
        *end = header;
        return StreamBlock::TooLarge;
    }
    const qint64 last = header + data; // the LF's place
    if (bytes.size() <= last)
        return StreamBlock::NeedMore;
    *end = last + 1;
    // A CR LF ends it as well; anything else after the data belongs to the next reply.
    if (bytes[int(last)] == '\r' && bytes.size() > last + 1 && bytes[int(last) + 1] == '\n')
        *end = last + 2;
    else if (bytes[int(last)] == '\r')
        return StreamBlock::NeedMore;
    else if (bytes[int(last)] != '\n')
        *end = last;
    return StreamBlock::Whole;
}

bool announcesTooLarge(const QByteArray &bytes)
{
    int header = 0;
    qint64 length = 0;
    bool garbled = false;
    return bytes.startsWith('#') && definiteHeader(bytes.left(11), &header, &length, &garbled) && length > blockByteLimit;
}

bool takeStreamReply(const QByteArray &bytes, bool block, qint64 indefiniteBytes, RawReply *reply, QByteArray *rest,
                     bool *dropLink)
{
    if (!block)
        return streamReplyEnds(bytes, reply, rest, dropLink);
    qint64 end = 0;
    const StreamBlock found = streamBlockEnd(bytes, indefiniteBytes, &end);
    *dropLink = found == StreamBlock::TooLarge;
    if (found == StreamBlock::NeedMore)
        return false;
    reply->status = RawReply::Received;
    reply->bytes = bytes.left(int(end));
    *rest = *dropLink ? QByteArray() : bytes.mid(int(end));
    return true;
}

TraceValues parseTrace(const QByteArray &reply, const TraceFormat &format, int expectedPoints)
{
    if (reply.isEmpty())
        return failed(ReadingFailure::NoAnswer);
    if (reply[0] != '#')
        return asciiValues(reply, expectedPoints);
    if (reply.size() < 2)
        return failed(ReadingFailure::BadBlock, reply);
    const int width = format.valueSize() > 0 ? format.valueSize() : 4;
    if (reply[1] == '0') {
        // Indefinite: the data run to the LF that came with END.
        qint64 size = reply.size() - 2;
        const qint64 wanted = expectedPoints > 0 ? qint64(expectedPoints) * width : -1;
        if (wanted >= 0 && size >= wanted)
            size = wanted; // what follows is the LF and line ends
        else if (size > 0 && reply.endsWith('\n'))
            size -= reply.endsWith("\r\n") && size > 1 ? 2 : 1;
        if (size > blockByteLimit)
            return failed(ReadingFailure::BlockTooLarge, QByteArray(), 0, size);
        if (wanted >= 0 && size < wanted)
            return failed(ReadingFailure::BlockCutShort, QByteArray(), size, wanted);
        return binaryValues(reply.constData() + 2, size, format, expectedPoints);
    }
    int header = 0;
    qint64 length = 0;
    bool garbled = false;
    if (!definiteHeader(reply, &header, &length, &garbled))
        return failed(ReadingFailure::BadBlock, reply);
    if (length > blockByteLimit)
        return failed(ReadingFailure::BlockTooLarge, QByteArray(), 0, length);
    const qint64 got = reply.size() - header;
    if (got < length)
        return failed(ReadingFailure::BlockCutShort, QByteArray(), got, length);
    return binaryValues(reply.constData() + header, length, format, expectedPoints);
}
