#include "data/tablepoints.h"

#include <cstring>

TablePoints ownCopy(const TablePoints &points)
{
    const auto copied = [](const QVector<double> &column) { return QVector<double>(column.cbegin(), column.cend()); };
    return TablePoints{copied(points.x), copied(points.y), copied(points.dy)};
}

bool samePoints(const TablePoints &a, const TablePoints &b)
{
    const auto same = [](const QVector<double> &u, const QVector<double> &v) {
        return u.size() == v.size()
               && (u.isEmpty() || std::memcmp(u.constData(), v.constData(), u.size() * sizeof(double)) == 0);
    };
    return same(a.x, b.x) && same(a.y, b.y) && same(a.dy, b.dy);
}
