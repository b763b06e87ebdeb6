// USB instruments through the usbtmc driver: resource strings, finding the node through
// sysfs, the exchange with the driver's time-out and device clear, its service request
// wait, and the failures shown to the user. The instruments are a fake sysfs tree and pseudo-terminals.
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <thread>

#include <poll.h>
#include <termios.h>

#include "instrument/ieeeblock.h"
#include "instrument/instrumentsession.h"
#include "instrument/resource.h"
#include "instrument/usbtmcdevices.h"
#include "instrument/spectrumanalyser.h"
#include "instrument/usbtmctransport.h"
#include "support/analysercalls.h"
#include "support/exchange.h"
#include "support/fakeusbtmc.h"

namespace {

const QString rigolSerial = QStringLiteral("DSA8A194601374");
const QString analyserText = QStringLiteral("USB0::0x1AB1::0x0960::DSA8A194601374::INSTR");

// 250 REAL,32 levels, little-endian, each of whose first bytes is an LF (0x3f80000a, just
// above 1): a block of 1,000 bytes that no line end may cut short.
QByteArray traceBlock()
{
    QByteArray data;
    for (int i = 0; i < 250; ++i)
        data += QByteArray("\x0a\x00\x80\x3f", 4);
    return "#41000" + data + '\n';
}

FakeAnswer answerLikeAnAnalyser(const QByteArray &line)
{
    if (line == "*IDN?")
        return {"Kestrame,Fake USB Analyser,0,1.0\n"};
    if (line == "CALC:MARK:X?")
        return {"+1.500000E+06\n"};
    if (line == "CALC:MARK:Y?")
        return {"-20.25\n"};
    if (line == "INIT:IMM;*OPC?")
        return {"1\n"};
    if (line == "LATE?")
        return {"late\n", 1500};
    if (line == "NOLF?")
        return {"abc"};
    if (line == "LONG?")
        return {QByteArray(2000, 'x') + '\n'};
    if (line == "TRACE?")
        return {traceBlock()};
    return {}; // silent
}

Resource usb(const QString &text)
{
    Resource r;
    parseResource(text, &r, nullptr);
    return r;
}

// The driver's side, played over a pseudo-terminal: its time-out bounds each read, which
// then fails with ETIMEDOUT; a transfer ends (EOM) when nothing more waits; a device clear
// drops what the instrument holds.
class DriverOverPty : public UsbtmcCalls
{
public:
    explicit DriverOverPty(FakePtyInstrument *instrument) : instrument(instrument) {}

    int setTimeout(int, unsigned int ms) override
    {
        timeouts << ms;
        current = ms;
        return 0;
    }
    int getTimeout(int, unsigned int *ms) override
    {
        *ms = current;
        return 0;
    }
    int messageInAttributes(int, unsigned char *attributes) override
    {
        *attributes = ended ? 1 : 0;
        return 0;
    }
    int clear(int fd) override
    {
        ++clears;
        instrument->cleared = true;
        tcflush(fd, TCIFLUSH);
        return 0;
    }
    ssize_t read(int fd, char *buffer, size_t size) override
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(current)) <= 0)
            return -ETIMEDOUT;
        // Transfers of 64 bytes, as a full-speed bulk endpoint's.
        const ssize_t n = ::read(fd, buffer, std::min<size_t>(size, 64));
        pollfd more{fd, POLLIN, 0};
        ended = ::poll(&more, 1, 0) == 0;
        return n < 0 ? -errno : n;
    }

    QList<unsigned int> timeouts;
    int clears = 0;

private:
    FakePtyInstrument *instrument;
    unsigned int current = 0;
    bool ended = false;
};

// A device that hands its reply out a byte at a time and never ends it, each transfer
// well within the driver's time-out.
class TricklingDriver : public DriverOverPty
{
public:
    using DriverOverPty::DriverOverPty;
    int messageInAttributes(int, unsigned char *attributes) override
    {
        *attributes = 0;
        return 0;
    }
    ssize_t read(int, char *buffer, size_t) override
    {
        QThread::msleep(20);
        buffer[0] = '1';
        return 1;
    }
};

