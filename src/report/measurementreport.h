#ifndef KESTRAME_MEASUREMENTREPORT_H
#define KESTRAME_MEASUREMENTREPORT_H

#include <QDateTime>
#include <QLocale>
#include <QPageSize>
#include <QString>
#include <QVector>

#include <cstdio>
#include <optional>

#include "data/measurementrecord.h"
#include "fit/fitmethod.h"
#include "fit/fitresult.h"

// What a report shows: a measurement handed on as one document.
struct ReportContent
{
    QString title;             // the file last opened or saved, or unsavedReportTitle()
    QDateTime date;            // when the report was made
    QVector<cPoint> points;    // every row of the table, in order
    MeasurementRecord record;  // the table's record: its setups and rows
    // The fit shown, while it is current; without one the report fits the points itself
    // with `method` and says so.
    std::optional<FitResult> fit;
    FitMethod method = FitMethod::Lm;
};

// "Unsaved measurement".
QString unsavedReportTitle();

// A4, or Letter where the locale measures in US units.
QPageSize::PageSizeId reportPageSize(const QLocale &locale = QLocale());

// Writes the report as a PDF: the title, the date, the setups as a table, the plot
// (vector graphics, with the fit and its Fc mark), the results with their units, the
// residuals, and every point, over as many pages as they need, each page numbered.
// Draws the plot with Qt Widgets: a QApplication must exist. False, with the reason,
// when the file could not be written.
bool writeMeasurementReport(const ReportContent &content, const QString &fileName, QString *error);

// The report of a saved point file, as `kestrame --report FILE -o OUT.pdf` makes it: the
// record's fit, or one made with `method` (a name fitMethodFromName() takes). Returns the
// exit code: 0 written, 2 the file could not be read (or the method is unknown), 1 the
// PDF could not be written; says why on `err`.
int runReportCommand(const QString &file, const QString &output, const QString &method, FILE *err);

#endif
