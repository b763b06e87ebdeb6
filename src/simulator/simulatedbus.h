#ifndef KESTRAME_SIMULATEDBUS_H
#define KESTRAME_SIMULATEDBUS_H

// The simulated instruments, apart from any transport: a spectrum analyser watching a
// test tone through an IF band filter, and a signal generator that can supply that
// tone. The GPIB driver library and the LAN program both drive this one model, so
// the physics, the settings and the faults cannot drift apart. Plain C++: the driver
// library must not pull Qt into the tool's process. Not thread-safe; callers lock.

#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kestrame::sim {

using Clock = std::chrono::steady_clock;

// Injected failure, KESTRAME_SIM_FAIL. All of them concern the analyser only. Ibdev,
// Ibclr and Locked spoil a link being made; Timeout, NoLineFeed, Long and Nul a reply.
enum class Failure { None, Ibdev, Ibclr, Ibwrt, Timeout, NoLineFeed, Long, Nul, Locked };

// The analyser's command language, KESTRAME_SIM_DIALECT: SCPI, or the HP 8560 series'.
enum class Dialect { Scpi, Hp8560 };

struct Settings
{
    double a = -30.0;  // pass-band level, dB
    double fc = 5e6;   // corner frequency, Hz
    double noise = 0.2; // standard deviation of the level noise, dB
    int steps = 11;    // tone frequencies per sweep of the stepped tone
    Failure failure = Failure::None;
    int iberr = -1; // -1: the usual code of the failing call
    std::string failCommand; // with Failure::Ibwrt: only this command fails; empty: all
    int timeoutMs = 0;
    int failCount = -1; // KESTRAME_SIM_FAIL_COUNT: the fault spoils this many replies or links; -1: all
    int generatorAddress = 19;
    int sweepMs = 0; // 0: every read a new level; N: the trace is redrawn every N ms
    Dialect dialect = Dialect::Scpi;
    double cableDb = 0; // KESTRAME_SIM_CABLE_DB: the cable's loss at Fc, growing as √(f/Fc)
    bool through = false; // KESTRAME_SIM_THROUGH=1: a through (0 dB) in place of the band filter

    // The KESTRAME_SIM_* variables of the environment; unusable values keep the default.
    static Settings fromEnvironment();
};

// The command as instruments compare it: upper case, without trailing blanks or line ends.
std::string normalisedCommand(std::string command);

// Bits of the IEEE 488.2 status byte (SCPI adds EAV) and of the standard event status register.
namespace StatusBit {
constexpr unsigned EAV = 0x04; // the error queue is not empty
constexpr unsigned MAV = 0x10; // a reply waits to be read
constexpr unsigned ESB = 0x20; // an enabled standard event is set
constexpr unsigned RQS = 0x40; // requesting service (serial poll); MSS in *STB?
} // namespace StatusBit
namespace EventBit {
constexpr unsigned OPC = 0x01;
constexpr unsigned QYE = 0x04;
constexpr unsigned DDE = 0x08;
constexpr unsigned EXE = 0x10;
constexpr unsigned CME = 0x20;
} // namespace EventBit

// Error queue, status reporting and the common commands (*IDN?, *RST, *CLS, *OPC, *OPC?,
// *ESE, *ESR?, *SRE, *STB?, SYST:ERR?) of an IEEE 488.2 instrument. The status model is
// the instrument's: every link to it sees the same one. Only MAV depends on the link,
// since each link keeps the replies it has not read; the link says so through
// setMessageAvailable() before it looks at the status.
class ScpiInstrument
{
public:
    virtual ~ScpiInstrument() = default;

    // Carries out one command line: commands separated by ';', each a header and an
    // optional argument. Returns the replies (joined by ';') without the line feed, or
    // nothing when no command has a reply. A reply is due at busyUntil().
    std::optional<std::string> execute(const std::string &line);

    // Until then the instrument takes no command and its reply is not ready (a sweep
    // that *OPC? or TS waits for).
    Clock::time_point busyUntil() const { return busy; }