// A USB488 interface that requests service (SR1): the request comes once the sweep was
// started; the serial poll reads ESB and RQS.
class RequestingDriver : public DriverOverPty
{
public:
    RequestingDriver(FakePtyInstrument *instrument) : DriverOverPty(instrument), instrument(instrument) {}
    int capabilities488(int, unsigned char *capabilities) override
    {
        *capabilities = 0x40;
        return 0;
    }
    int readStatusByte(int, unsigned char *statusByte) override
    {
        *statusByte = 0x60;
        return 0;
    }
    int waitForServiceRequest(int, unsigned int ms) override
    {
        ++waits;
        if (instrument->lines().contains("INIT:IMM;*OPC"))
            return 0;
        QThread::msleep(ms);
        return -ETIMEDOUT;
    }

    std::atomic<int> waits{0};

private:
    FakePtyInstrument *instrument;
};

// Opening fails as the driver's node would.
class RefusingNode : public UsbtmcCalls
{
public:
    explicit RefusingNode(int error) : error(error) {}
    int open(const char *) override { return -error; }

private:
    int error;
};

} // namespace

class tst_Usbtmc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resourceStrings_data();
    void resourceStrings();
    void findNode_data();
    void findNode();
    void noInstrumentConnected();
    void roundTrip();
    void stopDuringAWait();
    void driverTimeOutAndClear();
    void trickleEndsByTheLimit();
    void blockReadWhole();
    void openFailures_data();
    void openFailures();
    void serviceRequests();
    void requestsRefusedBySimpleNode();

private:
    FakeUsbtmcTree tree;
    std::unique_ptr<FakePtyInstrument> instrument;
};

void tst_Usbtmc::initTestCase()
{
    instrument = std::make_unique<FakePtyInstrument>(answerLikeAnAnalyser);
    QVERIFY(instrument->isReady());
    tree.add(0, QStringLiteral("1-1"), "1ab1", "0960", rigolSerial.toLatin1(), 0, instrument->slavePath);
    tree.addOther(QStringLiteral("hiddev0"));
    // A generator whose USBTMC function is its second interface.
    tree.add(3, QStringLiteral("1-2"), "0957", "1755", "MY12345", 1);
    tree.setEnvironment();
}

void tst_Usbtmc::resourceStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("vendor");
    QTest::addColumn<int>("product");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("usbInterface");
    QTest::addColumn<QString>("written"); // or the error's part

    QTest::newRow("VISA's form") << analyserText << true << 0x1AB1 << 0x0960 << rigolSerial << 0 << analyserText;
    QTest::newRow("decimal ids, no board, no INSTR")
        << "usb::6833::2400::DSA8A194601374" << true << 0x1AB1 << 0x0960 << rigolSerial << 0 << analyserText;
    QTest::newRow("lower-case hex, interface 1")
        << "USB0::0x0957::0X1755::MY12345::1::INSTR" << true << 0x0957 << 0x1755 << "MY12345" << 1
        << "USB0::0x0957::0x1755::MY12345::1::INSTR";
    QTest::newRow("interface 0 written as left out")
        << "USB1::0x1ab1::0x960::sn-1::0" << true << 0x1AB1 << 0x0960 << "sn-1" << 0 << "USB0::0x1AB1::0x0960::sn-1::INSTR";
    QTest::newRow("id too large") << "USB0::0x10000::0x0960::SN::INSTR" << false << 0 << 0 << "" << 0 << "0xFFFF";
    QTest::newRow("id not a number") << "USB0::0xZZ::0x0960::SN::INSTR" << false << 0 << 0 << "" << 0 << "0xFFFF";
    QTest::newRow("no serial number") << "USB0::0x1AB1::0x0960::INSTR" << false << 0 << 0 << "" << 0
                                      << "USB0::<vendor>::<product>::<serial>::INSTR";
    QTest::newRow("interface too large") << "USB0::0x1AB1::0x0960::SN::256::INSTR" << false << 0 << 0 << "" << 0
                                         << "0 to 255";
}

