#ifndef KESTRAME_COUNTTEXT_H
#define KESTRAME_COUNTTEXT_H

#include <QString>

// A count and its noun, one plural rule for every text: "1 point", "2 points",
// "0 points".
QString countText(qint64 count, const QString &one, const QString &many);

// The same for points, the noun most texts count.
QString pointCount(qint64 count);

#endif
