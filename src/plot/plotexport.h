#ifndef KESTRAME_PLOTEXPORT_H
#define KESTRAME_PLOTEXPORT_H

#include <QSize>
#include <QString>

class QCustomPlot;

// Writes the plot as it is shown, at the given size in pixels, as PNG, PDF or SVG
// according to the file name's extension (case ignored), headed by the title where
// one is given (its lines centred above the axes; the plot on screen stays without).
// On failure returns false and says why in *error.
bool exportPlot(QCustomPlot *plot, const QString &fileName, QSize size, QString *error,
                const QString &title = QString());

#endif
