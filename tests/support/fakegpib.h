#ifndef KESTRAME_TESTS_FAKEGPIB_H
#define KESTRAME_TESTS_FAKEGPIB_H

// An in-process fake GPIB driver that records its traffic. The session calls it on
// its worker thread; the test reads the record once the exchange's result is back.

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>

#include "instrument/gpibdriver.h"

// A driver whose every call is recorded as text, answering reads from a queue of
// replies. A read with nothing queued times out, as an analyser that stays silent.
struct FakeGpib
{
    static constexpr int ERR = GpibSta::ERR, TMO = GpibSta::TMO, END = GpibSta::END, CMPL = GpibSta::CMPL;
    static constexpr int descriptor = 17;

    static inline QStringList calls;
    static inline QList<QByteArray> replies;
    static inline bool ibdevFails = false;
    static inline bool ibclrFails = false;
    static inline QByteArray failingWrite; // command whose ibwrt sets ERR
    static inline int sta = 0, err = 0;
    static inline long cnt = 0;
    static inline int reads = 0;
    static inline std::atomic<int> readDelayMs{0}; // how long a read blocks before it answers

    static void reset()
    {
        calls.clear();
        replies.clear();
        ibdevFails = ibclrFails = false;
        failingWrite.clear();
        sta = err = 0;
        cnt = 0;
        reads = 0;
        readDelayMs = 0;
    }

    // Queues one marker reading: the X reply, then the Y reply.
    static void queueReading(double x, double y)
    {
        replies << QByteArray::number(x, 'E', 7) + '\n' << QByteArray::number(y, 'E', 7) + '\n';
    }

    static GpibDriver driver()
    {
        GpibDriver d;
        d.ibdev = &ibdev;
        d.ibclr = &ibclr;
        d.ibwrt = &ibwrt;
        d.ibrd = &ibrd;
        d.ibonl = &ibonl;
        d.ThreadIbsta = &ThreadIbsta;
        d.ThreadIberr = &ThreadIberr;
        d.ThreadIbcnt = &ThreadIbcnt;
        d.ibtmo = &ibtmo;
        return d;
    }

    // Queues the generator's answers to :OUTP? and :FREQ?: on, at `hz`.
    static void queueGeneratorAt(double hz)
    {
        replies << "1\n" << QByteArray::number(hz, 'E', 9) + '\n';
    }

    static int KESTRAME_GPIBAPI ibdev(int board, int pad, int sad, int tmo, int eot, int eos)
    {
        calls << QStringLiteral("ibdev %1 %2 %3 %4 %5 %6").arg(board).arg(pad).arg(sad).arg(tmo).arg(eot).arg(eos);
        if (ibdevFails) {
            set(ERR, 7, 0);
            return -1;
        }
        set(CMPL, 0, 0);
        return descriptor;
    }
    static GpibStatus KESTRAME_GPIBAPI ibclr(int ud)
    {
        calls << QStringLiteral("ibclr %1").arg(ud);
        return ibclrFails ? set(ERR | CMPL, 2, 0) : set(CMPL, 0, 0);
    }
    static GpibStatus KESTRAME_GPIBAPI ibwrt(int ud, const void *buf, GpibCount count)
    {
        const QByteArray command(static_cast<const char *>(buf), static_cast<int>(count));
        calls << QStringLiteral("ibwrt %1 %2 %3").arg(ud).arg(QString::fromLatin1(command)).arg(count);
        if (!failingWrite.isEmpty() && command == failingWrite)
            return set(ERR | TMO | CMPL, 6, 0);
        return set(CMPL, 0, static_cast<long>(count));
    }
    static GpibStatus KESTRAME_GPIBAPI ibrd(int ud, void *buf, GpibCount count)
    {
        calls << QStringLiteral("ibrd %1 %2").arg(ud).arg(count);
        ++reads;
        if (readDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(readDelayMs.load()));
        if (replies.isEmpty())
            return set(ERR | TMO | CMPL, 6, 0);
        const QByteArray reply = replies.takeFirst();
        const int n = std::min(reply.size(), static_cast<int>(count));
        std::memcpy(buf, reply.constData(), static_cast<size_t>(n));
        return set(END | CMPL, 0, n);
    }
    static GpibStatus KESTRAME_GPIBAPI ibonl(int ud, int v)
    {
        calls << QStringLiteral("ibonl %1 %2").arg(ud).arg(v);
        return set(CMPL, err, 0);
    }
    static GpibStatus KESTRAME_GPIBAPI ibtmo(int ud, int v)
    {
        calls << QStringLiteral("ibtmo %1 %2").arg(ud).arg(v);
        return set(CMPL, 0, 0);
    }
    static GpibStatus KESTRAME_GPIBAPI ThreadIbsta() { return static_cast<GpibStatus>(sta); }
    static GpibStatus KESTRAME_GPIBAPI ThreadIberr() { return static_cast<GpibStatus>(err); }
    static GpibCountResult KESTRAME_GPIBAPI ThreadIbcnt() { return static_cast<GpibCountResult>(cnt); }

private:
    static GpibStatus set(int s, int e, long c)
    {
        sta = s;
        err = e;
        cnt = c;
        return static_cast<GpibStatus>(s);
    }
};

#endif
