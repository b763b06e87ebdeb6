#ifndef KESTRAME_NUMBERVALIDATOR_H
#define KESTRAME_NUMBERVALIDATOR_H

#include <QValidator>

#include <functional>

// A comma typed into a number stays as typed but is never read, neither as a
// decimal separator ("1,5") nor as a group separator ("1,000"): while the text
// holds one it is no number and cannot be confirmed, so it never turns into 15
// or 1000 unseen. The rest of the text is checked as if the commas were not
// there, so a comma can always be typed and always be taken out again.
// The text's state by `validate` with the commas taken out; `commaKept` runs when
// the text holds a comma and may stay.
QValidator::State validateKeepingCommas(QString &text, int &pos,
                                        const std::function<QValidator::State(QString &, int &)> &validate,
                                        const std::function<void()> &commaKept);

// Lets through exactly what readNumber() takes, whatever the system locale, and
// the texts on the way to it ("-", "7e", "1e+", "in"); keeps out everything else,
// blanks included, but a comma (see validateKeepingCommas). As a Frequency validator
// it takes what readFrequency() takes instead ("10 MHz", "250k", "2.5e7") and the
// texts on the way ("10 M", "1e"): a blank may part the number from its unit.
class qNumberValidator : public QValidator
{
    Q_OBJECT

public:
    enum class Kind { Number, Frequency };
    explicit qNumberValidator(QObject *parent = nullptr, Kind kind = Kind::Number);
    State validate(QString &input, int &pos) const override;

signals:
    // The text holds a comma, which keeps it from being a number.
    void commaTyped() const;

private:
    Kind kind;
};

#endif
