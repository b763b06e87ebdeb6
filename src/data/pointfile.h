#ifndef KESTRAME_POINTFILE_H
#define KESTRAME_POINTFILE_H

#include <QByteArray>
#include <QVector>

#include <functional>

class QAbstractItemModel;
class QIODevice;

// One point as it is kept in a point file: X TAB Y TAB dY.
struct cPoint
{
    double x = 0.0;
    double y = 0.0;
    double dY = 0.0;
};

using PointSink = std::function<void(double x, double y, double dY)>;

// The line that stands for one point: "X\tY\tdY\n", each number as the shortest
// text that reads back to the same double.
QByteArray pointLine(double x, double y, double dY);

// Writes one line per row of the model (columns 0, 1 and 2, display role read
// as double), row 0 first; an empty model writes nothing. Returns false as
// soon as the device refuses a write.
bool writePoints(QIODevice &device, const QAbstractItemModel &model);
bool writePoints(QIODevice &device, const QVector<cPoint> &points);

// Handles one line of a point file, without its LF (a CR before the LF is
// dropped here). Returns true and sets point when the line holds a point:
// bytes up to the first NUL, decoded as UTF-8 and split at every TAB; fewer
// than two fields is no point, a missing dY is 0, further fields are ignored,
// and a field that is not a number reads as 0.
bool parsePointLine(const char *data, int size, cPoint &point);

// Reads the device from its position to the end of its data and hands every
// point line to sink, in file order. Lines end in LF or CR LF; a last line
// without a line end counts; a line of any length is one line. Open the
// device without QIODevice::Text so that only a CR right before the LF is
// dropped. Returns false when the device reports a read error (the points
// handed on before it stay handed on).
bool readPoints(QIODevice &device, const PointSink &sink);

// The same, collecting the points. Sets ok (when given) as above.
QVector<cPoint> readPoints(QIODevice &device, bool *ok = nullptr);

#endif
