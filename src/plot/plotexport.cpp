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

namespace {

// A title row above the axes for as long as it lives.
class ExportTitle
{
public:
    ExportTitle(QCustomPlot *plot, const QString &text)
        : plot(plot)
    {
        if (text.isEmpty())
            return;
        plot->plotLayout()->insertRow(0);
        element = new QCPTextElement(plot, text, QFont(plot->font().family(), plot->font().pointSize() + 1));
        plot->plotLayout()->addElement(0, 0, element);
        plot->plotLayout()->setRowStretchFactor(0, 0.001); // as high as its text, no more
    }
    ~ExportTitle()
    {
        if (!element)
            return;
        plot->plotLayout()->remove(element);
        plot->plotLayout()->simplify(); // the empty row goes, the others keep their stretch
        plot->replot();
    }
    ExportTitle(const ExportTitle &) = delete;
    ExportTitle &operator=(const ExportTitle &) = delete;

private:
    QCustomPlot *plot;
    QCPTextElement *element = nullptr;
};

} // namespace

bool exportPlot(QCustomPlot *plot, const QString &fileName, QSize size, QString *error, const QString &title)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const ExportTitle heading(plot, title);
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
