// Simulated spectrum analyser and signal generator on a GPIB bus. It exports the
// driver calls the tool uses, so it can stand in for the real driver library;
// the instruments themselves are the shared model in simulatedbus.h. Everything is set
// through environment variables, read again at every ibdev, so a running test or
// operator can change them between actions:
//
//   KESTRAME_SIM_A          pass-band level A in dB (default -30)
//   KESTRAME_SIM_FC         corner frequency Fc in Hz (default 5e6)
//   KESTRAME_SIM_NOISE      standard deviation of the level noise in dB (default 0.2)
//   KESTRAME_SIM_STEPS      tone frequencies per sweep, log spaced from 0.2*Fc to 5*Fc (default 11)
//   KESTRAME_SIM_SEED       seed of the noise (default: different every run)
//   KESTRAME_SIM_FAIL       injected analyser failure: ibdev | ibclr | ibwrt | timeout | nolf | long | nul
//   KESTRAME_SIM_IBERR      iberr reported by an injected ibdev/ibclr/ibwrt failure
//   KESTRAME_SIM_FAIL_COMMAND  with ibwrt: only writes of this command fail (default: all)
//   KESTRAME_SIM_TIMEOUT_MS how long a timed-out read blocks (default 0: no wait)
//   KESTRAME_SIM_GENERATOR_ADDRESS  the generator's primary address (default 19); the
//                           analyser answers at every other address from 0 to 30
//   KESTRAME_SIM_SWEEP_MS   the analyser's sweep time (default 0: every read a new level)
//   KESTRAME_SIM_DIALECT    scpi (default) or hp8560: the HP 8560 series' commands
//   KESTRAME_SIM_CABLE_DB   a cable's loss at Fc in dB, growing as sqrt(f/Fc) (default 0)
//   KESTRAME_SIM_THROUGH    1: a through (0 dB) in place of the band filter
//
// The time-out given to ibdev, or set by ibtmo, bounds how long a write waits for a
// busy analyser, a read for its reply and ibwait for a service request.
//
// Each instrument keeps the IEEE 488.2 status model of simulatedbus.h; ibrsp serial-polls
// it and ibwait(ud, RQS | TIMO) waits until it requests service, as NI-488.2 has them.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "instrument/gpibtypes.h"
#include "simulator/simulatedbus.h"

#if defined(_WIN32)
#define KESTRAME_GPIBSIM_EXPORT extern "C" __declspec(dllexport)
#else
#define KESTRAME_GPIBSIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using kestrame::sim::Failure;

using GpibSta::CMPL;
using GpibSta::END;
using GpibSta::ERR;
using GpibSta::RQS;
using GpibSta::TMO;
// iberr codes of the NI-488.2 convention.
constexpr int ENOL = 2;
constexpr int EARG = 4;
constexpr int EABO = 6;
constexpr int ENEB = 7;

using kestrame::sim::Clock;

// One instrument on the bus with the reply it has waiting to be read.
struct Listener
{
    kestrame::sim::ScpiInstrument *instrument;
    bool isAnalyser;
    std::string output;
    Clock::time_point outputReady{}; // the reply is due then
};

// An opened device: the instrument and its time-out.
struct Device
{
    Listener *listener;
    std::chrono::milliseconds timeout;
};

// The NI-488.2 time-out codes: none, 10 us, 30 us, 100 us … 1000 s.
std::chrono::milliseconds timeoutOf(int code)
{
    static const double seconds[] = {1e9,  10e-6, 30e-6, 100e-6, 300e-6, 1e-3, 3e-3, 10e-3, 30e-3,
                                     0.1,  0.3,   1,     3,      10,     30,   100,  300,  1000};
    const int index = code >= 0 && code <= 17 ? code : 11;
    return std::chrono::milliseconds(static_cast<long long>(seconds[index] * 1000 + 0.5));
}

struct Bus
{
    std::mutex mutex;
    // Signalled whenever an instrument's state changed, for the ibwait calls waiting on it.
    std::condition_variable changed;
    kestrame::sim::SimulatedBus model;
    Listener analyser{&model.analyser, true, {}};
    Listener generator{&model.generator, false, {}};
    std::map<int, Device> devices;
    int nextDescriptor = 1;

