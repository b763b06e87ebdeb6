#include "widgets/numbervalidator.h"

#include <QLocale>

#include "data/frequencytext.h"
#include "data/numbertext.h"

QValidator::State validateKeepingCommas(QString &text, int &pos,
                                        const std::function<QValidator::State(QString &, int &)> &validate,
                                        const std::function<void()> &commaKept)
{
    if (!text.contains(QLatin1Char(',')))
        return validate(text, pos);
    QString rest = text;
    rest.remove(QLatin1Char(','));
    int restPos = int(rest.size());
    if (validate(rest, restPos) == QValidator::Invalid)
        return QValidator::Invalid;
    commaKept();
    return QValidator::Intermediate;
}

namespace {

QValidator::State stateOf(NumberText text)
{
    switch (text) {
    case NumberText::Number:
        return QValidator::Acceptable;
    case NumberText::Incomplete:
        return QValidator::Intermediate;
    case NumberText::Invalid:
        break;
    }
    return QValidator::Invalid;
}

} // namespace

qNumberValidator::qNumberValidator(QObject *parent, Kind kind)
    : QValidator(parent),
      kind(kind)
{
    // Not consulted by validate(), which reads numbers by the C-locale rules itself;
    // set so that nothing asking the validator for its locale gets another one.
    setLocale(QLocale::c());
}

QValidator::State qNumberValidator::validate(QString &input, int &pos) const
{
    return validateKeepingCommas(input, pos, [this](QString &text, int &) {
        if (kind == Kind::Frequency) // scanFrequency refuses a blank but before the unit
            return stateOf(scanFrequency(text));
        // The reader ignores blanks around a number, but typed into a number they
        // only hide it: "1 5" would pass as "1 " and then refuse the 5.
        for (const QChar c : qAsConst(text))
            if (c.isSpace())
                return Invalid;
        return stateOf(scanNumber(text));
    }, [this] { emit commaTyped(); });
}
