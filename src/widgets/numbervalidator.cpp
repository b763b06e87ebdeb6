#include "widgets/numbervalidator.h"

#include "data/numbertext.h"

qNumberValidator::qNumberValidator(QObject *parent)
    : QValidator(parent)
{
}

QValidator::State qNumberValidator::validate(QString &input, int &) const
{
    // The reader ignores blanks around a number, but typed into a number they
    // only hide it: "1 5" would pass as "1 " and then refuse the 5.
    for (const QChar c : qAsConst(input))
        if (c.isSpace())
            return Invalid;
    switch (scanNumber(input)) {
    case NumberText::Number:
        return Acceptable;
    case NumberText::Incomplete:
        return Intermediate;
    case NumberText::Invalid:
        break;
    }
    return Invalid;
}
