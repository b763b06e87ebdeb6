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

} // namespace

// Numbers that toDouble refuses but that are numbers all the same: infinities, nan,
// and magnitudes beyond a double.
bool isNumberBeyondDouble(const QByteArray &text)
{
    const char *first = text.constData();
    const char *last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    double value = 0;
    const auto result = std::from_chars(first, last, value);
    return result.ptr == last && first != last && (result.ec == std::errc::result_out_of_range || !std::isfinite(value));
}

QString readingFailureText(ReadingFailure failure, const QByteArray &reply, int waitMs, qint64 got, qint64 of)
{
    switch (failure) {
    case ReadingFailure::None:
        return QString();
    case ReadingFailure::NoAnswer:
        return QStringLiteral("no answer in time");
    case ReadingFailure::NoLineFeed:
        return QStringLiteral("no line feed");
    case ReadingFailure::TooLong:
        return QStringLiteral("reply too long");
    case ReadingFailure::WriteFailed:
        return QStringLiteral("write failed");
    case ReadingFailure::NotOpen:
        return QStringLiteral("device not open");
    case ReadingFailure::Stopped:
        return QStringLiteral("stopped");
    case ReadingFailure::ConnectionLost:
        return QStringLiteral("connection lost");
    case ReadingFailure::NotANumber:
        return QStringLiteral("not a number ('%1')").arg(shownText(reply));
    case ReadingFailure::NotAFrequency:
        return QStringLiteral("not a frequency ('%1')").arg(shownText(reply));
    case ReadingFailure::NotALevel:
        return QStringLiteral("not a level ('%1')").arg(shownText(reply));
    case ReadingFailure::NoSweep:
        return QStringLiteral("no sweep within %1 s").arg(waitMs / 1000.0);
    case ReadingFailure::CannotWaitForSweep:
        return QStringLiteral("the link cannot wait for a sweep");
    case ReadingFailure::Busy:
        return QStringLiteral("the instrument is busy");
    case ReadingFailure::BadBlock:
        return QStringLiteral("garbled block header ('%1')").arg(shownText(reply));
    case ReadingFailure::BlockTooLarge:
        return QStringLiteral("block of %1 bytes, over 64 MiB").arg(of);
    case ReadingFailure::BlockCutShort:
        return QStringLiteral("block cut short: %1 of %2 bytes").arg(got).arg(of);
    case ReadingFailure::TraceCount:
        return QStringLiteral("%1 values for %2 trace points").arg(got).arg(of);
    case ReadingFailure::TraceNotFinite:
        return QStringLiteral("trace value %1 is not finite").arg(got);
    }
    return QString();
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

bool replyText(const RawReply &reply, QByteArray *text, Reading *failed)
{
    if (reply.status == RawReply::Failed || reply.status == RawReply::Lost) {
        *failed = Reading::failure(reply.status == RawReply::Lost ? ReadingFailure::ConnectionLost
                                                                  : ReadingFailure::NotOpen);
        return false;
    }
    if (reply.status == RawReply::Abandoned) {
        *failed = Reading::failure(ReadingFailure::Stopped);
        return false;
    }
    const QByteArray bytes = reply.bytes.left(replyLimit);
    const int lf = bytes.indexOf('\n');
    if (lf < 0) {
        if (bytes.isEmpty() && reply.status == RawReply::TimedOut)
            *failed = Reading::failure(ReadingFailure::NoAnswer);
        else if (bytes.size() >= replyLimit)
            *failed = Reading::failure(ReadingFailure::TooLong);
        else
            *failed = Reading::failure(ReadingFailure::NoLineFeed);
        return false;
    }
    QByteArray line = bytes.left(lf);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.contains('\0')) {
        *failed = Reading::failure(ReadingFailure::NotANumber, line);
        return false;
    }
    *text = line;
    return true;
}

namespace {

bool usableAs(ReadingKind kind, double value)
{
    if (!std::isfinite(value))
        return false;
    switch (kind) {
    case ReadingKind::Number:
        return true;
    case ReadingKind::Frequency:
        return value > 0 && value < scpiNotANumberMagnitude;
    case ReadingKind::Level:
        return std::fabs(value) <= levelMagnitudeLimit;
    }
    return false;
}

} // namespace

Reading readingFromReply(const RawReply &reply, ReadingKind kind)
{
    QByteArray text;
    Reading failed;
    if (!replyText(reply, &text, &failed))
        return failed;
    // QByteArray::toDouble reads the C locale and rejects trailing text; blanks are
    // trimmed first, since analysers pad their numbers.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    const bool number = ok || isNumberBeyondDouble(text.trimmed());
    const bool usable = ok && usableAs(kind, value);
    if (!usable && number && kind == ReadingKind::Frequency)
        return Reading::failure(ReadingFailure::NotAFrequency, text);
    if (!usable && number && kind == ReadingKind::Level)
        return Reading::failure(ReadingFailure::NotALevel, text);
    if (!usable)
        return Reading::failure(ReadingFailure::NotANumber, text);
    return Reading{true, value, QString(), ReadingFailure::None};
}
