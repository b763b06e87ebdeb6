#include "data/numberspinbox.h"

#include <QByteArray>

#include <cmath>

#include "data/numbertext.h"

namespace {

bool readNumber(const QString &text, double *value)
{
    bool ok = false;
    // QByteArray's reading is the C locale's: a point, no grouping, an exponent.
    *value = text.trimmed().toLatin1().toDouble(&ok);
    return ok && std::isfinite(*value);
}

} // namespace

qNumberSpinBox::qNumberSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    // The value is kept as typed: the spin box's rounding to decimals would cut 1.5 Hz.
    setDecimals(15);
}

QValidator::State qNumberSpinBox::validate(QString &text, int &) const
{
    double value = 0.0;
    if (readNumber(text, &value))
        return value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    // A number on its way: digits, a sign, a point and an exponent being typed.
    for (const QChar ch : text) {
        if (!ch.isDigit() && !QStringLiteral("+-.eE ").contains(ch))
            return QValidator::Invalid;
    }
    return QValidator::Intermediate;
}

double qNumberSpinBox::valueFromText(const QString &text) const
{
    double value = 0.0;
    return readNumber(text, &value) ? value : this->value();
}

QString qNumberSpinBox::textFromValue(double value) const
{
    return numberText(value);
}

void qNumberSpinBox::stepBy(int steps)
{
    setValue(value() * std::pow(1.1, steps));
}
