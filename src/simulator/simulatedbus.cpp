#include "simulator/simulatedbus.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace kestrame::sim {

namespace {

// Half the analyser's resolution bandwidth: a tone this close to the marker is seen there.
constexpr double halfResolutionBandwidthHz = 500.0;
constexpr std::size_t errorQueueLength = 10;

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

Failure failureNamed(const std::string &name)
{
    static const std::pair<const char *, Failure> names[] = {
        {"ibdev", Failure::Ibdev},     {"ibclr", Failure::Ibclr},     {"ibwrt", Failure::Ibwrt}, {"timeout", Failure::Timeout},
        {"nolf", Failure::NoLineFeed}, {"long", Failure::Long},       {"nul", Failure::Nul},     {"locked", Failure::Locked}};
    for (const auto &[text, failure] : names)
        if (name == text)
            return failure;
    return Failure::None;
}

std::string upper(std::string s)
{
    for (char &ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

std::string trimmed(const std::string &s)
{
    std::size_t begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

std::vector<std::string> split(const std::string &s, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = s.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(s.substr(start, at - start));
    parts.push_back(s.substr(start));
    return parts;
}

// SCPI header match: `pattern` spells each node's short form in capitals and the rest
// of its long form in lower case ("CALCulate:MARKer:X?"); the header, already upper
// case, may use either form of each node and may start with a colon.
bool matches(const std::string &header, const char *pattern)
{
    const std::string h = !header.empty() && header[0] == ':' ? header.substr(1) : header;
    const std::vector<std::string> nodes = split(h, ':');
    const std::vector<std::string> patternNodes = split(pattern, ':');
    if (nodes.size() != patternNodes.size())
        return false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        std::string shortForm;
        for (char ch : patternNodes[i])
            if (!std::islower(static_cast<unsigned char>(ch)))
                shortForm += ch;
        if (nodes[i] != shortForm && nodes[i] != upper(patternNodes[i]))
            return false;
    }
    return true;
}

// SCPI replies are C-locale numbers whatever locale the host program has set.
std::string number(double value, int digits)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::uppercase << std::scientific << std::setprecision(digits) << value;
    return out.str();
}

// A decimal number with an optional unit from `units` (upper case, with its factor).
std::optional<double> parseNumber(const std::string &argument, std::initializer_list<std::pair<const char *, double>> units)
{
    std::istringstream in(argument);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    if (in.fail() || !std::isfinite(value))
        return std::nullopt;
    std::string unit;
    in >> std::ws;
    std::getline(in, unit);
    unit = trimmed(unit);
    if (unit.empty())
        return value;
    for (const auto &[name, factor] : units)
        if (unit == name)
            return value * factor;
    return std::nullopt;
}

} // namespace

Settings Settings::fromEnvironment()
{
    Settings c;
    c.a = envDouble("KESTRAME_SIM_A", c.a);
    c.fc = envDouble("KESTRAME_SIM_FC", c.fc);
    if (!(c.fc > 0))
        c.fc = 5e6;
    c.noise = std::max(0.0, envDouble("KESTRAME_SIM_NOISE", c.noise));
    c.steps = std::clamp(static_cast<int>(envDouble("KESTRAME_SIM_STEPS", c.steps)), 2, 1000);
    c.failure = failureNamed(envText("KESTRAME_SIM_FAIL"));
    c.iberr = static_cast<int>(envDouble("KESTRAME_SIM_IBERR", -1));
    c.failCommand = envText("KESTRAME_SIM_FAIL_COMMAND");
    c.timeoutMs = std::clamp(static_cast<int>(envDouble("KESTRAME_SIM_TIMEOUT_MS", 0)), 0, 60000);
    c.sweepMs = std::clamp(static_cast<int>(envDouble("KESTRAME_SIM_SWEEP_MS", 0)), 0, 600000);
    c.dialect = upper(envText("KESTRAME_SIM_DIALECT")) == "HP8560" ? Dialect::Hp8560 : Dialect::Scpi;
    c.cableDb = std::max(0.0, envDouble("KESTRAME_SIM_CABLE_DB", 0));
    c.through = envText("KESTRAME_SIM_THROUGH") == "1";
    c.failCount = std::max(-1, static_cast<int>(envDouble("KESTRAME_SIM_FAIL_COUNT", -1)));
    const double address = envDouble("KESTRAME_SIM_GENERATOR_ADDRESS", c.generatorAddress);
    if (address >= 0 && address <= 30 && address == std::floor(address))
        c.generatorAddress = static_cast<int>(address);
    return c;
}

std::string normalisedCommand(std::string command)
{
    while (!command.empty() && isBlank(command.back()))
        command.pop_back();
    return upper(command);
}

std::optional<std::string> ScpiInstrument::execute(const std::string &line)
{
    std::optional<std::string> replies;
    for (const std::string &part : split(line, ';')) {
        const std::string command = upper(trimmed(part));
        if (command.empty())
            continue;
        const std::size_t blank = command.find_first_of(" \t");
        const std::string header = command.substr(0, blank);
        const std::string argument = blank == std::string::npos ? std::string() : trimmed(command.substr(blank));

        std::optional<std::string> reply;
        if (!speaksScpi()) {
            executeOwn(header, argument, reply); // an unknown command goes unanswered
        } else if (!executeCommon(header, argument, reply) && !executeOwn(header, argument, reply)) {
            pushError(-113, "Undefined header");
        }
        if (reply)
            replies = replies ? *replies + ";" + *reply : *reply;
    }
    settle(Clock::now());
    return replies;
}

bool ScpiInstrument::executeCommon(const std::string &header, const std::string &argument, std::optional<std::string> &reply)
{
    if (matches(header, "*IDN?")) {
        reply = identity();
    } else if (matches(header, "*RST")) {
        reset();
        opcPending = false;
    } else if (matches(header, "*CLS")) {
        errors.clear();
        esr = 0;
        opcPending = false;
        updateService();
    } else if (matches(header, "*OPC?")) {
        waitForOperations();
        reply = "1";
    } else if (matches(header, "*OPC")) {
        opcPending = true; // OPC is set once the operations in progress are done: now, if none is
        settle(Clock::now());
    } else if (matches(header, "*ESE")) {
        setMask(argument, ese);
    } else if (matches(header, "*ESE?")) {
        reply = std::to_string(ese);
    } else if (matches(header, "*ESR?")) {
        reply = std::to_string(esr);
        esr = 0;
        updateService();
    } else if (matches(header, "*SRE")) {
        setMask(argument, sre);
        sre &= ~StatusBit::RQS; // bit 6 cannot be enabled
        updateService();
    } else if (matches(header, "*SRE?")) {
        reply = std::to_string(sre);
    } else if (matches(header, "*STB?")) {
        // The reply of an earlier query in the same line already waits in the output queue.
        const bool before = mav;
        mav = mav || !!reply;
        reply = std::to_string(statusByte());
        mav = before;
    } else if (matches(header, "SYSTem:ERRor?") || matches(header, "SYSTem:ERRor:NEXT?")) {
        reply = errors.empty() ? std::string("0,\"No error\"") : errors.front();
        if (!errors.empty())
            errors.pop_front();
        updateService();
    } else {
        return false;
    }
    return true;
}

void ScpiInstrument::setMask(const std::string &argument, unsigned &mask)
{
    const std::optional<double> value = parseNumber(argument, {});
    if (argument.empty())
        pushError(-109, "Missing parameter");
    else if (!value)
        pushError(-104, "Data type error");
    else if (*value < 0 || *value > 255)
        pushError(-222, "Data out of range");
    else
        mask = static_cast<unsigned>(std::lround(*value));
    updateService();
}

void ScpiInstrument::pushError(int code, const char *message)
{
    // A command error sets CME, an execution error EXE, a device error DDE, a query error QYE.
    const int kind = -code / 100;
    setEvent(kind == 1 ? EventBit::CME : kind == 2 ? EventBit::EXE : kind == 4 ? EventBit::QYE : EventBit::DDE);
    // A full queue keeps its oldest entries and says it overflowed in its last one.
    if (errors.size() >= errorQueueLength) {
        errors.back() = "-350,\"Queue overflow\"";
    } else {
        errors.push_back(std::to_string(code) + ",\"" + message + "\"");
    }
    updateService();
}

void ScpiInstrument::setEvent(unsigned bits)
{
    esr |= bits;
    updateService();
}

void ScpiInstrument::setMessageAvailable(bool available)
{
    mav = available;
    updateService();
}

unsigned ScpiInstrument::statusByte() const
{
    unsigned stb = (errors.empty() ? 0 : StatusBit::EAV) | (mav ? StatusBit::MAV : 0) | ((esr & ese) ? StatusBit::ESB : 0);
    return stb | ((stb & sre) ? StatusBit::RQS : 0);
}

unsigned ScpiInstrument::serialPoll()
{
    const unsigned stb = (statusByte() & ~StatusBit::RQS) | (rqs ? StatusBit::RQS : 0);
    rqs = false;
    return stb;
}

void ScpiInstrument::updateService()
{
    const bool now = (statusByte() & sre & ~StatusBit::RQS) != 0;
    const bool fresh = now && !summary;
    summary = now;
    if (!now) {
        rqs = false; // the reason for service is gone
    } else if (fresh) {
        rqs = true;
        // A listener may look at the status again, but adds no listener.
        for (const auto &[key, onServiceRequest] : listeners)
            onServiceRequest();
    }
}

void ScpiInstrument::settle(Clock::time_point now)
{
    if (opcPending && operationsEnd() <= now) {
        opcPending = false;
        setEvent(EventBit::OPC);
    }
}

std::optional<Clock::time_point> ScpiInstrument::nextChange() const
{
    if (!opcPending)
        return std::nullopt;
    return operationsEnd();
}

int ScpiInstrument::listen(std::function<void()> onServiceRequest)
{
    listeners.emplace(nextListener, std::move(onServiceRequest));
    return nextListener++;
}

void ScpiInstrument::unlisten(int key)
{
    listeners.erase(key);
}

std::string Generator::identity() const
{
    return std::string("Kestrame,Simulated Generator,0,") + KESTRAME_VERSION;
}

void Generator::reset()
{
    used = false;
    on = false;
    frequencyHz = 1e6;
    powerDbm = -10.0;
}

void Generator::setNumber(const std::string &argument, std::initializer_list<std::pair<const char *, double>> units,
                          bool positive, double &target)
{
    const std::optional<double> value = parseNumber(argument, units);
    if (argument.empty()) {
        pushError(-109, "Missing parameter");
    } else if (!value) {
        pushError(-104, "Data type error");
    } else if (positive && !(*value > 0)) {
        pushError(-222, "Data out of range");
    } else {
        target = *value;
        used = true;
    }
}

bool Generator::executeOwn(const std::string &header, const std::string &argument, std::optional<std::string> &reply)
{
    if (matches(header, "FREQuency?")) {
        reply = number(frequencyHz, 9);
    } else if (matches(header, "POWer?")) {
        reply = number(powerDbm, 5);
    } else if (matches(header, "OUTPut?")) {
        reply = on ? "1" : "0";
    } else if (matches(header, "FREQuency")) {
        setNumber(argument, {{"HZ", 1}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}}, true, frequencyHz);
    } else if (matches(header, "POWer")) {
        setNumber(argument, {{"DBM", 1}}, false, powerDbm);
    } else if (matches(header, "OUTPut")) {
        const bool onArgument = argument == "ON" || argument == "1";
        if (onArgument || argument == "OFF" || argument == "0") {
            on = onArgument;
            used = true;
        } else {
            pushError(argument.empty() ? -109 : -224, argument.empty() ? "Missing parameter" : "Illegal parameter value");
        }
    } else {
        return false;
    }
    return true;
}

