#ifndef KESTRAME_PLOTDECIMATION_H
#define KESTRAME_PLOTDECIMATION_H

#include "plot/plotdata.h"

// The points worth drawing across `columns` pixel columns spanning keyRange (in log X
// when logKeys): where more points than columns fall inside the range, each column
// keeps only its points with the lowest and the highest value and with the lowest and
// the highest bar end (value -/+ |error|), so that no outlier and no long bar goes
// missing from the picture. Points outside the range, or whose key the axis cannot
// place, are left out then; where no more points than columns fall inside, those
// points are kept, all of them. With no more points than columns in all, every point
// is kept. Either way the result is ordered by key (equal keys in their order in
// `points`, keys that are not numbers last), as a graph wants its data; `points` may
// be in any order.
PlotPoints decimatedPoints(const PlotPoints &points, const QCPRange &keyRange, int columns, bool logKeys);

#endif
