#include "fit/fitpoints.h"

#include "data/pointtable.h"

#include <cmath>


void cFitPoints::prepare()
{
    double smallest = 0.0;
    for (const double d : dy) {
        const double m = std::fabs(d);
        if (m != 0.0 && std::isfinite(m) && (smallest == 0.0 || m < smallest))
            smallest = m;
    }
    zeroDyStandIn = smallest != 0.0 ? smallest : 1.0;
}

cFitPoints cFitPoints::fromModel(const PointTableModel *model)
{
    const TablePoints table = tablePoints(model);
    return fromColumns(table.x, table.y, table.dy);
}

cFitPoints cFitPoints::fromColumns(const QVector<double> &x, const QVector<double> &y,
                                   const QVector<double> &dy)
{
    // Rows beyond the shorter of x and y are dropped; a missing dy reads as 0.
    const int n = qMin(x.size(), y.size());
    cFitPoints points;
    points.x = x.mid(0, n);
    points.y = y.mid(0, n);
    points.dy = dy.mid(0, n);
    points.dy.resize(n); // new elements are 0
    points.prepare();
    return points;
}
