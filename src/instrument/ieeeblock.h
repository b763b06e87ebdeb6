#ifndef KESTRAME_IEEEBLOCK_H
#define KESTRAME_IEEEBLOCK_H

// IEEE 488.2 arbitrary blocks and the traces they carry: a definite-length block
// "#<n><length><bytes>" (n from 1 to 9 digits of length), an indefinite one "#0<bytes>"
// ended by LF with END, or comma-separated ASCII numbers (FORM ASCII).

#include <QByteArray>
#include <QString>
#include <QVector>

#include "instrument/reading.h"

// No trace a tool reads comes near this; a block announcing more is refused unread.
constexpr qint64 blockByteLimit = 64ll * 1024 * 1024;

// How a trace's values are sent, as the analyser's format lines set it.
struct TraceFormat
{
    enum Encoding { Ascii, Real32, Real64 };
    Encoding encoding = Ascii;
    bool littleEndian = false; // FORM:BORD SWAP; NORM (or none) is big-endian

    int valueSize() const { return encoding == Real64 ? 8 : encoding == Real32 ? 4 : 0; }
    bool operator==(const TraceFormat &o) const { return encoding == o.encoding && littleEndian == o.littleEndian; }
};

// What the format lines (one command per line) ask for: REAL,64 eight bytes, REAL,32
// (or REAL) four, SWAP little-endian; anything else ASCII.
TraceFormat traceFormatFrom(const QByteArray &formatLines);

// Where one trace reply read from a byte stream (which marks no end) ends.
enum class StreamBlock {
    NeedMore, // not whole yet
    Whole,    // it ends at *end
    TooLarge  // its header announces more than blockByteLimit: *end is past the header
};

// A definite block ends after its announced bytes and their LF; an indefinite one after
// `indefiniteBytes` (the point count times the value size) and the LF, or, when that is
// not known (0), at its first LF; an ASCII reply at its first LF.
StreamBlock streamBlockEnd(const QByteArray &bytes, qint64 indefiniteBytes, qint64 *end);

// The bytes begin a definite block whose header announces more than blockByteLimit: a
// link that marks the end of a message need read no further.
bool announcesTooLarge(const QByteArray &bytes);

// Takes one reply out of bytes read from a stream: a line (`block` false; at most
// replyLimit bytes, as streamReplyEnds says) or a trace reply (as streamBlockEnd says).
// False while it is not whole; else *reply holds it and *rest what follows it, and
// *dropLink says that the rest of an over-long one is of no use (the link is to go).
bool takeStreamReply(const QByteArray &bytes, bool block, qint64 indefiniteBytes, RawReply *reply, QByteArray *rest,
                     bool *dropLink);

// A trace reply parsed, or why it is none.
struct TraceValues
{
    bool ok = false;
    QVector<double> values;
    ReadingFailure why = ReadingFailure::None;
    QString reason;
};

// The values of one trace reply: a block ('#' first) decoded as `format` says, any other
// reply as ASCII numbers. `expectedPoints` (0: any count) must match the count of
// values. Faults: no answer, a garbled header, a block over blockByteLimit, one cut short,
// a count that does not match, a value that is no number or not finite.
TraceValues parseTrace(const QByteArray &reply, const TraceFormat &format, int expectedPoints);

#endif
