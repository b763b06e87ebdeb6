#ifndef KESTRAME_FITPOINTS_H
#define KESTRAME_FITPOINTS_H

#include <QVector>

// A snapshot of the points taken for one fit (the window takes it from the table's
// columns, on the GUI thread), held in contiguous memory so that every evaluation of
// a sum walks plain arrays in row order. Row i of the table becomes x[i], y[i], dy[i];
// the sums use these values in row order with the same arithmetic as reading the
// table afresh, so the results are identical.
struct cFitPoints
{
    QVector<double> x;
    QVector<double> y;
    QVector<double> dy;

    // The spread that stands in for dY = 0 in the weighted sum:
    // the smallest non-zero finite |dY| of the snapshot, or 1 when there is none
    // (every dY is 0), which weights all points equally. Kept up to date by prepare().
    double zeroDyStandIn = 1.0;

    int size() const { return x.size(); }

    // Recomputes zeroDyStandIn; call after filling x, y and dy by hand.
    void prepare();

    // Builds a snapshot from columns (rows beyond the shorter of x and y are dropped;
    // a dy shorter than that, e.g. empty, reads as 0 for the missing rows).
    static cFitPoints fromColumns(const QVector<double> &x, const QVector<double> &y,
                                  const QVector<double> &dy = QVector<double>());
};

#endif