void tst_Usbtmc::resourceStrings()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, vendor);
    QFETCH(int, product);
    QFETCH(QString, serial);
    QFETCH(int, usbInterface);
    QFETCH(QString, written);

    Resource r;
    QString error;
    QCOMPARE(parseResource(text, &r, &error), ok);
    if (!ok) {
        QVERIFY2(error.contains(written), qPrintable(error));
        return;
    }
    QCOMPARE(r.kind, Resource::Usb);
    QCOMPARE(int(r.vendor), vendor);
    QCOMPARE(int(r.product), product);
    QCOMPARE(r.serial, serial);
    QCOMPARE(r.usbInterface, usbInterface);
    QCOMPARE(usbResourceText(r.vendor, r.product, r.serial, r.usbInterface), written);
}

void tst_Usbtmc::findNode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("node"); // -1: none
    QTest::addColumn<QString>("error");

    const QString connected = QStringLiteral("; connected:\n  %1\n  USB0::0x0957::0x1755::MY12345::1::INSTR").arg(analyserText);
    QTest::newRow("by its VISA string") << analyserText << 0 << "";
    QTest::newRow("decimal ids") << "USB::6833::2400::DSA8A194601374" << 0 << "";
    QTest::newRow("on interface 1") << "USB0::0x0957::0x1755::MY12345::1::INSTR" << 3 << "";
    QTest::newRow("interface left out, but it is 1")
        << "USB0::0x0957::0x1755::MY12345::INSTR" << -1
        << "no USB instrument 0x0957:0x1755 with serial MY12345 is connected" + connected;
    QTest::newRow("serial in the wrong case")
        << "USB0::0x1AB1::0x0960::dsa8a194601374::INSTR" << -1
        << "no USB instrument 0x1AB1:0x0960 with serial dsa8a194601374 is connected" + connected;
    QTest::newRow("another product") << "USB0::0x1AB1::0x0961::DSA8A194601374::INSTR" << -1
                                     << "no USB instrument 0x1AB1:0x0961 with serial DSA8A194601374 is connected"
                                            + connected;
    QTest::newRow("wrong interface") << "USB0::0x1AB1::0x0960::DSA8A194601374::2::INSTR" << -1
                                     << "no USB instrument 0x1AB1:0x0960 with serial DSA8A194601374, interface 2, is "
                                        "connected"
                                            + connected;
}

void tst_Usbtmc::findNode()
{
    QFETCH(QString, text);
    QFETCH(int, node);
    QFETCH(QString, error);

    Resource r;
    QVERIFY(parseResource(text, &r, nullptr));
    QString path, why;
    QCOMPARE(findUsbtmcNode(r, &path, &why), node >= 0);
    if (node >= 0)
        QCOMPARE(path, tree.node(node));
    else
        QCOMPARE(why, error);
}

void tst_Usbtmc::noInstrumentConnected()
{
    QTemporaryDir empty;
    qputenv("KESTRAME_SYSFS_ROOT", empty.path().toLocal8Bit());
    QString path, why;
    const bool found = findUsbtmcNode(usb(analyserText), &path, &why);
    const int count = usbtmcNodes().size();
    tree.setEnvironment();
    QVERIFY(!found);
    QCOMPARE(count, 0);
    QCOMPARE(why, QStringLiteral("no USB instrument 0x1AB1:0x0960 with serial DSA8A194601374 is connected; "
                                 "no USBTMC instrument is connected"));
}

