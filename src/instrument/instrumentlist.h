#ifndef KESTRAME_INSTRUMENTLIST_H
#define KESTRAME_INSTRUMENTLIST_H

#include <QList>
#include <QString>

#include "instrument/transport.h"

// An instrument found on this machine.
struct ListedInstrument
{
    QString resource; // its resource string
    QString identity; // its *IDN? reply; empty when it gave none in time
};

// The USB instruments connected to this machine, each asked for its *IDN? with the time
// limit given. Runs on the caller's thread and blocks while it asks; never looks on the
// network.
QList<ListedInstrument> listInstruments(int timeLimitMs = replyTimeLimitMs);

// The USB instruments connected, by resource string only: no instrument is asked anything.
QStringList connectedInstrumentResources();

#endif
