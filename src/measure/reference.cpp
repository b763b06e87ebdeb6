#include "measure/reference.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "data/frequencytext.h"

QString Reference::problem(const QVector<cPoint> &points)
{
    if (points.size() < 2)
        return QStringLiteral("a reference needs at least two points; it has %1").arg(points.size());
    QVector<double> xs;
    xs.reserve(points.size());
    for (const cPoint &p : points)
        xs << p.x;
    std::sort(xs.begin(), xs.end());
    const auto twin = std::adjacent_find(xs.cbegin(), xs.cend());
    if (twin != xs.cend())
        return QStringLiteral("two of its points are at %1").arg(frequencyText(*twin));
    return QString();
}

bool Reference::set(const QVector<cPoint> &points, const QString &name, QString *why)
{
    const QString refused = problem(points);
    if (!refused.isEmpty()) {
        if (why)
            *why = refused;
        return false;
    }
    sorted = points;
    std::sort(sorted.begin(), sorted.end(), [](const cPoint &a, const cPoint &b) { return a.x < b.x; });
    label = name;
    path.clear();
    return true;
}

bool Reference::setFromFile(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("%1 cannot be opened: %2").arg(path, file.errorString());
        return false;
    }
    bool ok = false;
    const QVector<cPoint> points = readPoints(file, &ok);
    if (!ok) {
        if (why)
            *why = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    if (!set(points, QFileInfo(path).fileName(), why))
        return false;
    this->path = QFileInfo(path).absoluteFilePath();
    return true;
}

void Reference::clear()
{
    sorted.clear();
    label.clear();
    path.clear();
}

QString Reference::relativeText() const
{
    return QStringLiteral("Relative to %1").arg(label);
}

QString Reference::tableName(int points)
{
    return QStringLiteral("the table (%1 points)").arg(points);
}

QString Reference::outsideText(double hz) const
{
    return QStringLiteral("%1 is outside the reference (%2 to %3)")
        .arg(frequencyText(hz), frequencyText(lowest()), frequencyText(highest()));
}

bool Reference::levelAt(double hz, double *y, double *dY) const
{
    if (!covers(hz))
        return false;
    const auto above = std::lower_bound(sorted.cbegin(), sorted.cend(), hz,
                                        [](const cPoint &p, double f) { return p.x < f; });
    if (above->x == hz) {
        *y = above->y;
        *dY = above->dY;
        return true;
    }
    const cPoint &b = *above;
    const cPoint &a = *(above - 1);
    const double t = (std::log10(hz) - std::log10(a.x)) / (std::log10(b.x) - std::log10(a.x));
    *y = a.y + t * (b.y - a.y);
    *dY = a.dY + t * (b.dY - a.dY);
    return true;
}

bool Reference::relative(const cPoint &measured, cPoint *point, QString *why) const
{
    double y = 0, dY = 0;
    if (!levelAt(measured.x, &y, &dY)) {
        if (why)
            *why = outsideText(measured.x);
        return false;
    }
    *point = cPoint{measured.x, measured.y - y, std::hypot(measured.dY, dY)};
    return true;
}
