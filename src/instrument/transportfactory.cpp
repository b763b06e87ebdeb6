#include "instrument/transportfactory.h"

#include "instrument/gpibtransport.h"
#include "instrument/hisliptransport.h"
#include "instrument/usbtmctransport.h"
#include "instrument/vxi11transport.h"

TransportCapabilities transportCapabilities(const Resource &resource)
{
    switch (resource.kind) {
    case Resource::Gpib:
        return GpibTransport::capabilities();
    case Resource::Usb:
        return UsbtmcTransport::capabilities();
    case Resource::Socket:
        return SocketTransport::capabilities();
    case Resource::Vxi11:
        return Vxi11Transport::capabilities();
    case Resource::Hislip:
        return HislipTransport::capabilities();
    }
    return Transport::capabilities();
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