Analyser::Analyser(const Generator &generator, unsigned long long seed) : generator(generator), rng(seed) {}

void Analyser::apply(const Settings &settings)
{
    // Settings are taken again at every link; the faults used so far stay used.
    if (settings.failure != config.failure || settings.failCount != config.failCount)
        faultsLeft = settings.failCount;
    config = settings;
    toneStep = std::min(toneStep, config.steps - 1);
}

Analyser::Trace Analyser::draw()
{
    Trace t{generator.inUse(), generator.outputOn(), generator.frequency(), tracking, 0.0, rng()};
    if (config.noise > 0)
        t.noise = std::normal_distribution<double>(0.0, config.noise)(rng);
    return t;
}

void Analyser::advance()
{
    if (config.sweepMs <= 0)
        return;
    const Clock::time_point now = Clock::now();
    if (sweeping && now >= sweepEnd) {
        shown = *sweeping;
        sweeping.reset();
    }
    if (continuous) {
        const long long sweep = std::chrono::duration_cast<std::chrono::milliseconds>(now - epoch).count() / config.sweepMs;
        if (sweep != shownSweep) {
            shown = draw();
            shownSweep = sweep;
        }
    }
}

void Analyser::startSingleSweep()
{
    if (config.sweepMs <= 0)
        return; // every read shows a new trace anyway
    sweeping = draw();
    sweepEnd = Clock::now() + std::chrono::milliseconds(config.sweepMs);
}

