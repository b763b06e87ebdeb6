#include "widgets/frequencyspinbox.h"

#include <cmath>

#include "data/frequencytext.h"

qFrequencySpinBox::qFrequencySpinBox(QWidget *parent)
    : qDecimalSpinBox(parent)
{
    // The value is kept as typed: the spin box's rounding to decimals would cut 1.5 Hz.
    setDecimals(15);
}

QValidator::State qFrequencySpinBox::validateNumber(QString &text, int &) const
{
    double value = 0.0;
    switch (scanFrequency(text, &value)) {
    case NumberText::Number:
        return value >= minimum() && value <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    case NumberText::Incomplete:
        return QValidator::Intermediate;
    case NumberText::Invalid:
        break;
    }
    return QValidator::Invalid;
}

double qFrequencySpinBox::valueFromText(const QString &text) const
{
    double value = 0.0;
    return readFrequency(text, &value) ? value : this->value();
}

QString qFrequencySpinBox::textFromValue(double value) const
{
    return frequencyText(value);
}

void qFrequencySpinBox::stepBy(int steps)
{
    // Three significant digits: a step lands on 27.5 MHz, not on 27.500000000000004 MHz.
    setValue(QString::number(value() * std::pow(1.1, steps), 'g', 3).toDouble());
}
