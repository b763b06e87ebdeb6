#ifndef KESTRAME_SIMULATEDBUS_H
#define KESTRAME_SIMULATEDBUS_H

// The simulated instruments, apart from any transport: a spectrum analyser watching a
// test tone through an IF band filter, and a signal generator that can supply that
// tone. The GPIB driver library and the LAN program both drive this one model, so
// the physics, the settings and the faults cannot drift apart. Plain C++: the driver
// library must not pull Qt into the tool's process. Not thread-safe; callers lock.

#include <deque>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <utility>

namespace kestrame::sim {

// Injected failure, KESTRAME_SIM_FAIL. All of them concern the analyser only. Ibdev,
// Ibclr and Locked spoil a link being made; Timeout, NoLineFeed, Long and Nul a reply.
enum class Failure { None, Ibdev, Ibclr, Ibwrt, Timeout, NoLineFeed, Long, Nul, Locked };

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

    // The KESTRAME_SIM_* variables of the environment; unusable values keep the default.
    static Settings fromEnvironment();
};

// The command as instruments compare it: upper case, without trailing blanks or line ends.
std::string normalisedCommand(std::string command);

// Error queue and the common commands (*IDN?, *RST, *CLS, *OPC?, SYST:ERR?) of an
// IEEE 488.2 instrument.
class ScpiInstrument
{
public:
    virtual ~ScpiInstrument() = default;

    // Carries out one command line (a header and an optional argument). Returns the
    // reply without its line feed, or nothing when the command has no reply.
    std::optional<std::string> execute(const std::string &line);

protected:
    virtual std::string identity() const = 0;
    virtual void reset() = 0;
    // Instrument-specific commands; false when the header is unknown.
    virtual bool executeOwn(const std::string &header, const std::string &argument, std::optional<std::string> &reply) = 0;
    void pushError(int code, const char *message);

private:
    std::deque<std::string> errors;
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
    const Settings &settings() const { return config; }

    // A reply as it goes on the wire, spoiled the way the failure setting asks. The
    // time-out failure is the transport's: it sends nothing.
    std::string frame(const std::string &reply) const { return frame(reply, config.failure); }
    std::string frame(const std::string &reply, Failure fault) const;
    // The fault for the next reply (or, with `link`, the next link) when the injected
    // one is of that kind and KESTRAME_SIM_FAIL_COUNT leaves one; it is used up.
    Failure takeFault(bool link);

    static constexpr double noiseFloorDb = -100.0;

protected:
    std::string identity() const override;
    void reset() override;
    bool executeOwn(const std::string &header, const std::string &argument, std::optional<std::string> &reply) override;

private:
    double markerFrequency() const;
    double markerLevel();
    double bandLevel(double frequency) const;

    const Generator &generator;
    Settings config;
    int faultsLeft = -1;
    std::mt19937_64 rng;
    int toneStep = -1; // stepped tone; -1: marker at Fc until the first peak search
    std::optional<double> generatorPeak; // where the last peak search found the generator's tone
};

// One bus: the analyser and the generator that feeds it.
struct SimulatedBus
{
    // Seed of the noise from KESTRAME_SIM_SEED, else a new one.
    SimulatedBus();

    Generator generator;
    Analyser analyser;
};

} // namespace kestrame::sim

#endif
