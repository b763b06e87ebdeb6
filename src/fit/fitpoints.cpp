#include "fit/fitpoints.h"

#include <cmath>
#include <limits>

void cFitPoints::prepare()
{
    // Infinite and nan |dY| never compare below infinity; the loop has no other branch.
    double smallest = std::numeric_limits<double>::infinity();
    for (const double d : qAsConst(dy)) { // reading must not detach a shared column
        const double m = std::fabs(d);
        smallest = m != 0.0 && m < smallest ? m : smallest;
    }
    zeroDyStandIn = std::isfinite(smallest) ? smallest : 1.0;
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
    if (points.dy.size() != n)
        points.dy.resize(n); // new elements are 0
    points.prepare();
    return points;
}
