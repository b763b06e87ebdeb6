#ifndef KESTRAME_GPIBTYPES_H
#define KESTRAME_GPIBTYPES_H

#include <cstddef>

// C types of the GPIB driver calls. The two drivers we meet differ: NI-488.2 on
// Windows uses __stdcall, unsigned long status results and size_t counts; linux-gpib
// uses plain int results and long counts (64 bits on LP64). Calling through a
// mismatched prototype is undefined, so the types follow the platform. Shared by the
// driver table and the simulated analyser, which must export exactly these.
#if defined(_WIN32)
#define KESTRAME_GPIBAPI __stdcall
using GpibStatus = unsigned long;    // ibclr, ibwrt, ibrd, ibonl, ThreadIbsta, ThreadIberr
using GpibCount = std::size_t;       // byte counts passed to ibwrt and ibrd
using GpibCountResult = std::size_t; // ThreadIbcnt
#else
#define KESTRAME_GPIBAPI
using GpibStatus = int;
using GpibCount = long;
using GpibCountResult = int;
#endif

#endif
