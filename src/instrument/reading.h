#ifndef KESTRAME_READING_H
#define KESTRAME_READING_H

#include <QByteArray>
#include <QString>

// One value read from the instrument, or the reason there is none. A failed reading
// has no value: nothing that failed may become a number in the table.
struct Reading
{
    bool ok = false;
    double value = 0.0; // meaningful only when ok
    QString reason;     // why not, when !ok

    static Reading failure(const QString &why) { return Reading{false, 0.0, why}; }
};

// Reasons a reading fails.
namespace ReadingReason {
inline QString noAnswer() { return QStringLiteral("no answer in time"); }
inline QString noLineFeed() { return QStringLiteral("no line feed"); }
inline QString tooLong() { return QStringLiteral("reply too long"); }
inline QString writeFailed() { return QStringLiteral("write failed"); }
inline QString notOpen() { return QStringLiteral("device not open"); }
inline QString stopped() { return QStringLiteral("stopped"); }
inline QString connectionLost() { return QStringLiteral("connection lost"); }
QString notANumber(const QByteArray &reply);
QString notAFrequency(const QByteArray &reply);
QString notALevel(const QByteArray &reply);
} // namespace ReadingReason

// How a reply arrived from the transport.
struct RawReply
{
    enum Status {
        Received, // the read ended normally (an LF, the end of the message, or a full buffer)
        TimedOut, // nothing more came in time
        Lost,     // the instrument closed or reset the link
        Failed,   // the device failed or is not open
        Abandoned // given up on request; the link is closed
    };
    Status status = Failed;
    QByteArray bytes; // as received, at most replyLimit bytes
};

// Replies are read to at most this many bytes, on every transport.
constexpr int replyLimit = 1024;

// Where a reply read from a byte stream ends: at its first LF (what follows goes to
// *rest, for the next reply) or at replyLimit bytes (*cut set: the rest is of no use).
// False while `bytes` hold no whole reply yet.
bool streamReplyEnds(const QByteArray &bytes, RawReply *reply, QByteArray *rest, bool *cut);

// The reply's text, up to its line feed, without the LF and a CR before it; or the
// reason it is unusable (no answer, no LF within the bytes read, a NUL).
bool replyText(const RawReply &reply, QByteArray *text, QString *reason);

// What a number stands for, and so which numbers are usable.
enum class ReadingKind {
    Number,    // any finite number
    Frequency, // a positive finite number: a marker's X
    Level      // a finite number: a marker's Y
};

// The number in one reply: the whole text, blanks around it allowed, in the C locale
// ("+1.000E+06" reads; "12 dB", "nan" and "1E999" do not). A frequency or level that
// is a number but not a usable one ("-0", "inf", "1E999") fails as "not a frequency"
// or "not a level".
Reading readingFromReply(const RawReply &reply, ReadingKind kind = ReadingKind::Number);

#endif
