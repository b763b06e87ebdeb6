#include "instrument/transport.h"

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
