#ifndef KESTRAME_PLOTEXPORT_H
#define KESTRAME_PLOTEXPORT_H

#include <QSize>
#include <QString>

class QCustomPlot;

// Writes the plot as it is shown, at the given size in pixels, as PNG, PDF or SVG
// according to the file name's extension (case ignored). On failure returns false
// and says why in *error.
bool exportPlot(QCustomPlot *plot, const QString &fileName, QSize size, QString *error);

#endif
