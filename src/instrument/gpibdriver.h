#ifndef KESTRAME_GPIBDRIVER_H
#define KESTRAME_GPIBDRIVER_H

#include <QString>
#include <QStringList>

#include "instrument/gpibtypes.h"

// The calls of a GPIB driver in the NI-488.2 style, as function pointers filled
// at run time from a shared library (the platform driver or the simulated analyser)
// or by a test with an in-process fake. Nothing above this table knows which.
struct GpibDriver
{
    using IbdevFn = int(KESTRAME_GPIBAPI *)(int board, int pad, int sad, int tmo, int eot, int eos);
    using IbclrFn = GpibStatus(KESTRAME_GPIBAPI *)(int ud);
    using IbwrtFn = GpibStatus(KESTRAME_GPIBAPI *)(int ud, const void *buf, GpibCount count);
    using IbrdFn = GpibStatus(KESTRAME_GPIBAPI *)(int ud, void *buf, GpibCount count);
    using IbonlFn = GpibStatus(KESTRAME_GPIBAPI *)(int ud, int v);
    using ThreadIbstaFn = GpibStatus(KESTRAME_GPIBAPI *)();
    using ThreadIberrFn = GpibStatus(KESTRAME_GPIBAPI *)();
    using ThreadIbcntFn = GpibCountResult(KESTRAME_GPIBAPI *)();
    using IbtmoFn = GpibStatus(KESTRAME_GPIBAPI *)(int ud, int v);
    using IbwaitFn = GpibStatus(KESTRAME_GPIBAPI *)(int ud, int mask);
    using IbrspFn = GpibStatus(KESTRAME_GPIBAPI *)(int ud, char *spr);

    IbdevFn ibdev = nullptr;
    IbclrFn ibclr = nullptr;
    IbwrtFn ibwrt = nullptr;
    IbrdFn ibrd = nullptr;
    IbonlFn ibonl = nullptr;
    ThreadIbstaFn ThreadIbsta = nullptr;
    ThreadIberrFn ThreadIberr = nullptr;
    ThreadIbcntFn ThreadIbcnt = nullptr;
    // Optional: only a fresh sweep, which may outlast the usual time-out, needs it.
    IbtmoFn ibtmo = nullptr;
    // Why ibtmo is missing, for the report when a fresh sweep asks for it.
    QString ibtmoMissing;
    // Optional: a fresh sweep is waited for by service request (ibwait on RQS) and a
    // serial poll (ibrsp) where the driver has both; by a query where it has not.
    IbwaitFn ibwait = nullptr;
    IbrspFn ibrsp = nullptr;

    // True when the table came from the simulated analyser, so the window can say
    // that its readings are not measured ones.
    bool simulated = false;

    bool isComplete() const
    {
        return ibdev && ibclr && ibwrt && ibrd && ibonl && ThreadIbsta && ThreadIberr && ThreadIbcnt;
    }
};

// Environment variable naming the driver library to load instead of the platform's.
constexpr const char gpibLibraryVariable[] = "KESTRAME_GPIB_LIBRARY";

// Symbol that only the simulated analyser exports.
constexpr const char gpibSimulatorIdentitySymbol[] = "kestrame_gpibsim_identity";

// Libraries to try, in order: the one named by KESTRAME_GPIB_LIBRARY when set,
// otherwise the platform's driver(s).
QStringList gpibLibraryCandidates();

// Loads one library and resolves the eight functions every exchange needs, and ibtmo,
// ibwait and ibrsp where the library has them. On failure returns false,
// leaves driver untouched and puts into *error which library or function failed and why.
bool loadGpibDriver(const QString &fileName, GpibDriver &driver, QString *error);

// Tries every candidate in turn; on failure *error holds the reason for each.
bool loadGpibDriver(GpibDriver &driver, QString *error);

#endif
