#ifndef KESTRAME_NUMBERTEXT_H
#define KESTRAME_NUMBERTEXT_H

#include <QString>

// The shortest 'g'-style text (C locale: point as decimal separator, no grouping)
// that reads back to exactly the same double: 12.5, 7e+07, 70123456, 1.5e-05,
// -0, inf, -inf, nan. Values with at most six significant digits print as %g does.
QString numberText(double value);

// Reads text as a double by the C-locale rules: surrounding blanks ignored,
// "nan"/"inf"/"+inf"/"-inf" in any letter case accepted; anything else
// (empty text, trailing junk, out of range) gives 0.
double numberFromText(const QString &text);

#endif