void Analyser::waitForOperations()
{
    if (sweeping)
        busy = std::max(busy, sweepEnd);
}

Clock::time_point Analyser::operationsEnd() const
{
    return sweeping ? sweepEnd : Clock::time_point{};
}

void Analyser::searchPeak()
{
    // With the tracking generator the peak is the trace's highest bin.
    if (tracking) {
        const Trace &t = currentTrace();
        const std::vector<double> levels = traceLevels(t, tracePoints);
        const auto highest = std::max_element(levels.cbegin(), levels.cend()) - levels.cbegin();
        const double step = (spanStop() - spanStart()) / (tracePoints - 1);
        generatorPeak.reset();
        trackingPeak = spanStart() + double(highest) * step;
        return;
    }
    trackingPeak.reset();
    // Without a generator the analyser watches its own stepped tone; with one, the
    // peak is the generator's tone on the trace, and with its output off there is none.
    if (!generator.inUse()) {
        toneStep = (toneStep + 1) % config.steps;
    } else if (config.sweepMs > 0) {
        if (shown.generatorUsed && shown.generatorOn)
            generatorPeak = shown.generatorHz;
    } else if (generator.outputOn()) {
        generatorPeak = generator.frequency();
    }
}

Failure Analyser::takeFault(bool link)
{
    const Failure f = config.failure;
    const bool linkFault = f == Failure::Ibdev || f == Failure::Ibclr || f == Failure::Locked;
    const bool replyFault = f == Failure::Timeout || f == Failure::NoLineFeed || f == Failure::Long || f == Failure::Nul;
    if (!(link ? linkFault : replyFault) || faultsLeft == 0)
        return Failure::None;
    if (faultsLeft > 0)
        --faultsLeft;
    return f;
}

