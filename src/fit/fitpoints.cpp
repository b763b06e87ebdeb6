#include "fit/fitpoints.h"

#include <QStandardItem>
#include <QStandardItemModel>

#include <cmath>

namespace {

double cellValue(const QStandardItemModel *model, int row, int column)
{
    const QStandardItem *item = model->item(row, column);
    if (!item)
        return 0.0;
    return item->data(Qt::DisplayRole).toDouble();
}

} // namespace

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

cFitPoints cFitPoints::fromModel(const QStandardItemModel *model)
{
    cFitPoints points;
    if (!model)
        return points;
    const int n = model->rowCount();
    points.x.resize(n);
    points.y.resize(n);
    points.dy.resize(n);
    for (int row = 0; row < n; ++row) {
        points.x[row] = cellValue(model, row, 0);
        points.y[row] = cellValue(model, row, 1);
        points.dy[row] = cellValue(model, row, 2);
    }
    points.prepare();
    return points;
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
