#ifndef KESTRAME_READING_H
#define KESTRAME_READING_H

#include <QByteArray>
#include <QString>

// Why a reading has no value. The text shown for each is made by readingFailureText.
enum class ReadingFailure {
    None,
    NoAnswer,
    NoLineFeed,
    TooLong,
    WriteFailed,
    NotOpen,
    Stopped,
    ConnectionLost,
    NotANumber,    // the reply is no number
    NotAFrequency, // a number, but no marker's frequency
    NotALevel,     // a number, but no marker's level
    NoSweep,       // a fresh sweep's query got no answer within the sweep wait
    CannotWaitForSweep, // the link cannot be given the sweep wait as its time-out
    Busy,          // another exchange is in flight
    BadBlock,      // a reply that starts as a block but whose header is garbled
    BlockTooLarge, // a block announcing more than the tool takes
    BlockCutShort, // a block that ended before its announced bytes
    TraceCount,    // a trace of another count than the analyser's point count
    TraceNotFinite // a trace value that is no finite number
};

// The reason's text; `reply` is quoted (cut, control bytes escaped) by those that show
// it, NoSweep names the wait (`waitMs`) it gave up after, and the block faults their
// counts: BlockCutShort `got` of `of` bytes, TraceCount `got` values for `of` points,
// TraceNotFinite value number `got`, BlockTooLarge `of` bytes.
QString readingFailureText(ReadingFailure failure, const QByteArray &reply = QByteArray(), int waitMs = 0,
                           qint64 got = 0, qint64 of = 0);

// One value read from the instrument, or the reason there is none. A failed reading
// has no value: nothing that failed may become a number in the table.
struct Reading
{
    bool ok = false;
    double value = 0.0; // meaningful only when ok
    QString reason;     // why not, when !ok
    ReadingFailure why = ReadingFailure::None;

    static Reading failure(ReadingFailure why, const QByteArray &reply = QByteArray())
    {
        return Reading{false, 0.0, readingFailureText(why, reply), why};
    }
};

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
// reading that fails, with its reason (no answer, no LF within the bytes read, a NUL).
bool replyText(const RawReply &reply, QByteArray *text, Reading *failed);

// What a number stands for, and so which numbers are usable.
enum class ReadingKind {
    Number,    // any finite number
    Frequency, // a positive finite number: a marker's X
    Level      // a finite number within the levels an analyser shows: a marker's Y
};

// SCPI's not-a-number (9.91E37) and infinities (±9.9E37): no value at all.
constexpr double scpiNotANumberMagnitude = 9.9e37;
// No level an analyser shows (dBm, dBµV) comes near this; a larger one is no level,
// such as a frequency read in its place.
constexpr double levelMagnitudeLimit = 1000.0;

// A number that is one, only not a finite double: an infinity, a nan, a magnitude beyond
// a double ("inf", "nan", "1E999"); C locale, no blanks.
bool isNumberBeyondDouble(const QByteArray &text);

// The number in one reply: the whole text, blanks around it allowed, in the C locale
// ("+1.000E+06" reads; "12 dB", "nan" and "1E999" do not). A frequency or level that
// is a number but not a usable one ("-0", "inf", "1E999", SCPI's "9.91E37", a level
// of "1e6") fails as "not a frequency" or "not a level".
Reading readingFromReply(const RawReply &reply, ReadingKind kind = ReadingKind::Number);

#endif