std::string Analyser::frame(const std::string &reply, Failure fault) const
{
    switch (fault) {
    case Failure::NoLineFeed:
        return reply;
    case Failure::Long:
        return reply + std::string(reply.size() < 1100 ? 1100 - reply.size() : 0, ' ') + "\n";
    case Failure::Nul:
        return reply + std::string(1, '\0') + "\n";
    default:
        return reply + "\n";
    }
}

std::string Analyser::identity() const
{
    return std::string("Kestrame,Simulated Analyser,0,") + KESTRAME_VERSION;
}

void Analyser::reset()
{
    startHz.reset();
    stopHz.reset();
    tracePoints = defaultTracePoints;
    format = Format::Ascii;
    swapped = false;
    tracking = false;
    trackingPeak.reset();
    continuous = true;
    sweeping.reset();
    toneStep = -1;
    generatorPeak.reset();
}

bool Analyser::executeOwn(const std::string &header, const std::string &argument, std::optional<std::string> &reply)
{
    if (config.dialect == Dialect::Hp8560)
        return executeHp(header, argument, reply);
    if (executeSpan(header, argument, reply))
        return true;
    if (matches(header, "CALCulate:MARKer:MAXimum")) {
        searchPeak();
    } else if (matches(header, "CALCulate:MARKer:X?")) {
        reply = number(markerFrequency(), 9);
    } else if (matches(header, "CALCulate:MARKer:Y?")) {
        reply = number(markerLevel(), 5);
    } else if (matches(header, "INITiate:CONTinuous")) {
        if (argument == "ON" || argument == "1")
            continuous = true;
        else if (argument == "OFF" || argument == "0")
            continuous = false;
        else
            pushError(argument.empty() ? -109 : -224, argument.empty() ? "Missing parameter" : "Illegal parameter value");
    } else if (matches(header, "INITiate") || matches(header, "INITiate:IMMediate")) {
        startSingleSweep();
    } else {
        return false;
    }
    return true;
}

