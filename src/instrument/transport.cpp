#include "instrument/transport.h"

#include <QDeadlineTimer>

#include <algorithm>

QString roleName(InstrumentRole role)
{
    return role == InstrumentRole::Generator ? QStringLiteral("generator") : QStringLiteral("analyser");
}

TransportFailure instrumentFailure(InstrumentRole role, const QString &place, const QString &what,
                                   const QString &reason)
{
    return TransportFailure{QStringLiteral("Instrument Error"),
                            QStringLiteral("The %1 at %2 %3:\n%4").arg(roleName(role), place, what, reason), reason};
}

TransportFailure lanSilence(InstrumentRole role, const QString &host, quint16 port, const QString &reason)
{
    return instrumentFailure(role, QStringLiteral("%1, port %2,").arg(host).arg(port),
                             QStringLiteral("did not answer in time"), reason);
}

ServiceRequestWait Transport::waitInSlices(int timeLimitMs,
                                           const std::function<ServiceRequestWait(int sliceMs)> &slice) const
{
    const QDeadlineTimer deadline(timeLimitMs);
    for (;;) {
        if (abandonRequested())
            return ServiceRequestWait::Abandoned;
        if (deadline.hasExpired())
            return ServiceRequestWait::TimedOut;
        const ServiceRequestWait outcome = slice(int(std::min<qint64>(deadline.remainingTime(), abandonPollMs)));
        if (outcome != ServiceRequestWait::TimedOut)
            return outcome;
    }
}