// The node is a pseudo-terminal: no usbtmc ioctls (ENOTTY), so poll() bounds the wait
// and the LF ends a reply.
void tst_Usbtmc::roundTrip()
{
    InstrumentSession session;
    session.setResource(usb(analyserText));

    ExchangeOutcome o = runRequest(session, ExchangeRequest().text("*IDN?"));
    QVERIFY2(o.result.ok, qPrintable(o.result.reason + o.reports.join(QLatin1Char('\n'))));
    QCOMPARE(o.result.text, QStringLiteral("Kestrame,Fake USB Analyser,0,1.0"));

    o = runRequest(session, ExchangeRequest()
                                .number("CALC:MARK:X?", ReadingKind::Frequency)
                                .number("CALC:MARK:Y?", ReadingKind::Level));
    QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    QCOMPARE(o.result.values, (QList<double>{1.5e6, -20.25}));
    QVERIFY(session.isDeviceOpen()); // kept between exchanges

    o = runRequest(session, ExchangeRequest().number("SILENT?"));
    QVERIFY(!o.result.ok);
    QCOMPARE(o.result.reason, QStringLiteral("no answer in time"));
    QVERIFY(o.reports.isEmpty()); // a reply that does not come is no link failure

    o = runRequest(session, ExchangeRequest().text("*IDN?"));
    QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    QCOMPARE(o.result.text, QStringLiteral("Kestrame,Fake USB Analyser,0,1.0"));
    // Each command went out whole, with its LF.
    QCOMPARE(instrument->lines().mid(instrument->lines().size() - 5),
             (QList<QByteArray>{"*IDN?", "CALC:MARK:X?", "CALC:MARK:Y?", "SILENT?", "*IDN?"}));
}

// A stop gives up a long wait (a fresh sweep's) on the stand-in node; the next exchange
// opens it again and is answered.
void tst_Usbtmc::stopDuringAWait()
{
    InstrumentSession session;
    session.setResource(usb(analyserText));
    ExchangeResult result;
    bool done = false;
    const int before = instrument->lines().size();
    QVERIFY(session.request(ExchangeRequest().sweep("SILENT?", 60000), this, [&](const ExchangeResult &r) {
        result = r;
        done = true;
    }));
    QTRY_VERIFY(instrument->lines().size() > before || done); // the reply is awaited
    QVERIFY(!done);
    session.abandon();
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QCOMPARE(result.reason, QStringLiteral("stopped"));
    QVERIFY(!session.isDeviceOpen());

    const ExchangeOutcome o = runRequest(session, ExchangeRequest().text("*IDN?"));
    QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    QCOMPARE(o.result.text, QStringLiteral("Kestrame,Fake USB Analyser,0,1.0"));
}

// On a usbtmc node the driver bounds the wait; a reply that did not come is cleared away
// so that, coming late, it is not taken for the next one's.
void tst_Usbtmc::driverTimeOutAndClear()
{
    auto driver = std::make_shared<DriverOverPty>(instrument.get());
    UsbtmcTransport transport(usb(analyserText), driver);
    TransportFailure failure;
    QVERIFY(transport.open(&failure));
    QVERIFY(transport.isDriverNode());

    QVERIFY(transport.write("LATE?", &failure));
    RawReply reply = transport.read(20, &failure);
    QCOMPARE(reply.status, RawReply::TimedOut);
    QCOMPARE(driver->timeouts.last(), 100u); // the driver's floor
    QCOMPARE(driver->clears, 1);

    QVERIFY(transport.write("*IDN?", &failure));
    reply = transport.read(2000, &failure);
    QCOMPARE(reply.status, RawReply::Received);
    QCOMPARE(reply.bytes, QByteArray("Kestrame,Fake USB Analyser,0,1.0\n"));
    QCOMPARE(driver->timeouts.last(), 2000u);

    // The transfer's end, without an LF, ends the reply.
    QVERIFY(transport.write("NOLF?", &failure));
    reply = transport.read(1000, &failure);
    QCOMPARE(reply.status, RawReply::Received);
    QCOMPARE(reply.bytes, QByteArray("abc"));

    // An over-long reply stops at the limit and its rest is cleared away.
    QVERIFY(transport.write("LONG?", &failure));
    reply = transport.read(1000, &failure);
    QCOMPARE(reply.status, RawReply::Received);
    QCOMPARE(reply.bytes.size(), replyLimit);
    QCOMPARE(driver->clears, 2);
    QVERIFY(transport.write("*IDN?", &failure));
    QCOMPARE(transport.read(1000, &failure).bytes, QByteArray("Kestrame,Fake USB Analyser,0,1.0\n"));
    QVERIFY(failure.title.isEmpty());
}