    // Whether a reply waits for the link that is using the instrument now.
    void setMessageAvailable(bool available);
    // The status byte as *STB? reads it: MSS in bit 6.
    unsigned statusByte() const;
    // The status byte as a serial poll reads it: RQS in bit 6, which the poll clears.
    unsigned serialPoll();
    bool requestingService() const { return rqs; }
    // Sets OPC when a pending *OPC finds the operations done by `now`.
    void settle(Clock::time_point now);
    // When settle() will next change something by itself (a pending *OPC), if ever.
    std::optional<Clock::time_point> nextChange() const;
    // Told each time the instrument starts requesting service. Returns a key for unlisten().
    int listen(std::function<void()> onServiceRequest);
    void unlisten(int key);

    // A reply the client did not read was discarded by the next command.
    void queryInterrupted() { pushError(-410, "Query INTERRUPTED"); }
    // The client read when no reply was due.
    void queryUnterminated() { pushError(-420, "Query UNTERMINATED"); }

protected:
    // Whether the IEEE 488.2 common commands and the error queue are spoken at all.
    virtual bool speaksScpi() const { return true; }
    // The instrument's answer to *OPC?: once its operations are complete.
    virtual void waitForOperations() {}
    // When the operations in progress end; now or earlier when there are none.
    virtual Clock::time_point operationsEnd() const { return Clock::time_point{}; }
    Clock::time_point busy{};

    virtual std::string identity() const = 0;
    virtual void reset() = 0;
    // Instrument-specific commands; false when the header is unknown.
    virtual bool executeOwn(const std::string &header, const std::string &argument, std::optional<std::string> &reply) = 0;
    void pushError(int code, const char *message);

private:
    bool executeCommon(const std::string &header, const std::string &argument, std::optional<std::string> &reply);
    // Sets `mask` from a register value 0 to 255, or queues the error.
    void setMask(const std::string &argument, unsigned &mask);
    void setEvent(unsigned bits);
    // Re-evaluates the summary of the status byte and raises a service request on a new reason.
    void updateService();

    std::deque<std::string> errors;
    unsigned esr = 0;
    unsigned ese = 0;
    unsigned sre = 0;
    bool mav = false;
    bool summary = false; // status byte & SRE had a bit set at the last look
    bool rqs = false;
    bool opcPending = false; // *OPC given, OPC not yet set
    std::map<int, std::function<void()>> listeners;
    int nextListener = 1;
};

class Analyser;

// Settings kept by the generator; whether its tone reaches the analyser.
class Generator : public ScpiInstrument
{
public:
    bool inUse() const { return used; }
    bool outputOn() const { return on; }
    double frequency() const { return frequencyHz; }

protected:
    std::string identity() const override;
    void reset() override;
    bool executeOwn(const std::string &header, const std::string &argument, std::optional<std::string> &reply) override;

private:
    // Sets `target` from a number with an optional unit of `units`, or queues the error.
    void setNumber(const std::string &argument, std::initializer_list<std::pair<const char *, double>> units, bool positive,
                   double &target);

    bool used = false; // set by any setting command; the analyser steps its own tone until then
    bool on = false;
    double frequencyHz = 1e6;
    double powerDbm = -10.0;
};

class Analyser : public ScpiInstrument
{
public:
    Analyser(const Generator &generator, unsigned long long seed);

    // Takes new settings, as at every ibdev or LAN connection.
    void apply(const Settings &settings);
    // Brings the sweep up to now: a new trace when one began since, a single sweep
    // finished. Called before every command on the bus, the generator's included, so
    // that a trace holds the generator's state as it was when that sweep began.
    void advance();
    const Settings &settings() const { return config; }

    // A reply as it goes on the wire, spoiled the way the failure setting asks. The
    // time-out failure is the transport's: it sends nothing.
    std::string frame(const std::string &reply) const { return frame(reply, config.failure); }
    std::string frame(const std::string &reply, Failure fault) const;
    // The fault for the next reply (or, with `link`, the next link) when the injected
    // one is of that kind and KESTRAME_SIM_FAIL_COUNT leaves one; it is used up.
    Failure takeFault(bool link);

