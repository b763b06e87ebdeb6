#ifndef KESTRAME_NUMBERVALIDATOR_H
#define KESTRAME_NUMBERVALIDATOR_H

#include <QDoubleValidator>

// Accepts the numbers numberFromText() reads, and nothing it would turn into 0:
// C-locale decimals with an optional exponent, and "inf", "-inf", "nan" in any case.
class qNumberValidator : public QDoubleValidator
{
    Q_OBJECT

public:
    explicit qNumberValidator(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};

#endif
