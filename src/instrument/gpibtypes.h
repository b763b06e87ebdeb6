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

// Bits of the status word (ibsta) that every driver call returns, as NI-488.2 numbers
// them. 0x0200 (EVENT) and 0x0400 (SPOLL) are never looked at here.
namespace GpibSta {
constexpr int ERR = 0x8000;  // the call failed; iberr says why
constexpr int TMO = 0x4000;  // the time limit passed
constexpr int END = 0x2000;  // the read ended with EOI or the end-of-string byte
constexpr int SRQI = 0x1000;
constexpr int RQS = 0x0800;
constexpr int CMPL = 0x0100; // the I/O is complete
constexpr int LOK = 0x0080;
constexpr int REM = 0x0040;
constexpr int CIC = 0x0020;
constexpr int ATN = 0x0010;
constexpr int TACS = 0x0008;
constexpr int LACS = 0x0004;
constexpr int DTAS = 0x0002;
constexpr int DCAS = 0x0001;
} // namespace GpibSta

#endif
