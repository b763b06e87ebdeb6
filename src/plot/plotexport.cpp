#include "plot/plotexport.h"

#include <QFileInfo>
#include <QSvgGenerator>

#include <qcustomplot.h>

namespace {

// QCustomPlot writes no SVG itself; it paints vectors onto any QPainter device.
bool saveSvg(QCustomPlot *plot, const QString &fileName, QSize size)
{
    QSvgGenerator generator;
    generator.setFileName(fileName);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(plot->window()->windowTitle());
    QCPPainter painter;
    if (!painter.begin(&generator))
        return false;
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    plot->toPainter(&painter, size.width(), size.height());
    return painter.end();
}

} // namespace

bool exportPlot(QCustomPlot *plot, const QString &fileName, QSize size, QString *error)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    bool written = false;
    if (suffix == QLatin1String("png"))
        written = plot->savePng(fileName, size.width(), size.height());
    else if (suffix == QLatin1String("pdf"))
        written = plot->savePdf(fileName, size.width(), size.height());
    else if (suffix == QLatin1String("svg"))
        written = saveSvg(plot, fileName, size);
    else {
        *error = QObject::tr("Unknown file type \"%1\": choose a name ending in .png, .pdf or .svg.")
                     .arg(suffix);
        return false;
    }
    if (!written)
        *error = QObject::tr("The file could not be written.");
    return written;
}
