// Simulated spectrum analyser on a GPIB bus. It exports the eight driver calls the
// tool uses, so it can stand in for the real driver library, and answers the marker
// commands the way an analyser watching a stepped test tone through an IF filter
// would. Everything is set through environment variables, read again at every ibdev,
// so a running test or operator can change them between actions:
//
//   KESTRAME_SIM_A          pass-band level A in dB (default -30)
//   KESTRAME_SIM_FC         corner frequency Fc in Hz (default 5e6)
//   KESTRAME_SIM_NOISE      standard deviation of the level noise in dB (default 0.2)
//   KESTRAME_SIM_STEPS      tone frequencies per sweep, log spaced from 0.2*Fc to 5*Fc (default 11)
//   KESTRAME_SIM_SEED       seed of the noise (default: different every run)
//   KESTRAME_SIM_FAIL       injected failure: ibdev | ibclr | ibwrt | timeout | nolf | long | nul
//   KESTRAME_SIM_IBERR      iberr reported by an injected ibdev/ibclr/ibwrt failure
//   KESTRAME_SIM_FAIL_COMMAND  with ibwrt: only writes of this command fail (default: all)
//   KESTRAME_SIM_TIMEOUT_MS how long a timed-out read blocks (default 0: no wait)

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <locale>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "instrument/gpibtypes.h"

#if defined(_WIN32)
#define KESTRAME_GPIBSIM_EXPORT extern "C" __declspec(dllexport)
#else
#define KESTRAME_GPIBSIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// ibsta bits and iberr codes of the NI-488.2 convention.
constexpr int ERR = 0x8000;
constexpr int TMO = 0x4000;
constexpr int END = 0x2000;
constexpr int CMPL = 0x0100;
constexpr int ENOL = 2;
constexpr int EARG = 4;
constexpr int EABO = 6;
constexpr int ENEB = 7;

enum class Failure { None, Ibdev, Ibclr, Ibwrt, Timeout, NoLineFeed, Long, Nul };

struct Config
{
    double a = -30.0;
    double fc = 5e6;
    double noise = 0.2;
    int steps = 11;
    Failure failure = Failure::None;
    int iberr = -1; // -1: the usual code of the failing call
    std::string failCommand;
    int timeoutMs = 0;
};

double envDouble(const char *name, double fallback)
{
    const char *text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = fallback;
    in >> value;
    return in.fail() || !std::isfinite(value) ? fallback : value;
}

std::string envText(const char *name)
{
    const char *text = std::getenv(name);
    return text ? std::string(text) : std::string();
}

Config readConfig()
{
    Config c;
    c.a = envDouble("KESTRAME_SIM_A", c.a);
    c.fc = envDouble("KESTRAME_SIM_FC", c.fc);
    if (!(c.fc > 0))
        c.fc = 5e6;
    c.noise = std::max(0.0, envDouble("KESTRAME_SIM_NOISE", c.noise));
    c.steps = std::clamp(static_cast<int>(envDouble("KESTRAME_SIM_STEPS", c.steps)), 2, 1000);
    const std::string fail = envText("KESTRAME_SIM_FAIL");
    if (fail == "ibdev")
        c.failure = Failure::Ibdev;
    else if (fail == "ibclr")
        c.failure = Failure::Ibclr;
    else if (fail == "ibwrt")
        c.failure = Failure::Ibwrt;
    else if (fail == "timeout")
        c.failure = Failure::Timeout;
    else if (fail == "nolf")
        c.failure = Failure::NoLineFeed;
    else if (fail == "long")
        c.failure = Failure::Long;
    else if (fail == "nul")
        c.failure = Failure::Nul;
    c.iberr = static_cast<int>(envDouble("KESTRAME_SIM_IBERR", -1));
    c.failCommand = envText("KESTRAME_SIM_FAIL_COMMAND");
    c.timeoutMs = std::clamp(static_cast<int>(envDouble("KESTRAME_SIM_TIMEOUT_MS", 0)), 0, 60000);
    return c;
}

std::string upperTrimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    for (char &ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// SCPI replies are C-locale numbers whatever locale the host program has set.
std::string number(double value, int digits)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::uppercase << std::scientific << std::setprecision(digits) << value;
    return out.str();
}

class Analyser
{
public:
    Analyser()
    {
        const char *seed = std::getenv("KESTRAME_SIM_SEED");
        rng.seed(seed && *seed ? std::strtoull(seed, nullptr, 10) : std::random_device{}());
        config = readConfig();
    }

    std::mutex mutex;
    Config config;
    std::mt19937_64 rng;
    std::set<int> devices;
    int nextDescriptor = 1;
    int toneStep = -1; // -1: marker at Fc until the first peak search
    std::string output; // reply waiting to be read

