#include "widgets/numberspinbox.h"

#include <cmath>

#include "data/numbertext.h"

qNumberSpinBox::qNumberSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    // The value is kept as typed: the spin box's rounding to decimals would cut 1.5 Hz.
    setDecimals(15);
}

QValidator::State qNumberSpinBox::validate(QString &text, int &) const
{
    double value = 0.0;
    switch (scanNumber(text, &value)) {
    case NumberText::Number:
        return value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    case NumberText::Incomplete:
        return QValidator::Intermediate;
    case NumberText::Invalid:
        break;
    }
    return QValidator::Invalid;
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
