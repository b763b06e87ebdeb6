// kestrame-simulator: the simulated analyser (and, on request, the simulated signal
// generator) as raw SCPI socket instruments and, on request, over VXI-11 and HiSLIP,
// for trying the tool's LAN link without hardware. Runs until SIGINT or SIGTERM.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "simulator/hislipserver.h"
#include "simulator/scpiserver.h"
#include "simulator/simulatedbus.h"
#include "simulator/vxi11server.h"

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop through a self-pipe, so the program leaves
// through main's normal path; SIGPIPE from a client gone mid-reply is ignored.
bool handleSignals()
{
    if (::pipe(signalPipe) != 0)
        return false;
    for (int fd : signalPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::signal(SIGPIPE, SIG_IGN);
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void fail(const QString &message)
{
    std::fprintf(stderr, "kestrame-simulator: %s\n", qPrintable(message));
}

// QCommandLineParser lists options only; the settings and faults come after them.
const char *const environmentHelp =
    "\nEnvironment (read at each new analyser connection or link):\n"
    "  KESTRAME_SIM_A, KESTRAME_SIM_FC     pass-band level (dB) and corner frequency (Hz)\n"
    "  KESTRAME_SIM_NOISE                  standard deviation of the level noise, dB\n"
    "  KESTRAME_SIM_STEPS, KESTRAME_SIM_SEED  tone steps per band; seed of the noise\n"
    "  KESTRAME_SIM_SWEEP_MS               sweep time, ms (0: every read is a new level)\n"
    "  KESTRAME_SIM_DIALECT                scpi (default) or hp8560\n"
    "  KESTRAME_SIM_CABLE_DB               a cable's loss at Fc, dB, growing as sqrt(f/Fc) (default 0)\n"
    "  KESTRAME_SIM_THROUGH=1              a through (0 dB) in place of the band filter\n"
    "  KESTRAME_SIM_FAIL                   a fault of the analyser:\n"
    "      timeout  no reply on the socket or over HiSLIP; VXI-11 device_read answers\n"
    "               error 15 (I/O timeout) after its io_timeout\n"
    "      nolf     replies without LF\n"
    "      long     1101-byte replies, LF last\n"
    "      nul      a NUL before the LF\n"
    "      ibdev    raw socket and HiSLIP: each analyser connection closed as it opens\n"
    "      locked   VXI-11 create_link answers error 11 (device locked by another link),\n"
    "               HiSLIP Initialize a FatalError\n"
    "  KESTRAME_SIM_FAIL_COUNT=n           the fault spoils only the next n replies\n"
    "                                      (or links, for ibdev and locked)\n";

bool parsePort(const QString &text, quint16 &port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    port = static_cast<quint16>(value);
    return ok && value <= 65535;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrame-simulator"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRAME_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves Kestrame's simulated spectrum analyser as a raw SCPI socket instrument,\n"
                       "and the simulated signal generator that feeds it when --generator-port is given.\n"
                       "With --vxi11-port and --hislip-port both are reached over VXI-11 and HiSLIP too.\n"
                       "Settings and injected faults come from the KESTRAME_SIM_* variables."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("IP address to listen on (default 127.0.0.1)."),
                                          QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Analyser's TCP port, 0 for a free one (default 5025)."),
                                        QStringLiteral("N"), QStringLiteral("5025"));
    const QCommandLineOption generatorOption(QStringLiteral("generator-port"),
                                             QStringLiteral("Serve the signal generator on this TCP port, 0 for a free one."),
                                             QStringLiteral("N"));
    const QCommandLineOption vxi11Option(QStringLiteral("vxi11-port"),
                                         QStringLiteral("Serve VXI-11 too: its portmapper on this port (TCP and UDP), 0 for a\n"
                                                        "free one (the analyser is inst0, the generator inst1)."),
                                         QStringLiteral("N"));
    const QCommandLineOption hislipOption(QStringLiteral("hislip-port"),
                                          QStringLiteral("Serve HiSLIP too, on this TCP port, 0 for a free one\n"
                                                         "(the analyser is hislip0, the generator hislip1)."),
                                          QStringLiteral("N"));
    parser.addOptions({listenOption, portOption, generatorOption, vxi11Option, hislipOption});

    if (!parser.parse(QCoreApplication::arguments())) {
        fail(parser.errorText() + QStringLiteral(" (see --help)"));
        return 2;
    }
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::fputs(environmentHelp, stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        fail(QStringLiteral("unexpected argument %1 (see --help)").arg(parser.positionalArguments().first()));
        return 2;
    }
    // A literal address only: the simulator resolves no host names.
    QHostAddress address;
    if (!address.setAddress(parser.value(listenOption))) {
        fail(QStringLiteral("--listen wants an IP address, not %1").arg(parser.value(listenOption)));
        return 2;
    }
    quint16 port = 0, generatorPort = 0;
    if (!parsePort(parser.value(portOption), port)) {
        fail(QStringLiteral("--port wants a number from 0 to 65535, not %1").arg(parser.value(portOption)));
        return 2;
    }
    const bool withGenerator = parser.isSet(generatorOption);
    if (withGenerator && !parsePort(parser.value(generatorOption), generatorPort)) {
        fail(QStringLiteral("--generator-port wants a number from 0 to 65535, not %1").arg(parser.value(generatorOption)));
        return 2;
    }
    const bool withHislip = parser.isSet(hislipOption);
    quint16 hislipPort = 0;
    if (withHislip && !parsePort(parser.value(hislipOption), hislipPort)) {
        fail(QStringLiteral("--hislip-port wants a number from 0 to 65535, not %1").arg(parser.value(hislipOption)));
        return 2;
    }

    const bool withVxi11 = parser.isSet(vxi11Option);
    quint16 vxi11Port = 0;
    if (withVxi11 && !parsePort(parser.value(vxi11Option), vxi11Port)) {
        fail(QStringLiteral("--vxi11-port wants a number from 0 to 65535, not %1").arg(parser.value(vxi11Option)));
        return 2;
    }

    if (!handleSignals()) {
        fail(QStringLiteral("cannot set up signal handling"));
        return 1;
    }
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });

    kestrame::sim::SimulatedBus bus;
    // A pending *OPC is met at a sweep's end even when no command comes then: the bus is
    // brought up to that time, so that a service request it raises goes out at once.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    bus.wakeAt = [&wake](kestrame::sim::Clock::time_point when) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - kestrame::sim::Clock::now()).count();
        const int wait = ms > 0 ? int(ms) : 0;
        if (!wake.isActive() || wake.remainingTime() > wait)
            wake.start(wait);
    };
    QObject::connect(&wake, &QTimer::timeout, &app, [&bus] {
        bus.advance();
        if (const auto next = bus.nextChange())
            bus.wakeAt(*next);
    });
    ScpiServer analyser(bus, ScpiServer::Role::Analyser);
    ScpiServer generator(bus, ScpiServer::Role::Generator);
    const auto start = [&address](auto &server, quint16 port, const char *what) {
        if (server.listen(address, port)) {
            std::printf("%slistening on %s\n", what, qPrintable(server.endpoint()));
            std::fflush(stdout);
            return true;
        }
        fail(QStringLiteral("cannot listen on %1 port %2: %3").arg(address.toString()).arg(port).arg(server.errorString()));
        return false;
    };
    if (!start(analyser, port, "") || (withGenerator && !start(generator, generatorPort, "generator ")))
        return 1;
    Vxi11Server vxi11(bus, withGenerator);
    if (withVxi11) {
        if (!vxi11.listen(address, vxi11Port)) {
            fail(QStringLiteral("cannot listen on %1 port %2: %3").arg(address.toString()).arg(vxi11Port).arg(vxi11.errorString()));
            return 1;
        }
        std::printf("vxi11 portmapper listening on %s\n", qPrintable(vxi11.endpoint()));
        std::fflush(stdout);
    }
    HislipServer hislip(bus, withGenerator);
    if (withHislip && !start(hislip, hislipPort, "hislip "))
        return 1;
    return app.exec();
}