    static constexpr double noiseFloorDb = -100.0;
    // The trace's point counts, and the HP 8560 series' fixed one.
    static constexpr int minTracePoints = 101;
    static constexpr int maxTracePoints = 100001;
    static constexpr int defaultTracePoints = 1001;
    static constexpr int hpTracePoints = 601;

    // The tracking generator's output, shared by every client of the analyser.
    bool trackingOn() const { return tracking; }

protected:
    std::string identity() const override;
    void reset() override;
    bool executeOwn(const std::string &header, const std::string &argument, std::optional<std::string> &reply) override;
    bool speaksScpi() const override { return config.dialect == Dialect::Scpi; }
    void waitForOperations() override;
    Clock::time_point operationsEnd() const override;

private:
    // What one sweep drew: the generator as it was when the sweep began, and the
    // noise of that sweep.
    struct Trace
    {
        bool generatorUsed = false;
        bool generatorOn = false;
        double generatorHz = 0;
        bool tracking = false;
        double noise = 0;
        unsigned long long binSeed = 0; // of the noise in each bin
    };
    enum class Format { Ascii, Real32, Real64 };

    bool executeHp(const std::string &header, const std::string &argument, std::optional<std::string> &reply);
    // A span or point setting; false when the header is none of them.
    bool executeSpan(const std::string &header, const std::string &argument, std::optional<std::string> &reply);
    // The trace on screen (or a new one), its levels as the format says.
    std::string traceReply(int points, Format format);
    std::vector<double> traceLevels(const Trace &t, int points) const;
    // The band's (or the through's) response at each bin, worked out once per span.
    const std::vector<double> &response(int points) const;
    const Trace &currentTrace();
    // The level the analyser shows at `frequency` of the signal through the cable and the band.
    double responseLevel(double frequency) const;
    double cableLoss(double frequency) const;
    double spanStart() const { return startHz ? *startHz : 0.2 * config.fc; }
    double spanStop() const { return stopHz ? *stopHz : 5 * config.fc; }
    Trace draw();
    void startSingleSweep();
    void searchPeak();
    double markerFrequency() const;
    double markerLevel();
    double bandLevel(double frequency) const;

    const Generator &generator;
    Settings config;
    int faultsLeft = -1;
    std::mt19937_64 rng;
    int toneStep = -1; // stepped tone; -1: marker at Fc until the first peak search
    std::optional<double> generatorPeak; // where the last peak search found the generator's tone
    std::optional<double> trackingPeak;  // where it found the highest bin of the tracking generator's trace
    Trace shown;                          // the trace on screen (with sweepMs > 0)
    long long shownSweep = -1;            // which continuous sweep drew it
    bool continuous = true;
    std::optional<Trace> sweeping;        // a single sweep in progress
    Clock::time_point sweepEnd{};
    Clock::time_point epoch = Clock::now();
    Trace fresh;                          // with sweepMs 0: the trace the last query drew
    std::optional<double> startHz, stopHz; // the span as set; unset: 0.2 Fc to 5 Fc
    int tracePoints = defaultTracePoints;
    Format format = Format::Ascii;
    bool swapped = false; // FORM:BORD SWAP
    bool tracking = false;
    mutable std::vector<double> responseKey; // what responseLevels were worked out for
    mutable std::vector<double> responseLevels;
};

// One bus: the analyser and the generator that feeds it.
struct SimulatedBus
{
    // Seed of the noise from KESTRAME_SIM_SEED, else a new one.
    SimulatedBus();

    Generator generator;
    Analyser analyser;

    // One command line to one of the two, with the analyser's sweep brought up to now.
    std::optional<std::string> execute(ScpiInstrument &instrument, const std::string &line);
    // Brings the sweep and the status of both up to now.
    void advance();
    // The earliest time either will change by itself, if ever.
    std::optional<Clock::time_point> nextChange() const;
    // Told after each command when an instrument will change by itself later (a pending
    // *OPC met at a sweep's end), so a server can call advance() then.
    std::function<void(Clock::time_point)> wakeAt;
};

} // namespace kestrame::sim

#endif
