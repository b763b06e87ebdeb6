#ifndef KESTRAME_FITRESULTTEXT_H
#define KESTRAME_FITRESULTTEXT_H

// How a fit's result reads beyond its status line: the rows of the results table and
// the one-line summary of the parameters.

#include <QString>
#include <QVector>

#include "fit/fitresult.h"

#include <limits>

// One line of the results table: a name and its value as text; for a number also
// the number itself (what a copy gives), and whether it is a frequency (in Hz, shown
// with its SI prefix).
struct cFitResultRow
{
    QString name;
    QString value;
    double number = std::numeric_limits<double>::quiet_NaN();
    bool frequency = false;
};

// The rows that show a completed fit, in order: Method (the given text), Points,
// A (dB), Fc, Fb, Ft; then ±A, ±Fc and RMS (dB) where the method gives them.
// Numbers have six significant digits, as in the status line; where the method gives
// standard errors, these have two and A and Fc are rounded to their decimal place.
QVector<cFitResultRow> fitResultRows(const FitResult &fit, const QString &method);

// The fit's parameters in one line with their units, each with its uncertainty where
// the method gives one: "A = -30.340 ± 0.085 dB; Fc = 4.93 ± 0.10 MHz; Fb = …; Ft = …".
QString fitSummary(const FitResult &fit);

#endif
