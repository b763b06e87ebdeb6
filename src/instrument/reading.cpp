#include "instrument/reading.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

QString shownText(const QByteArray &reply)
{
    constexpr int shown = 40;
    QString text;
    for (char ch : reply.left(shown)) {
        const auto byte = static_cast<unsigned char>(ch);
        // Control bytes would garble the status line; show them as escapes.
        text += byte < 0x20 || byte == 0x7f ? QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'))
                                            : QString(QLatin1Char(ch));
    }
    return text;
}

// Numbers that toDouble refuses but that are numbers all the same: infinities, nan,
// and magnitudes beyond a double.
bool isUnusableNumber(const QByteArray &text)
{
    const QByteArray t = text.trimmed();
    const char *first = t.constData();
    const char *last = first + t.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0;
    const auto result = std::from_chars(first, last, value);
    return result.ptr == last && first != last && (result.ec == std::errc::result_out_of_range || !std::isfinite(value));
}

} // namespace

QString ReadingReason::notANumber(const QByteArray &reply)
{
    return QStringLiteral("not a number ('%1')").arg(shownText(reply));
}

QString ReadingReason::notAFrequency(const QByteArray &reply)
{
    return QStringLiteral("not a frequency ('%1')").arg(shownText(reply));
}

QString ReadingReason::notALevel(const QByteArray &reply)
{
    return QStringLiteral("not a level ('%1')").arg(shownText(reply));
}

bool streamReplyEnds(const QByteArray &bytes, RawReply *reply, QByteArray *rest, bool *cut)
{
    const int lf = bytes.indexOf('\n');
    *cut = (lf < 0 || lf >= replyLimit) && bytes.size() >= replyLimit;
    if (!*cut && lf < 0)
        return false;
    const int end = *cut ? replyLimit : lf + 1;
    *rest = *cut ? QByteArray() : bytes.mid(end);
    reply->status = RawReply::Received;
    reply->bytes = bytes.left(end);
    return true;
}

bool replyText(const RawReply &reply, QByteArray *text, QString *reason)
{
    if (reply.status == RawReply::Failed || reply.status == RawReply::Lost) {
        *reason = reply.status == RawReply::Lost ? ReadingReason::connectionLost() : ReadingReason::notOpen();
        return false;
    }
    if (reply.status == RawReply::Abandoned) {
        *reason = ReadingReason::stopped();
        return false;
    }
    const QByteArray bytes = reply.bytes.left(replyLimit);
    const int lf = bytes.indexOf('\n');
    if (lf < 0) {
        if (bytes.isEmpty() && reply.status == RawReply::TimedOut)
            *reason = ReadingReason::noAnswer();
        else if (bytes.size() >= replyLimit)
            *reason = ReadingReason::tooLong();
        else
            *reason = ReadingReason::noLineFeed();
        return false;
    }
    QByteArray line = bytes.left(lf);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.contains('\0')) {
        *reason = ReadingReason::notANumber(line);
        return false;
    }
    *text = line;
    return true;
}

Reading readingFromReply(const RawReply &reply, ReadingKind kind)
{
    QByteArray text;
    QString reason;
    if (!replyText(reply, &text, &reason))
        return Reading::failure(reason);
    // QByteArray::toDouble reads the C locale and rejects trailing text; blanks are
    // trimmed first, since analysers pad their numbers.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    const bool number = ok || isUnusableNumber(text);
    const bool usable = ok && std::isfinite(value) && (kind != ReadingKind::Frequency || value > 0);
    if (!usable && number && kind == ReadingKind::Frequency)
        return Reading::failure(ReadingReason::notAFrequency(text));
    if (!usable && number && kind == ReadingKind::Level)
        return Reading::failure(ReadingReason::notALevel(text));
    if (!usable)
        return Reading::failure(ReadingReason::notANumber(text));
    return Reading{true, value, QString()};
}
