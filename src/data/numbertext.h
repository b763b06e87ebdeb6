#ifndef KESTRAME_NUMBERTEXT_H
#define KESTRAME_NUMBERTEXT_H

#include <QString>

// The shortest 'g'-style text (C locale: point as decimal separator, no grouping)
// that reads back to exactly the same double: 12.5, 7e+07, 70123456, 1.5e-05,
// -0, inf, -inf, nan. Values with at most six significant digits print as %g does.
QString numberText(double value);

// How far a text is from a number, by the C-locale rules that every text a
// number enters by (typed, edited in place, read from a file) goes through:
//   [+-] digits [. digits] [(e|E) [+-] digits]   (".5" and "1." too)
//   [+-] inf, [+-] nan                            (any letter case; -nan is NaN)
// Surrounding blanks are ignored; nothing else is a number: no grouping, no
// decimal comma, no hex. A number too large or too small for a double is none
// either, rather than turning into inf or 0.
enum class NumberText {
    Invalid,    // no text that starts so is a number
    Incomplete, // could still become one: "", "-", ".", "7e", "1e+", "in"; also "1e400"
    Number
};
NumberText scanNumber(const QString &text, double *value = nullptr);
// The same for text held as bytes (a line of a file as read): ASCII blanks around it
// are ignored, and a byte past ASCII is never part of a number.
NumberText scanNumber(const char *text, size_t size, double *value = nullptr);

// True, with *value set, when the text is a number; *value is left alone otherwise.
bool readNumber(const QString &text, double *value);

#endif
