#ifndef KESTRAME_NUMBERSPINBOX_H
#define KESTRAME_NUMBERSPINBOX_H

#include <QDoubleSpinBox>

// A spin box for values that span decades, such as frequencies in Hz: its text is
// read and written like every other number of the tool, so "1e6" and "2.5e7" can be
// typed and 25000000 shows as 2.5e+07. The arrows step by a tenth of the value.
class qNumberSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit qNumberSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &text, int &pos) const override;
    double valueFromText(const QString &text) const override;
    QString textFromValue(double value) const override;
    void stepBy(int steps) override;
};

#endif
