#include "widgets/numberspinbox.h"

#include "widgets/numbervalidator.h"

namespace {

void useNumberRules(QAbstractSpinBox *box)
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    box->setLocale(c);
    // With tracking, "1," would already have set the value to 1, and the box would go
    // back to that rather than to the value the user started from.
    box->setKeyboardTracking(false);
}

} // namespace

qDecimalSpinBox::qDecimalSpinBox(QWidget *parent)
    : QDoubleSpinBox(parent)
{
    useNumberRules(this);
}

QValidator::State qDecimalSpinBox::validate(QString &text, int &pos) const
{
    return validateKeepingCommas(
        text, pos, [this](QString &t, int &p) { return validateNumber(t, p); }, [this] { emit commaTyped(); });
}

void qDecimalSpinBox::fixup(QString &) const
{
    // The base takes out the locale's group separator, the C locale's comma: "1,5"
    // would come back as 15. A text that is no number is left for the box to refuse.
}

QValidator::State qDecimalSpinBox::validateNumber(QString &text, int &pos) const
{
    return QDoubleSpinBox::validate(text, pos);
}

qIntegerSpinBox::qIntegerSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    useNumberRules(this);
}

QValidator::State qIntegerSpinBox::validate(QString &text, int &pos) const
{
    return validateKeepingCommas(
        text, pos, [this](QString &t, int &p) { return QSpinBox::validate(t, p); }, [this] { emit commaTyped(); });
}

void qIntegerSpinBox::fixup(QString &) const
{
    // As qDecimalSpinBox::fixup: "1,000" stays a text to correct, not 1000.
}
