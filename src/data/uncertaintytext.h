#ifndef KESTRAME_UNCERTAINTYTEXT_H
#define KESTRAME_UNCERTAINTYTEXT_H

#include <QString>

// A value and its uncertainty as they are read: the uncertainty rounded to two
// significant digits, the value rounded to the same decimal place
// (-30.3404, 0.08512 -> "-30.340", "0.085"; 4934.2, 123.4 -> "4930", "120").
// An uncertainty that is not finite and above 0 rounds nothing: the value keeps six
// significant digits and the uncertainty is written as it is ("0", "nan", "inf").
struct RoundedUncertainty
{
    QString value;
    QString error;
};
RoundedUncertainty roundedUncertainty(double value, double error);

// "-30.340 ± 0.085 dB" (unit may be empty: no unit, no blank).
QString uncertaintyText(double value, double error, const QString &unit);

// A frequency and its uncertainty in Hz with the SI prefix that leaves 1 to 999 of the
// value before the point, both in it: "4.93 ± 0.10 MHz".
QString frequencyUncertaintyText(double hz, double errorHz);

// That prefix for a frequency: *unit is "Hz", "kHz", "MHz" or "GHz" (Hz for 0 and what
// is not finite); the result is what one of that unit is in Hz.
double frequencyUnit(double hz, QString *unit);

#endif