// The HP 8560 series: no SCPI, its own mnemonics, and a take-sweep that holds the bus.
bool Analyser::executeSpan(const std::string &header, const std::string &argument, std::optional<std::string> &reply)
{
    const auto setFrequency = [&](std::optional<double> &target) {
        const std::optional<double> value = parseNumber(argument, {{"HZ", 1}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}});
        if (argument.empty())
            pushError(-109, "Missing parameter");
        else if (!value)
            pushError(-104, "Data type error");
        else if (*value < 0)
            pushError(-222, "Data out of range");
        else
            target = *value;
    };
    if (matches(header, "FREQuency:STARt?")) {
        reply = number(spanStart(), 9);
    } else if (matches(header, "FREQuency:STOP?")) {
        reply = number(spanStop(), 9);
    } else if (matches(header, "FREQuency:STARt")) {
        setFrequency(startHz);
    } else if (matches(header, "FREQuency:STOP")) {
        setFrequency(stopHz);
    } else if (matches(header, "SENSe:SWEep:POINts?") || matches(header, "SWEep:POINts?")) {
        reply = std::to_string(tracePoints);
    } else if (matches(header, "SENSe:SWEep:POINts") || matches(header, "SWEep:POINts")) {
        const std::optional<double> value = parseNumber(argument, {});
        if (argument.empty())
            pushError(-109, "Missing parameter");
        else if (!value || *value != std::floor(*value))
            pushError(-104, "Data type error");
        else if (*value < minTracePoints || *value > maxTracePoints)
            pushError(-222, "Data out of range");
        else
            tracePoints = static_cast<int>(*value);
    } else if (matches(header, "FORMat") || matches(header, "FORMat:DATA")) {
        std::string a;
        for (char ch : argument)
            if (!isBlank(ch))
                a += ch;
        if (a == "ASCII" || a == "ASC" || a == "ASCII,0")
            format = Format::Ascii;
        else if (a == "REAL,32" || a == "REAL")
            format = Format::Real32;
        else if (a == "REAL,64")
            format = Format::Real64;
        else
            pushError(argument.empty() ? -109 : -224, argument.empty() ? "Missing parameter" : "Illegal parameter value");
    } else if (matches(header, "FORMat?") || matches(header, "FORMat:DATA?")) {
        reply = format == Format::Ascii ? "ASC,0" : format == Format::Real32 ? "REAL,32" : "REAL,64";
    } else if (matches(header, "FORMat:BORDer")) {
        if (argument == "NORM" || argument == "NORMAL")
            swapped = false;
        else if (argument == "SWAP" || argument == "SWAPPED")
            swapped = true;
        else
            pushError(argument.empty() ? -109 : -224, argument.empty() ? "Missing parameter" : "Illegal parameter value");
    } else if (matches(header, "FORMat:BORDer?")) {
        reply = swapped ? "SWAP" : "NORM";
    } else if (matches(header, "TRACe:DATA?") || matches(header, "TRACe?")) {
        if (!argument.empty() && argument != "TRACE1" && argument != "TRC1")
            pushError(-224, "Illegal parameter value");
        else
            reply = traceReply(tracePoints, format);
    } else if (matches(header, "OUTPut")) {
        if (argument == "ON" || argument == "1")
            tracking = true;
        else if (argument == "OFF" || argument == "0")
            tracking = false;
        else
            pushError(argument.empty() ? -109 : -224, argument.empty() ? "Missing parameter" : "Illegal parameter value");
    } else if (matches(header, "OUTPut?")) {
        reply = tracking ? "1" : "0";
    } else {
        return false;
    }
    return true;
}

