#include "plot/plotdata.h"

#include <QStandardItemModel>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {
double cellAsFloat(const QStandardItemModel *model, int row, int column)
{
    const QStandardItem *item = model->item(row, column);
    return item ? double(item->data(Qt::DisplayRole).toFloat()) : 0.0;
}
} // namespace

PlotPoints plotPoints(const QStandardItemModel *model)
{
    const int rows = model->rowCount();
    QVector<double> keys(rows), values(rows), errors(rows);
    for (int row = 0; row < rows; ++row) {
        keys[row] = cellAsFloat(model, row, 0);
        values[row] = cellAsFloat(model, row, 1);
        errors[row] = cellAsFloat(model, row, 2);
    }

    QVector<int> order(rows);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
        const double ka = keys[a], kb = keys[b];
        if (std::isnan(kb))
            return !std::isnan(ka);
        if (std::isnan(ka))
            return false;
        return ka < kb;
    });

    PlotPoints points;
    points.keys.reserve(rows);
    points.values.reserve(rows);
    points.errors.reserve(rows);
    for (int row : order) {
        points.keys.append(keys[row]);
        points.values.append(values[row]);
        points.errors.append(errors[row]);
    }
    return points;
}
