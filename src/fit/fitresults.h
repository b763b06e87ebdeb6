#ifndef KESTRAME_FITRESULTS_H
#define KESTRAME_FITRESULTS_H

#include <QString>
#include <QVector>

#include "fit/fitresult.h"

#include <limits>

// One line of the results table: a name and its value as text; for a number also
// the number itself, and whether it is a frequency (in the unit of the points' X).
struct cFitResultRow
{
    QString name;
    QString value;
    double number = std::numeric_limits<double>::quiet_NaN();
    bool frequency = false;
};

// The rows that show a completed fit, in order: Method (the given text), Points,
// A (dB), Fc, Fb, Ft; then ±A, ±Fc and RMS (dB) where the method gives them.
// Numbers have six significant digits, as in the status line.
QVector<cFitResultRow> fitResultRows(const FitResult &fit, const QString &method);

#endif