// The driver's SRQ wait, taken in short slices: a stop ends it and the node stays open.
void tst_Usbtmc::serviceRequests()
{
    auto driver = std::make_shared<RequestingDriver>(instrument.get());
    UsbtmcTransport transport(usb(analyserText), driver);
    std::atomic<bool> stop{false};
    transport.setAbandonFlag(&stop);
    TransportFailure failure;
    QVERIFY(transport.open(&failure));
    QVERIFY(transport.enableServiceRequests());

    std::thread stopper([&] {
        while (driver->waits < 3)
            QThread::msleep(1);
        stop = true;
    });
    QCOMPARE(transport.waitForServiceRequest(60000, &failure), ServiceRequestWait::Abandoned);
    stopper.join();
    QVERIFY(transport.isOpen());
    stop = false;

    QVERIFY(transport.write("INIT:IMM;*OPC", &failure));
    QVERIFY(QTest::qWaitFor([&] { return instrument->lines().contains("INIT:IMM;*OPC"); }, 5000));
    QCOMPARE(transport.waitForServiceRequest(5000, &failure), ServiceRequestWait::Requested);
    quint8 statusByte = 0;
    QVERIFY(transport.readStatusByte(&statusByte, &failure));
    QCOMPARE(statusByte, quint8(0x60));
    QVERIFY(failure.title.isEmpty());
}

// A node that refuses the USB488 ioctls (the stand-in pseudo-terminal) gets its sweep
// asked for by *OPC?, with nothing of the requests sent.
void tst_Usbtmc::requestsRefusedBySimpleNode()
{
    InstrumentSession session;
    session.setResource(usb(analyserText));
    QVERIFY(session.canWaitForServiceRequest());
    SpectrumAnalyser analyser(&session);
    const int before = instrument->lines().size();
    for (const auto &call : std::initializer_list<std::function<bool(QObject *, AnswerCallback<NoValue>)>>{
             [&](QObject *c, AnswerCallback<NoValue> d) { return analyser.beginFreshSweeps(c, d); },
             [&](QObject *c, AnswerCallback<NoValue> d) { return analyser.waitForSweep(5000, c, d); },
             [&](QObject *c, AnswerCallback<NoValue> d) { return analyser.endFreshSweeps(c, d); }}) {
        const InstrumentAnswer<NoValue> answer = awaitAnswer(call);
        QVERIFY2(answer.ok, qPrintable(answer.reason));
    }
    QCOMPARE(instrument->lines().mid(before), (QList<QByteArray>{"INIT:CONT OFF", "INIT:IMM;*OPC?", "INIT:CONT ON"}));
}

void tst_Usbtmc::openFailures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("error"); // of opening the node; 0: not opened
    QTest::addColumn<bool>("generator");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("hint");

    QTest::newRow("permission") << analyserText << EACCES << false << "permission denied on %1/usbtmc0" << true;
    QTest::newRow("busy") << analyserText << EBUSY << true << "the instrument is busy" << false;
    QTest::newRow("not connected") << "USB0::0x1AB1::0x0960::OTHER::INSTR" << 0 << true
                                   << "no USB instrument 0x1AB1:0x0960 with serial OTHER is connected; connected:\n  "
                                          + analyserText + "\n  USB0::0x0957::0x1755::MY12345::1::INSTR"
                                   << false;
}

