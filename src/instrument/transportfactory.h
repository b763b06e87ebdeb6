#ifndef KESTRAME_TRANSPORTFACTORY_H
#define KESTRAME_TRANSPORTFACTORY_H

#include <functional>
#include <memory>

#include "instrument/resource.h"
#include "instrument/sockettransport.h"
#include "instrument/transport.h"

struct GpibDriver;

// The one place, with the resource parser, that tells the kinds of link apart: what
// the link to `resource` states it can do, known before it is made.
TransportCapabilities transportCapabilities(const Resource &resource);

// A closed link to `resource`. The GPIB link talks through `driver`, which must outlive
// it; the LAN links look their host up with `lookup`.
std::unique_ptr<Transport> makeTransport(const Resource &resource, GpibDriver *driver, const HostLookup &lookup);

// Makes the link a session talks through (tests hand in links of their own).
using TransportMaker = std::function<std::unique_ptr<Transport>(const Resource &resource)>;

#endif
