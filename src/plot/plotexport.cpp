#include "plot/plotexport.h"

#include <QFileInfo>

#include <qcustomplot.h>

bool exportPlot(QCustomPlot *plot, const QString &fileName, QSize size, QString *error)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    bool written = false;
    if (suffix == QLatin1String("png"))
        written = plot->savePng(fileName, size.width(), size.height());
    else if (suffix == QLatin1String("pdf"))
        written = plot->savePdf(fileName, size.width(), size.height());
    else {
        *error = QObject::tr("Unknown file type \"%1\": choose a name ending in .png or .pdf.").arg(suffix);
        return false;
    }
    if (!written)
        *error = QObject::tr("The file could not be written.");
    return written;
}
