#ifndef KESTRAME_GPIBFAILUREREPORT_H
#define KESTRAME_GPIBFAILUREREPORT_H

#include <QString>

// Text of the "GPIB Error" box: the message, the status word, error code and count of
// the failed call, with the named status bits and the error name spelled out.
QString gpibFailureReport(int sta, int err, long cnt, const QString &message);

#endif
