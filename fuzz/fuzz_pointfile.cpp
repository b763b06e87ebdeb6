// libFuzzer target for the point file reader: any bytes a user may point the
// Open command at. Checks, besides the sanitizers' own findings:
//  - reading in pieces of any size gives the same points, and the same count
//    and first number of lines that are not points, as handling each whole
//    line on its own (lines crossing reads, CR LF split between reads);
//  - the points read, written and read again come back bit for bit.

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QVector>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/pointfile.h"

namespace {

// Hands out at most `step` bytes per read.
class cTrickleDevice : public QIODevice
{
public:
    cTrickleDevice(const QByteArray &bytes, int step) : data(bytes), step(step) {}

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin<qint64>(qMin<qint64>(max, step), data.size() - at);
        std::memcpy(out, data.constData() + at, size_t(n));
        at += int(n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray data;
    int step;
    int at = 0;
};

bool samePoints(const QVector<cPoint> &a, const QVector<cPoint> &b)
{
    return a.size() == b.size()
           && (a.isEmpty() || std::memcmp(a.constData(), b.constData(), sizeof(cPoint) * size_t(a.size())) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), int(size));

    // Each whole line on its own.
    QVector<cPoint> expected;
    cSkippedLines expectedSkipped;
    qint64 number = 0;
    for (int start = 0; start < input.size();) {
        int end = input.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = input.size();
        ++number;
        cPoint point;
        const cLineKind kind = parsePointLine(input.constData() + start, end - start, point);
        if (kind == cLineKind::Point)
            expected.append(point);
        else if (kind == cLineKind::NotAPoint && expectedSkipped.count++ == 0)
            expectedSkipped.firstLine = number;
        start = end + 1;
    }

    // The reader, in pieces whose size the input picks.
    const int step = size ? 1 + bytes[0] % 97 : 1;
    cTrickleDevice device(input, step);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    bool ok = false;
    cSkippedLines skipped;
    const QVector<cPoint> points = readPoints(device, &ok, &skipped);
    if (!ok || !samePoints(points, expected) || skipped.count != expectedSkipped.count
        || skipped.firstLine != expectedSkipped.firstLine)
        std::abort();

    // Written and read again: the same points, bit for bit.
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    if (!writePoints(written, points))
        std::abort();
    written.close();
    written.open(QIODevice::ReadOnly);
    if (!samePoints(readPoints(written, &ok), points) || !ok)
        std::abort();
    return 0;
}