    double markerFrequency() const
    {
        if (toneStep < 0)
            return config.fc;
        // Log steps from 0.2 Fc to 5 Fc.
        const double t = static_cast<double>(toneStep) / (config.steps - 1);
        return 0.2 * config.fc * std::pow(25.0, t);
    }

    double markerLevel()
    {
        const double f = markerFrequency() / config.fc;
        double level = config.a - 10.0 * std::log10(1.0 + f * f);
        if (config.noise > 0)
            level += std::normal_distribution<double>(0.0, config.noise)(rng);
        return level;
    }

    // A reply as it goes on the bus, spoiled the way the failure setting asks.
    std::string reply(const std::string &text) const
    {
        switch (config.failure) {
        case Failure::NoLineFeed:
            return text;
        case Failure::Long:
            return text + std::string(1100 - text.size(), ' ') + "\n";
        case Failure::Nul:
            return text + std::string(1, '\0') + "\n";
        default:
            return text + "\n";
        }
    }
};

Analyser &analyser()
{
    static Analyser instance;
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

int injectedErr(const Config &c, int usual)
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
    (void)tmo;
    (void)eot;
    (void)eos;
    Analyser &a = analyser();
    std::lock_guard<std::mutex> lock(a.mutex);
    a.config = readConfig();
    a.toneStep = std::min(a.toneStep, a.config.steps - 1);
    if (a.config.failure == Failure::Ibdev) {
        done(ERR, injectedErr(a.config, ENEB));
        return -1;
    }
    if (board != 0) {
        done(ERR, ENEB);
        return -1;
    }
    // Address 31 is not a device address on the bus.
    if (pad < 0 || pad > 30 || (sad != 0 && (sad < 0x60 || sad > 0x7e))) {
        done(ERR, EARG);
        return -1;
    }
    const int ud = a.nextDescriptor;
    a.nextDescriptor = a.nextDescriptor >= 0x7fff ? 1 : a.nextDescriptor + 1;
    a.devices.insert(ud);
    done(CMPL);
    return ud;
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibclr(int ud)
{
    Analyser &a = analyser();
    std::lock_guard<std::mutex> lock(a.mutex);
    if (!a.devices.count(ud))
        return done(ERR | CMPL, EARG);
    if (a.config.failure == Failure::Ibclr)
        return done(ERR | CMPL, injectedErr(a.config, ENOL));
    a.output.clear();
    return done(CMPL);
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibwrt(int ud, const void *buf, GpibCount count)
{
    Analyser &a = analyser();
    std::lock_guard<std::mutex> lock(a.mutex);
    if (!a.devices.count(ud) || (!buf && count > 0))
        return done(ERR | CMPL, EARG);
    const std::string command = upperTrimmed(std::string(static_cast<const char *>(buf), static_cast<size_t>(count)));
    if (a.config.failure == Failure::Ibwrt
        && (a.config.failCommand.empty() || upperTrimmed(a.config.failCommand) == command))
        return done(ERR | TMO | CMPL, injectedErr(a.config, EABO), 0);

    // A new command discards a reply nobody read.
    a.output.clear();
    if (command == "CALC:MARK:MAX") {
        a.toneStep = (a.toneStep + 1) % a.config.steps;
    } else if (command == "CALC:MARK:X?") {
        a.output = a.reply(number(a.markerFrequency(), 9));
    } else if (command == "CALC:MARK:Y?") {
        a.output = a.reply(number(a.markerLevel(), 5));
    } else if (command == "*IDN?") {
        a.output = a.reply("Kestrame,Simulated analyser,0,1.0");
    }
    return done(CMPL, 0, static_cast<long>(count));
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibrd(int ud, void *buf, GpibCount count)
{
    Analyser &a = analyser();
    int waitMs = 0;
    GpibStatus result;
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        if (!a.devices.count(ud) || (!buf && count > 0))
            return done(ERR | CMPL, EARG);
        if (a.config.failure == Failure::Timeout || a.output.empty()) {
            // Nothing to say: the read runs into its time-out with no byte.
            waitMs = a.config.timeoutMs;
            a.output.clear();
            result = done(ERR | TMO | CMPL, EABO, 0);
        } else {
            const size_t n = std::min(a.output.size(), static_cast<size_t>(count));
            std::memcpy(buf, a.output.data(), n);
            a.output.erase(0, n);
            // END (EOI) only with the reply's last byte; a full buffer leaves the rest pending.
            result = done(a.output.empty() ? (END | CMPL) : CMPL, 0, static_cast<long>(n));
        }
    }
    if (waitMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return result;
}

KESTRAME_GPIBSIM_EXPORT GpibStatus KESTRAME_GPIBAPI ibonl(int ud, int v)
{
    Analyser &a = analyser();
    std::lock_guard<std::mutex> lock(a.mutex);
    if (!a.devices.count(ud))
        return done(ERR | CMPL, EARG);
    if (v == 0)
        a.devices.erase(ud);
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
