// Simulated spectrum analyser and signal generator on a GPIB bus. It exports the
// eight driver calls the tool uses, so it can stand in for the real driver library;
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
// busy analyser and a read for its reply.

#include <algorithm>
#include <chrono>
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

    // A new command discards a reply nobody read.
    listener->output.clear();
    if (const std::optional<std::string> reply = b.model.execute(*listener->instrument, command)) {
        listener->output = listener->isAnalyser ? b.model.analyser.frame(*reply) : *reply + "\n";
        listener->outputReady = listener->instrument->busyUntil();
    }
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
        output.clear();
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
            if (Listener *l = b.listenerOf(ud))
                l->output.clear();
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
    // END (EOI) only with the reply's last byte; a full buffer leaves the rest pending.
    return done(output.empty() ? (END | CMPL) : CMPL, 0, static_cast<long>(n));
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibonl(int ud, int v)
{
    Bus &b = bus();
    std::lock_guard<std::mutex> lock(b.mutex);
    if (!b.device(ud))
        return done(ERR | CMPL, EARG);
    if (v == 0)
        b.devices.erase(ud);
    return done(CMPL);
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
