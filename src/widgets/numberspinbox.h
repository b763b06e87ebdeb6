#ifndef KESTRAME_NUMBERSPINBOX_H
#define KESTRAME_NUMBERSPINBOX_H

#include <QDoubleSpinBox>
#include <QSpinBox>

// Spin boxes that read typed numbers by the rules of every other number field,
// whatever the system locale: the C locale (a point as the decimal separator, no
// group separators), and a comma kept as typed but never read (see
// validateKeepingCommas), so that "1,5" goes back to the box's value instead of
// becoming 1.5, 15 or 1. The value changes only when the text is confirmed (Enter,
// leaving the box, the arrows), never half-way through typing it.

class qDecimalSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit qDecimalSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;

signals:
    // The text holds a comma, which keeps it from being a number.
    void commaTyped() const;

protected:
    // The state of the text, commas taken out: the spin box's own check here.
    virtual QValidator::State validateNumber(QString &text, int &pos) const;
};

class qIntegerSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit qIntegerSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;

signals:
    void commaTyped() const;
};

#endif