const Analyser::Trace &Analyser::currentTrace()
{
    if (config.sweepMs > 0)
        return shown;
    fresh = draw();
    return fresh;
}

double Analyser::cableLoss(double frequency) const
{
    return frequency > 0 ? config.cableDb * std::sqrt(frequency / config.fc) : 0.0;
}

double Analyser::responseLevel(double frequency) const
{
    return (config.through ? 0.0 : bandLevel(frequency)) - cableLoss(frequency);
}

namespace {

// Standard normal values drawn once: a trace takes its noise from them at the cost of a
// shift and a multiply per bin, so that a trace of 100,001 points costs its bytes, not its
// logarithms.
const std::vector<double> &normalPool()
{
    static const std::vector<double> pool = [] {
        std::vector<double> values(1 << 16);
        std::mt19937_64 rng(0x6b657374);
        std::normal_distribution<double> gauss;
        for (double &v : values)
            v = gauss(rng);
        return values;
    }();
    return pool;
}

} // namespace

const std::vector<double> &Analyser::response(int points) const
{
    const double start = spanStart(), stop = spanStop();
    const std::vector<double> key{start, stop, double(points), config.a, config.fc, config.cableDb, config.through ? 1.0 : 0.0};
    if (key != responseKey) {
        responseKey = key;
        responseLevels.resize(static_cast<std::size_t>(points));
        const double step = (stop - start) / (points - 1);
        for (int i = 0; i < points; ++i)
            responseLevels[static_cast<std::size_t>(i)] = responseLevel(start + i * step);
    }
    return responseLevels;
}

std::vector<double> Analyser::traceLevels(const Trace &t, int points) const
{
    std::vector<double> levels(static_cast<std::size_t>(points), noiseFloorDb);
    const double start = spanStart();
    const double step = (spanStop() - start) / (points - 1);
    if (t.tracking) {
        levels = response(points);
    } else {
        // Without the tracking generator one tone shows: the generator's, or the test tone.
        const bool tone = t.generatorUsed ? t.generatorOn : true;
        const double toneHz = t.generatorUsed ? t.generatorHz : markerFrequency();
        const long long toneBin = step != 0 ? std::llround((toneHz - start) / step) : -1;
        if (tone && toneBin >= 0 && toneBin < points)
            levels[static_cast<std::size_t>(toneBin)] = responseLevel(toneHz);
    }
    if (config.noise > 0) {
        const std::vector<double> &pool = normalPool();
        std::uint64_t x = t.binSeed | 1; // xorshift64: any state but 0
        for (double &level : levels) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            level += config.noise * pool[x >> 48];
        }
    }
    return levels;
}

std::string Analyser::traceReply(int points, Format as)
{
    const std::vector<double> levels = traceLevels(currentTrace(), points);
    if (as == Format::Ascii) {
        std::string text;
        text.reserve(levels.size() * 14);
        for (std::size_t i = 0; i < levels.size(); ++i) {
            if (i > 0)
                text += ',';
            text += number(levels[i], 5);
        }
        return text;
    }
    const std::size_t width = as == Format::Real64 ? 8 : 4;
    std::string data(levels.size() * width, '\0');
    for (std::size_t i = 0; i < levels.size(); ++i) {
        unsigned char bytes[8];
        if (width == 8) {
            const double v = levels[i];
            std::memcpy(bytes, &v, 8);
        } else {
            const float v = static_cast<float>(levels[i]);
            std::memcpy(bytes, &v, 4);
        }
        // The host is little-endian as every one this runs on; NORM is big-endian.
        if (!swapped)
            std::reverse(bytes, bytes + width);
        std::memcpy(&data[i * width], bytes, width);
    }
    const std::string length = std::to_string(data.size());
    return "#" + std::to_string(length.size()) + length + data;
}

