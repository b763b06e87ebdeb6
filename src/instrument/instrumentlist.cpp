#include "instrument/instrumentlist.h"

#include "instrument/commandset.h"
#include "instrument/reading.h"
#include "instrument/usbtmcdevices.h"
#include "instrument/usbtmctransport.h"

QList<ListedInstrument> listInstruments(int timeLimitMs)
{
    QList<ListedInstrument> found;
    const QList<UsbtmcNode> nodes = usbtmcNodes();
    for (const UsbtmcNode &node : nodes) {
        ListedInstrument listed;
        listed.resource = node.resourceText();
        Resource resource;
        if (parseResource(listed.resource, &resource, nullptr)) {
            // Whatever fails leaves the identity empty: the list still shows the instrument.
            UsbtmcTransport transport(resource);
            TransportFailure failure;
            transport.setTimeLimit(timeLimitMs, nullptr);
            QByteArray text;
            Reading failed;
            if (transport.open(&failure)
                && transport.write(AnalyserCommands::preset(AnalyserCommands::Scpi).identify, &failure)
                && replyText(transport.read(timeLimitMs, &failure), &text, &failed))
                listed.identity = QString::fromUtf8(text).trimmed();
        }
        found << listed;
    }
    return found;
}

QStringList connectedInstrumentResources()
{
    QStringList resources;
    const QList<UsbtmcNode> nodes = usbtmcNodes();
    for (const UsbtmcNode &node : nodes)
        resources << node.resourceText();
    return resources;
}
