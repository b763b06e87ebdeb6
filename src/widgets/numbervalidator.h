#ifndef KESTRAME_NUMBERVALIDATOR_H
#define KESTRAME_NUMBERVALIDATOR_H

#include <QValidator>

// Lets through exactly what readNumber() takes, whatever the system locale, and
// the texts on the way to it ("-", "7e", "1e+", "in"); keeps out everything else,
// blanks included.
class qNumberValidator : public QValidator
{
    Q_OBJECT

public:
    explicit qNumberValidator(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};

#endif