bool Analyser::executeHp(const std::string &header, const std::string &argument, std::optional<std::string> &reply)
{
    if (header == "FA?") {
        reply = number(spanStart(), 9);
    } else if (header == "FB?") {
        reply = number(spanStop(), 9);
    } else if (header == "TDF") {
        if (argument == "P")
            format = Format::Ascii;
    } else if (header == "TRA?") {
        reply = traceReply(hpTracePoints, Format::Ascii);
    } else if (header == "ID?") {
        reply = "HP8563E";
    } else if (header == "MKPK") {
        searchPeak();
    } else if (header == "MKF?") {
        reply = number(markerFrequency(), 9);
    } else if (header == "MKA?") {
        reply = number(markerLevel(), 5);
    } else if (header == "SNGLS") {
        continuous = false;
    } else if (header == "CONTS") {
        continuous = true;
    } else if (header == "TS") {
        startSingleSweep();
        waitForOperations(); // the next command waits for the sweep's end
    } else if (header == "DONE?") {
        reply = "1";
    } else {
        return false;
    }
    return true;
}

double Analyser::markerFrequency() const
{
    if (trackingPeak)
        return *trackingPeak;
    if (generator.inUse() && generatorPeak)
        return *generatorPeak;
    if (toneStep < 0)
        return config.fc;
    // Log steps from 0.2 Fc to 5 Fc.
    const double t = static_cast<double>(toneStep) / (config.steps - 1);
    return 0.2 * config.fc * std::pow(25.0, t);
}

double Analyser::bandLevel(double frequency) const
{
    const double f = frequency / config.fc;
    return config.a - 10.0 * std::log10(1.0 + f * f);
}

double Analyser::markerLevel()
{
    // With a sweeping analyser the marker reads the trace on screen; otherwise every
    // read is a new look at the generator.
    const Trace t = config.sweepMs > 0 ? shown : draw();
    const double f = markerFrequency();
    // With the tracking generator the marker reads the trace's bin nearest to it.
    if (t.tracking) {
        const double start = spanStart();
        const double step = (spanStop() - start) / (tracePoints - 1);
        const long long bin = std::clamp<long long>(step != 0 ? std::llround((f - start) / step) : 0, 0, tracePoints - 1);
        return traceLevels(t, tracePoints)[static_cast<std::size_t>(bin)];
    }
    const bool toneAtMarker = !t.generatorUsed || (t.generatorOn && std::abs(f - t.generatorHz) <= halfResolutionBandwidthHz);
    return (toneAtMarker ? responseLevel(f) : noiseFloorDb) + t.noise;
}

namespace {

unsigned long long noiseSeed()
{
    const char *seed = std::getenv("KESTRAME_SIM_SEED");
    return seed && *seed ? std::strtoull(seed, nullptr, 10) : std::random_device{}();
}

} // namespace

SimulatedBus::SimulatedBus() : analyser(generator, noiseSeed())
{
    analyser.apply(Settings::fromEnvironment());
}

std::optional<std::string> SimulatedBus::execute(ScpiInstrument &instrument, const std::string &line)
{
    advance();
    std::optional<std::string> reply = instrument.execute(line);
    if (wakeAt)
        if (const std::optional<Clock::time_point> when = nextChange())
            wakeAt(*when);
    return reply;
}

void SimulatedBus::advance()
{
    analyser.advance();
    const Clock::time_point now = Clock::now();
    analyser.settle(now);
    generator.settle(now);
}

std::optional<Clock::time_point> SimulatedBus::nextChange() const
{
    const std::optional<Clock::time_point> a = analyser.nextChange(), g = generator.nextChange();
    if (a && g)
        return std::min(*a, *g);
    return a ? a : g;
}

} // namespace kestrame::sim