    const kestrame::sim::Settings &config() const { return model.analyser.settings(); }
    // Faults are the analyser's; the generator always behaves.
    Failure failureOf(const Listener &l) const { return l.isAnalyser ? config().failure : Failure::None; }
    Device *device(int ud)
    {
        const auto found = devices.find(ud);
        return found == devices.end() ? nullptr : &found->second;
    }
    Listener *listenerOf(int ud)
    {
        Device *d = device(ud);
        return d ? d->listener : nullptr;
    }
    // The bus has one output queue per instrument, so MAV follows it.
    void outputChanged(Listener &l)
    {
        l.instrument->setMessageAvailable(!l.output.empty());
        changed.notify_all();
    }
};

Bus &bus()
{
    static Bus instance;
    return instance;
}
// Status of this thread's last call, as the real drivers keep it.
thread_local int lastSta = 0;
thread_local int lastErr = 0;
thread_local long lastCnt = 0;

GpibStatus done(int sta, int err = 0, long cnt = 0)
{
    lastSta = sta;
    lastErr = (sta & ERR) ? err : lastErr;
    lastCnt = cnt;
    return static_cast<GpibStatus>(sta);
}

int injectedErr(const kestrame::sim::Settings &c, int usual)
{
    return c.iberr >= 0 ? c.iberr : usual;
}

} // namespace

KESTRAME_GPIBSIM_EXPORT const char *kestrame_gpibsim_identity()
{
    return "Kestrame simulated spectrum analyser";
}

