// A driver library that lacks ThreadIbcnt, to see the tool refuse it cleanly.
#include "instrument/gpibtypes.h"

#if defined(_WIN32)
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif

EXPORT int KESTRAME_GPIBAPI ibdev(int, int, int, int, int, int) { return 1; }
EXPORT GpibStatus KESTRAME_GPIBAPI ibclr(int) { return 0; }
EXPORT GpibStatus KESTRAME_GPIBAPI ibwrt(int, const void *, GpibCount) { return 0; }
EXPORT GpibStatus KESTRAME_GPIBAPI ibrd(int, void *, GpibCount) { return 0; }
EXPORT GpibStatus KESTRAME_GPIBAPI ibonl(int, int) { return 0; }
EXPORT GpibStatus KESTRAME_GPIBAPI ThreadIbsta() { return 0; }
EXPORT GpibStatus KESTRAME_GPIBAPI ThreadIberr() { return 0; }
