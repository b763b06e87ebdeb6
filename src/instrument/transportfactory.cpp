#include "instrument/transportfactory.h"

#include "instrument/gpibtransport.h"
#include "instrument/hisliptransport.h"
#include "instrument/usbtmctransport.h"
#include "instrument/vxi11transport.h"

TransportCapabilities transportCapabilities(const Resource &resource)
{
    TransportCapabilities c;
    switch (resource.kind) {
    case Resource::Gpib:
        // GPIB devices are opened per action; the driver's own time-out bounds a read.
        c.keepsLink = false;
        c.abandonsRead = false;
        c.usesGpibDriver = true;
        break;
    case Resource::Usb:
        // The kernel driver's time-out bounds a read; it cannot be cut short.
        c.abandonsRead = false;
        break;
    case Resource::Socket:
    case Resource::Vxi11:
    case Resource::Hislip:
        break;
    }
    return c;
}

std::unique_ptr<Transport> makeTransport(const Resource &resource, GpibDriver *driver, const HostLookup &lookup)
{
    switch (resource.kind) {
    case Resource::Socket:
        return std::make_unique<SocketTransport>(resource.host, resource.port, lookup);
    case Resource::Vxi11:
        return std::make_unique<Vxi11Transport>(resource.host, resource.device, lookup);
    case Resource::Hislip:
        return std::make_unique<HislipTransport>(resource.host, resource.port, resource.device, lookup);
    case Resource::Usb:
        return std::make_unique<UsbtmcTransport>(resource);
    case Resource::Gpib:
        break;
    }
    return std::make_unique<GpibTransport>(driver, resource.board, resource.address);
}
