#include "data/counttext.h"

QString countText(qint64 count, const QString &one, const QString &many)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QString pointCount(qint64 count)
{
    return countText(count, QStringLiteral("point"), QStringLiteral("points"));
}
