#include "instrument/reading.h"

#include <cmath>

QString ReadingReason::notANumber(const QByteArray &reply)
{
    constexpr int shown = 40;
    QString text;
    for (char ch : reply.left(shown)) {
        const auto byte = static_cast<unsigned char>(ch);
        // Control bytes would garble the status line; show them as escapes.
        text += byte < 0x20 || byte == 0x7f ? QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'))
                                            : QString(QLatin1Char(ch));
    }
    return QStringLiteral("not a number ('%1')").arg(text);
}

bool replyText(const RawReply &reply, QByteArray *text, QString *reason)
{
    if (reply.status == RawReply::Failed || reply.status == RawReply::Lost) {
        *reason = reply.status == RawReply::Lost ? ReadingReason::connectionLost() : ReadingReason::notOpen();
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

Reading readingFromReply(const RawReply &reply)
{
    QByteArray text;
    QString reason;
    if (!replyText(reply, &text, &reason))
        return Reading::failure(reason);
    // QByteArray::toDouble reads the C locale and rejects trailing text; blanks are
    // trimmed first, since analysers pad their numbers.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return Reading::failure(ReadingReason::notANumber(text));
    return Reading{true, value, QString()};
}
