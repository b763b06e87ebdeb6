#ifndef KESTRAME_GPIBLINK_H
#define KESTRAME_GPIBLINK_H

#include <QByteArray>
#include <QString>

// Text of the "GPIB Error" box: the message, the status word, error code and count of
// the failed call, with the named status bits and the error name spelled out.
QString gpibFailureReport(int sta, int err, long cnt, const QString &message);

// Number in one reply of the analyser. Only the first 1024 bytes count (the read
// buffer), the reply is cut at a zero byte, and a reply without a line feed is
// incomplete and reads as 0. Text that is not a finite number also reads as 0.
double parseReply(const QByteArray &bytes);

#endif
