#ifndef KESTRAME_FITRESULTS_H
#define KESTRAME_FITRESULTS_H

#include <QString>
#include <QVector>

class cAbstractRegressCalculation;

// One line of the results table: a name and its value as text.
struct cFitResultRow
{
    QString name;
    QString value;
};

// The rows that show a completed fit, in order: Method (the given text), Points,
// A (dB), Fc, Fb, Ft; for the Levenberg-Marquardt methods also ±A, ±Fc and RMS (dB).
// Numbers have six significant digits, as in the status line.
QVector<cFitResultRow> fitResultRows(const cAbstractRegressCalculation &fit, const QString &method);

#endif
