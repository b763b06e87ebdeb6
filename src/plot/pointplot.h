#ifndef KESTRAME_POINTPLOT_H
#define KESTRAME_POINTPLOT_H

#include <qcustomplot.h>

// Log frequency axis; graph 0 holds the points (blue-outlined white diamonds, no line,
// with symmetric value error bars), graph 1 the fitted curve (red line).
void setupPointPlot(QCustomPlot *plot);

// The error bars bound to graph 0, or null when the plot was not set up.
QCPErrorBars *pointErrorBars(QCustomPlot *plot);

#endif
