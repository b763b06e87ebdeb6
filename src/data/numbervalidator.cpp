#include "data/numbervalidator.h"

#include <QLocale>

#include "data/numbertext.h"

qNumberValidator::qNumberValidator(QObject *parent)
    : QDoubleValidator(parent)
{
    setNotation(QDoubleValidator::ScientificNotation);
    setLocale(QLocale::c());
}

QValidator::State qNumberValidator::validate(QString &input, int &pos) const
{
    const QString word = input.trimmed().toLower();
    QString bare = word;
    if (bare.startsWith(QLatin1Char('+')) || bare.startsWith(QLatin1Char('-')))
        bare.remove(0, 1);
    if (!bare.isEmpty() && bare.at(0).isLetter()) {
        if (bare == QLatin1String("inf") || bare == QLatin1String("nan"))
            return Acceptable;
        if (QStringLiteral("inf").startsWith(bare) || QStringLiteral("nan").startsWith(bare))
            return Intermediate;
        return Invalid;
    }
    // No grouping: "1,5" must not pass as the start of 15 or as one and a half.
    if (input.contains(QLatin1Char(',')))
        return Invalid;
    State state = QDoubleValidator::validate(input, pos);
    // The validator's idea of a number must match the conversion's, or accepted
    // text would silently become 0 on commit.
    if (state == Acceptable) {
        bool ok = false;
        input.trimmed().toDouble(&ok);
        if (!ok)
            state = Intermediate;
    }
    return state;
}
