#ifndef KESTRAME_FREQUENCYSPINBOX_H
#define KESTRAME_FREQUENCYSPINBOX_H

#include "widgets/numberspinbox.h"

// A frequency in Hz, typed with or without a unit as readFrequency() takes it
// ("10 MHz", "10M", "250 kHz", "2.5e7") and shown with the prefix that suits it
// ("10 MHz", "12.345678 MHz"), every digit of the value kept. The arrows step by
// a tenth of the value.
class qFrequencySpinBox : public qDecimalSpinBox
{
    Q_OBJECT

public:
    explicit qFrequencySpinBox(QWidget *parent = nullptr);

    double valueFromText(const QString &text) const override;
    QString textFromValue(double value) const override;
    void stepBy(int steps) override;

protected:
    QValidator::State validateNumber(QString &text, int &pos) const override;
};

#endif