void tst_Usbtmc::openFailures()
{
    QFETCH(QString, text);
    QFETCH(int, error);
    QFETCH(bool, generator);
    QFETCH(QString, reason);
    QFETCH(bool, hint);
    if (reason.contains(QLatin1String("%1")))
        reason = reason.arg(tree.dev());

    UsbtmcTransport transport(usb(text), std::make_shared<RefusingNode>(error));
    transport.setRole(generator ? InstrumentRole::Generator : InstrumentRole::Analyser);
    TransportFailure failure;
    QVERIFY(!transport.open(&failure));
    QVERIFY(!transport.isOpen());
    QCOMPARE(failure.title, QStringLiteral("Instrument Error"));
    const Resource r = usb(text);
    const QString head = QStringLiteral("The %1 at USB 0x1AB1:0x0960 serial %2 cannot be reached:\n")
                             .arg(generator ? "generator" : "analyser", r.serial);
    QCOMPARE(failure.text, head + reason + (hint ? "\n\n" + usbtmcPermissionHint() : QString()));
    QCOMPARE(failure.reason, reason);
    if (hint) {
        for (const char *part : {"udev", "unplug", "udevadm trigger", "plugdev"})
            QVERIFY2(failure.text.contains(QLatin1String(part)), part);
    }
}

// However the reply comes in pieces, the read ends by its time limit (and is cleared).
void tst_Usbtmc::trickleEndsByTheLimit()
{
    auto driver = std::make_shared<TricklingDriver>(instrument.get());
    UsbtmcTransport transport(usb(analyserText), driver);
    TransportFailure failure;
    QVERIFY(transport.open(&failure));
    QVERIFY(transport.write("*IDN?", &failure));
    QElapsedTimer clock;
    clock.start();
    const RawReply reply = transport.read(200, &failure);
    QVERIFY2(clock.elapsed() < 200 + 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(reply.status, RawReply::TimedOut);
    QVERIFY(!reply.bytes.isEmpty() && reply.bytes.size() < replyLimit);
    QCOMPARE(driver->clears, 1);
    QCOMPARE(readingFromReply(reply).reason, QStringLiteral("no line feed"));
}

void tst_Usbtmc::blockReadWhole()
{
    // Through the session on the stand-in node: the block's own length ends it, and the
    // next reply is the next query's.
    InstrumentSession session;
    session.setResource(usb(analyserText));
    TraceFormat little32;
    little32.encoding = TraceFormat::Real32;
    little32.littleEndian = true;
    ExchangeOutcome o = runRequest(session, ExchangeRequest().trace("TRACE?", little32, 250).text("*IDN?"));
    QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    QCOMPARE(o.result.trace.size(), 250);
    QCOMPARE(o.result.trace.first(), double(parseTrace(traceBlock(), little32, 0).values.first()));
    QVERIFY(o.result.trace.first() > 1.0 && o.result.trace.first() < 1.00001);
    QCOMPARE(o.result.text, QStringLiteral("Kestrame,Fake USB Analyser,0,1.0"));

    // Through the driver: transfers until the one marked end of message, over many.
    auto driver = std::make_shared<DriverOverPty>(instrument.get());
    UsbtmcTransport transport(usb(analyserText), driver);
    TransportFailure failure;
    QVERIFY(transport.open(&failure));
    QVERIFY(transport.write("TRACE?", &failure));
    const RawReply reply = transport.readBlock(replyTimeLimitMs, 0, &failure);
    QCOMPARE(reply.status, RawReply::Received);
    QCOMPARE(reply.bytes, traceBlock());
    QCOMPARE(driver->clears, 0);
}

QTEST_MAIN(tst_Usbtmc)
#include "tst_usbtmc.moc"
