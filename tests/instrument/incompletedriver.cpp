// A driver library that lacks ThreadIbcnt, to see the tool refuse it cleanly.
#include "instrument/gpibtypes.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int ibdev(int, int, int, int, int, int) { return 1; }
EXPORT GpibStatus ibclr(int) { return 0; }
EXPORT GpibStatus ibwrt(int, const void *, GpibCount) { return 0; }
EXPORT GpibStatus ibrd(int, void *, GpibCount) { return 0; }
EXPORT GpibStatus ibonl(int, int) { return 0; }
EXPORT GpibStatus ThreadIbsta() { return 0; }
EXPORT GpibStatus ThreadIberr() { return 0; }