KESTRAME_GPIBSIM_EXPORT int KESTRAME_GPIBAPI ibdev(int board, int pad, int sad, int tmo, int eot, int eos)
{
    (void)eot;
    (void)eos;
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.model.analyser.apply(kestrame::sim::Settings::fromEnvironment());
    Listener *listener = pad == b.config().generatorAddress ? &b.generator : &b.analyser;
    if (b.failureOf(*listener) == Failure::Ibdev) {
        done(ERR, injectedErr(b.config(), ENEB));
        return -1;
    }
    if (board != 0) {
        done(ERR, ENEB);
        return -1;
    }
    // Address 31 is not a device address on the bus.
    if (pad < 0 || pad > 30 || (sad != 0 && (sad < 0x60 || sad > 0x7e)) || tmo < 0 || tmo > 17) {
        done(ERR, EARG);
        return -1;
    }
    const int ud = b.nextDescriptor;
    b.nextDescriptor = b.nextDescriptor >= 0x7fff ? 1 : b.nextDescriptor + 1;
    b.devices[ud] = Device{listener, timeoutOf(tmo)};
    done(CMPL);
    return ud;
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibtmo(int ud, int v)
{
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    Device *device = b.device(ud);
    if (!device || v < 0 || v > 17)
        return done(ERR | CMPL, EARG);
    device->timeout = timeoutOf(v);
    return done(CMPL);
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibclr(int ud)
{
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    Listener *listener = b.listenerOf(ud);
    if (!listener)
        return done(ERR | CMPL, EARG);
    if (b.failureOf(*listener) == Failure::Ibclr)
        return done(ERR | CMPL, injectedErr(b.config(), ENOL));
    listener->output.clear();
    b.outputChanged(*listener);
    return done(CMPL);
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibwrt(int ud, const void *buf, GpibCount count)
{
    Bus &b = bus();
    std::unique_lock<std::mutex> lock(b.mutex);
    Device *device = b.device(ud);
    if (!device || (!buf && count > 0))
        return done(ERR | CMPL, EARG);
    // A busy instrument (a sweep it was told to finish first) holds the write off.
    const Clock::time_point due = device->listener->instrument->busyUntil();
    if (due > Clock::now()) {
        const auto timeout = device->timeout;
        lock.unlock();
        if (due - Clock::now() > timeout) {
            std::this_thread::sleep_for(timeout);
            return done(ERR | TMO | CMPL, EABO, 0);
        }
        std::this_thread::sleep_until(due);
        lock.lock();
        device = b.device(ud);
        if (!device)
            return done(ERR | CMPL, EARG);
    }
    Listener *listener = device->listener;
    const std::string command(static_cast<const char *>(buf), static_cast<size_t>(count));
    const std::string &failCommand = b.config().failCommand;
    if (b.failureOf(*listener) == Failure::Ibwrt
        && (failCommand.empty() || kestrame::sim::normalisedCommand(failCommand) == kestrame::sim::normalisedCommand(command)))
        return done(ERR | TMO | CMPL, EABO, 0);

    // A new command discards a reply nobody read, and the instrument says so.
    if (!listener->output.empty()) {
        listener->output.clear();
        listener->instrument->queryInterrupted();
    }
    listener->instrument->setMessageAvailable(false);
    if (const std::optional<std::string> reply = b.model.execute(*listener->instrument, command)) {
        listener->output = listener->isAnalyser ? b.model.analyser.frame(*reply) : *reply + "\n";
        listener->outputReady = listener->instrument->busyUntil();
    }
    b.outputChanged(*listener);
    return done(CMPL, 0, static_cast<long>(count));
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibrd(int ud, void *buf, GpibCount count)
{
    Bus &b = bus();
    std::unique_lock<std::mutex> lock(b.mutex);
    Device *device = b.device(ud);
    if (!device || (!buf && count > 0))
        return done(ERR | CMPL, EARG);
    Listener *listener = device->listener;
    std::string &output = listener->output;
    if (b.failureOf(*listener) == Failure::Timeout || output.empty()) {
        // Nothing to say: the read runs into its time-out with no byte.
        const int waitMs = b.config().timeoutMs;
        if (output.empty())
            listener->instrument->queryUnterminated(); // read with no query before it
        output.clear();
        b.outputChanged(*listener);
        const GpibStatus result = done(ERR | TMO | CMPL, EABO, 0);
        lock.unlock();
        if (waitMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        return result;
    }
    // A reply that is due later (once a sweep is over) is waited for, within the time-out.
    const Clock::time_point due = listener->outputReady;
    if (due > Clock::now()) {
        const auto timeout = device->timeout;
        lock.unlock();
        if (due - Clock::now() > timeout) {
            std::this_thread::sleep_for(timeout);
            std::lock_guard<std::mutex> relock(b.mutex);
            if (Listener *l = b.listenerOf(ud)) {
                l->output.clear();
                b.outputChanged(*l);
            }
            return done(ERR | TMO | CMPL, EABO, 0);
        }
        std::this_thread::sleep_until(due);
        lock.lock();
        if (!b.device(ud))
            return done(ERR | CMPL, EARG);
        if (output.empty()) // another client's command took the reply's place
            return done(ERR | TMO | CMPL, EABO, 0);
    }
    const size_t n = std::min(output.size(), static_cast<size_t>(count));
    std::memcpy(buf, output.data(), n);
    output.erase(0, n);
    b.outputChanged(*listener);
    // END (EOI) only with the reply's last byte; a full buffer leaves the rest pending.
    return done(output.empty() ? (END | CMPL) : CMPL, 0, static_cast<long>(n));
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibonl(int ud, int v)
{
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (!b.device(ud))
        return done(ERR | CMPL, EARG);
    if (v == 0) {
        b.devices.erase(ud);
        b.changed.notify_all(); // an ibwait on it ends
    }
    return done(CMPL);
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibrsp(int ud, char *spr)
{
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    Listener *listener = b.listenerOf(ud);
    if (!listener || !spr)
        return done(ERR | CMPL, EARG);
    b.model.advance();
    *spr = static_cast<char>(listener->instrument->serialPoll());
    return done(CMPL, 0, 1);
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibwait(int ud, int mask)
{
    Bus &b = bus();
    std::unique_lock<std::mutex> lock(b.mutex);
    Device *device = b.device(ud);
    if (!device || (mask & ~(RQS | TMO)) != 0)
        return done(ERR | CMPL, EARG);
    const bool limited = (mask & TMO) != 0;
    const Clock::time_point deadline = Clock::now() + device->timeout;
    for (;;) {
        b.model.advance();
        Listener *listener = b.listenerOf(ud);
        if (!listener)
            return done(ERR | CMPL, EARG); // taken offline meanwhile
        // Mask 0 asks for the state at once; TIMO alone waits out the time limit.
        const bool requesting = listener->instrument->requestingService();
        if ((requesting && (mask & RQS)) || mask == 0)
            return done(CMPL | (requesting ? RQS : 0));
        const Clock::time_point now = Clock::now();
        if (limited && now >= deadline)
            return done(TMO | CMPL);
        // Until the time limit, the next change the model foresees (a sweep's end), or a
        // command on another thread, whichever comes first.
        Clock::time_point until = limited ? deadline : Clock::time_point::max();
        if (const std::optional<Clock::time_point> next = b.model.nextChange())
            until = std::min(until, std::max(*next, now));
        if (until == Clock::time_point::max())
            b.changed.wait(lock);
        else
            b.changed.wait_until(lock, until);
    }
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ThreadIbsta()
{
    return static_cast<GpibStatus>(lastSta);
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ThreadIberr()
{
    return static_cast<GpibStatus>(lastErr);
}

KESTRAME_GPIBSIM_EXPORT GpibCountResult KESTRAME_GPIBAPI ThreadIbcnt()
{
    return static_cast<GpibCountResult>(lastCnt);
}
