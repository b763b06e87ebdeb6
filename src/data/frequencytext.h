#ifndef KESTRAME_FREQUENCYTEXT_H
#define KESTRAME_FREQUENCYTEXT_H

#include "data/numbertext.h"

#include <QString>

// A frequency as typed: a number by the C-locale rules of scanNumber (no inf or
// nan), then, with or without blanks between, a unit: "Hz", "kHz", "MHz",
// "GHz", or a bare prefix "k", "M", "G" ("K" and "g" too; "hz" in any case).
// A lower-case "m" is refused: a millihertz is never meant. No unit is Hz.
//   "10 MHz", "10M", "10MHz", "2.5e7", "250 kHz", "1 GHz", "0.5 k"
// The value is read as the decimal text it is, scaled by moving its exponent,
// so "123.456789 MHz" is exactly 123456789 Hz.
// Invalid: no text that starts so is a frequency; Incomplete: typing can still
// make one ("10 kH", "k", "-", "1e"); Number: *hz is set.
NumberText scanFrequency(const QString &text, double *hz = nullptr);

// True, with *hz set, when the text is a frequency; *hz is left alone otherwise.
bool readFrequency(const QString &text, double *hz);

// A frequency in Hz as text with the SI prefix that leaves 1 to 999 before the
// point: "10 MHz", "250 kHz", "4.5 Hz", "1.2 GHz". With significantDigits 0
// every digit of the value is kept (the shortest text that reads back to the
// same double); otherwise the value is rounded to that many significant digits
// and trailing zeros are dropped. Values of 1000 GHz and more stay in GHz.
QString frequencyText(double hz, int significantDigits = 0);

#endif
