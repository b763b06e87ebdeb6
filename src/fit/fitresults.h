#ifndef KESTRAME_FITRESULTS_H
#define KESTRAME_FITRESULTS_H

#include <QString>
#include <QVector>

#include "fit/fitresult.h"

// One line of the results table: a name and its value as text.
struct cFitResultRow
{
    QString name;
    QString value;
};

// The rows that show a completed fit, in order: Method (the given text), Points,
// A (dB), Fc, Fb, Ft; then ±A, ±Fc and RMS (dB) where the method gives them.
// Numbers have six significant digits, as in the status line.
QVector<cFitResultRow> fitResultRows(const FitResult &fit, const QString &method);

#endif
