// The analyser's fresh sweeps waited for by service request, over scripted links: the
// lines that go out, the serial poll, what a request that does not come leads to, a
// stop in mid-wait, and the links or sets that wait by query instead; a VXI-11
// instrument that refuses the interrupt channel.

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "instrument/instrumentsession.h"
#include "instrument/spectrumanalyser.h"
#include "instrument/vxi11transport.h"
#include "support/analysercalls.h"
#include "support/exchange.h"
#include "support/scriptedtransport.h"

Q_DECLARE_METATYPE(Resource::Kind)

namespace {

Resource resourceOfKind(Resource::Kind kind)
{
    Resource r;
    r.kind = kind;
    if (kind == Resource::Gpib) {
        r.address = 18;
        return r;
    }
    r.host = QStringLiteral("127.0.0.1");
    r.port = kind == Resource::Hislip ? 4880 : kind == Resource::Socket ? 5025 : 0;
    r.device = kind == Resource::Hislip ? QStringLiteral("hislip0") : QStringLiteral("inst0");
    return r;
}

// Status byte ESB (bit 5) with RQS (bit 6) as a serial poll after a request reads it.
constexpr quint8 requested = 0x60;
constexpr quint8 eventSummary = 0x20;

const AnalyserCommands scpi = AnalyserCommands::preset(AnalyserCommands::Scpi);

// A session to one scripted resource and the analyser over it.
struct Analyser
{
    explicit Analyser(Resource::Kind kind, bool takesRequests = true)
        : resource(resourceOfKind(kind)),
          script(std::make_shared<TransportScript>())
    {
        script->takeServiceRequests(takesRequests);
        session.setTransportMaker(scriptedLinks({{resource, script}}));
        session.setResource(resource);
    }

    InstrumentAnswer<NoValue> call(const std::function<bool(QObject *, AnswerCallback<NoValue>)> &what)
    {
        return awaitAnswer(what);
    }
    InstrumentAnswer<NoValue> begin()
    {
        return call([this](QObject *c, AnswerCallback<NoValue> d) { return analyser.beginFreshSweeps(c, d); });
    }
    InstrumentAnswer<NoValue> wait(int limitMs = 5000)
    {
        return call([this, limitMs](QObject *c, AnswerCallback<NoValue> d) { return analyser.waitForSweep(limitMs, c, d); });
    }
    InstrumentAnswer<NoValue> end()
    {
        return call([this](QObject *c, AnswerCallback<NoValue> d) { return analyser.endFreshSweeps(c, d); });
    }

    Resource resource;
    std::shared_ptr<TransportScript> script;
    InstrumentSession session;
    SpectrumAnalyser analyser{&session};
    QObject context;
};

// A VXI-11 instrument without interrupt channels, on one port for the portmapper and the
// core channel alike: create_intr_chan answers "operation not supported"; *OPC? answers.
class NoInterruptsInstrument
{
public:
    NoInterruptsInstrument()
    {
        std::promise<quint16> listening;
        std::future<quint16> port = listening.get_future();
        thread = std::thread([this, listening = std::move(listening)]() mutable {
            QTcpServer server;
            listening.set_value(server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0);
            std::vector<std::unique_ptr<QTcpSocket>> clients;
            while (!stop) {
                if (server.waitForNewConnection(5))
                    clients.emplace_back(server.nextPendingConnection());
                for (auto &client : clients)
                    serve(*client, server.serverPort());
            }
        });
        serverPort = port.get();
    }
    ~NoInterruptsInstrument()
    {
        stop = true;
        thread.join();
    }
    quint16 port() const { return serverPort; }
    std::atomic<int> intrChannelsAsked{0};

private:
    static QByteArray words(std::initializer_list<quint32> values)
    {
        QByteArray bytes;
        for (quint32 v : values) {
            char w[4];
            qToBigEndian(v, w);
            bytes.append(w, 4);
        }
        return bytes;
    }

    // Answers the whole calls that came in; each in one fragment, as our client sends.
    void serve(QTcpSocket &client, quint16 port)
    {
        client.waitForReadyRead(0);
        while (client.bytesAvailable() >= 4) {
            const QByteArray head = client.peek(4);
            const quint32 size = qFromBigEndian<quint32>(head.constData()) & 0x7fffffffu;
            if (client.bytesAvailable() < 4 + qint64(size))
                return;
            client.read(4);
            const QByteArray call = client.read(size);
            const auto at = [&call](int word) { return qFromBigEndian<quint32>(call.constData() + 4 * word); };
            const quint32 procedure = at(5);
            QByteArray results;
            if (at(3) == 100000) // the portmapper: the core channel is here too
                results = words({port});
            else if (procedure == 10) // create_link: no error, link 1, no abort port, 1 KiB
                results = words({0, 1, 0, 1024});
            else if (procedure == 11) // device_write: all of it taken
                results = words({0, at(14)});
            else if (procedure == 12) // device_read: "1", END
                results = words({0, 4, 2}) + QByteArray("1\n\0\0", 4);
            else if (procedure == 25) { // create_intr_chan: operation not supported
                ++intrChannelsAsked;
                results = words({8});
            } else
                results = words({0});
            const QByteArray body = words({at(0), 1, 0, 0, 0, 0}) + results;
            client.write(words({0x80000000u | quint32(body.size())}) + body);
            client.waitForBytesWritten(1000);
        }
    }

    std::atomic<bool> stop{false};
    std::thread thread;
    quint16 serverPort = 0;
};

} // namespace

class tst_ServiceRequest : public QObject
{
    Q_OBJECT

private slots:
    void waitsByRequest_data();
    void waitsByRequest();
    void noRequest_data();
    void noRequest();
    void stopInMidWait_data();
    void stopInMidWait();
    void byQuery_data();
    void byQuery();
    void interruptChannelRefused();
};

void tst_ServiceRequest::waitsByRequest_data()
{
    QTest::addColumn<Resource::Kind>("kind");
    QTest::newRow("GPIB") << Resource::Gpib;
    QTest::newRow("VXI-11") << Resource::Vxi11;
    QTest::newRow("HiSLIP") << Resource::Hislip;
    QTest::newRow("USB") << Resource::Usb;
}

// The event status enabled for the operation complete event, each sweep announced by
// its request and read back (which clears it), a request not of this sweep passed over,
// the requests switched off before the analyser sweeps on its own.
void tst_ServiceRequest::waitsByRequest()
{
    QFETCH(Resource::Kind, kind);
    Analyser t(kind);
    QSignalSpy notices(&t.analyser, &SpectrumAnalyser::notice);
    t.script->expect("INIT:CONT OFF").expect("*CLS;*ESE 1;*SRE 32");
    t.script->expect("INIT:IMM;*OPC", ScriptedReply::of(ScriptedReply::Request))
        .expectStatusByte(requested)
        .expect("*ESR?", "1");
    // A request left over from before (its status byte without ESB) is waited past: the
    // next request comes at once here, and its poll shows the sweep done.
    t.script->expect("INIT:IMM;*OPC", ScriptedReply::of(ScriptedReply::Request))
        .expectStatusByte(0x40)
        .expectStatusByte(requested)
        .expect("*ESR?", "+1");
    t.script->expect("*SRE 0").expect("INIT:CONT ON");

    QVERIFY(t.begin().ok);
    QVERIFY(t.wait().ok);
    QVERIFY(t.wait().ok);
    QVERIFY(t.end().ok);
    VERIFY_PLAYED(*t.script);
    QCOMPARE(notices.count(), 0);
}

void tst_ServiceRequest::noRequest_data()
{
    QTest::addColumn<quint8>("statusByte");
    QTest::addColumn<QByteArray>("eventStatus");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("fellBack");
    QTest::newRow("ESB set: the sweep is done") << eventSummary << QByteArray("1") << true << true;
    QTest::newRow("ESB clear: no sweep") << quint8(0x10) << QByteArray() << false << false;
    // ESB decided it; the event status then shows no sweep done.
    QTest::newRow("ESB set, OPC clear") << eventSummary << QByteArray("32") << false << true;
}

// No request within the sweep wait: one serial poll decides. ESB set, the sweep is done
// and the resource is waited for by *OPC? from then on, which is said once; ESB clear,
// the reading fails and the next one waits by request again.
void tst_ServiceRequest::noRequest()
{
    QFETCH(quint8, statusByte);
    QFETCH(QByteArray, eventStatus);
    QFETCH(bool, ok);
    QFETCH(bool, fellBack);
    Analyser t(Resource::Vxi11);
    QSignalSpy notices(&t.analyser, &SpectrumAnalyser::notice);
    t.script->expect("INIT:CONT OFF").expect("*CLS;*ESE 1;*SRE 32");
    t.script->expect("INIT:IMM;*OPC", ScriptedReply::of(ScriptedReply::Silence)).expectStatusByte(statusByte);
    if (!eventStatus.isEmpty())
        t.script->expect("*ESR?", eventStatus);
    if (fellBack)
        t.script->expect("INIT:IMM;*OPC?", "1").expect("INIT:IMM;*OPC?", "1");
    else
        t.script->expect("INIT:IMM;*OPC", ScriptedReply::of(ScriptedReply::Request))
            .expectStatusByte(requested)
            .expect("*ESR?", "1");
    t.script->expect("*SRE 0").expect("INIT:CONT ON");

    QVERIFY(t.begin().ok);
    const InstrumentAnswer<NoValue> first = t.wait(200);
    QCOMPARE(first.ok, ok);
    if (!ok)
        QCOMPARE(first.why, ReadingFailure::NoSweep);
    QVERIFY(t.wait().ok);
    if (fellBack)
        QVERIFY(t.wait().ok);
    QVERIFY(t.end().ok);
    VERIFY_PLAYED(*t.script);
    QCOMPARE(notices.count(), fellBack ? 1 : 0);
    if (fellBack)
        QCOMPARE(notices.first().first().toString(), QStringLiteral("no service request; waiting by *OPC? from now on"));
}

void tst_ServiceRequest::stopInMidWait_data()
{
    QTest::addColumn<Resource::Kind>("kind");
    QTest::newRow("VXI-11") << Resource::Vxi11;
    QTest::newRow("GPIB") << Resource::Gpib;
}

// A stop ends the wait at once, on GPIB too (whose reads are waited out), and the link
// stays: the end commands go out on it, and a LAN link is not made again.
void tst_ServiceRequest::stopInMidWait()
{
    QFETCH(Resource::Kind, kind);
    Analyser t(kind);
    t.script->expect("INIT:CONT OFF").expect("*CLS;*ESE 1;*SRE 32");
    t.script->expect("INIT:IMM;*OPC", ScriptedReply::of(ScriptedReply::UntilStopped));
    t.script->expect("*SRE 0").expect("INIT:CONT ON");
    QVERIFY(t.begin().ok);

    InstrumentAnswer<NoValue> answer;
    bool done = false;
    QVERIFY(t.analyser.waitForSweep(60000, &t.context, [&](const InstrumentAnswer<NoValue> &a) {
        answer = a;
        done = true;
    }));
    QVERIFY(QTest::qWaitFor([&] { return t.script->waiting(); }, 5000));
    QVERIFY(t.analyser.abandon());
    QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
    QCOMPARE(answer.why, ReadingFailure::Stopped);
    if (kind != Resource::Gpib)
        QVERIFY(t.session.isDeviceOpen());

    QVERIFY(t.end().ok);
    VERIFY_PLAYED(*t.script);
    if (kind != Resource::Gpib)
        QCOMPARE(t.script->opens(), 1);
}

void tst_ServiceRequest::byQuery_data()
{
    QTest::addColumn<Resource::Kind>("kind");
    QTest::addColumn<bool>("takesRequests");
    QTest::addColumn<bool>("custom");
    QTest::newRow("raw socket: no requests") << Resource::Socket << true << false;
    QTest::newRow("set-up refused") << Resource::Vxi11 << false << false;
    QTest::newRow("USB node refusing the ioctl") << Resource::Usb << false << false;
    QTest::newRow("the SCPI commands as a Custom set") << Resource::Vxi11 << true << true;
}

// Where the link has no requests, cannot set them up, or the set is a Custom one, the
// sweep is asked for by its query, as the analyser had it before, and nothing of the
// requests goes out.
void tst_ServiceRequest::byQuery()
{
    QFETCH(Resource::Kind, kind);
    QFETCH(bool, takesRequests);
    QFETCH(bool, custom);
    Analyser t(kind, takesRequests);
    if (custom)
        t.analyser.setCommands(AnalyserCommands::preset(AnalyserCommands::Custom));
    QCOMPARE(t.analyser.commands().matchingPreset(), custom ? AnalyserCommands::Custom : AnalyserCommands::Scpi);
    t.script->expect("INIT:CONT OFF").expect("INIT:IMM;*OPC?", "1").expect("INIT:CONT ON");
    QVERIFY(t.begin().ok);
    QVERIFY(t.wait().ok);
    QVERIFY(t.end().ok);
    VERIFY_PLAYED(*t.script);
}

// An instrument that refuses the interrupt channel leaves its link as it was: the sweep
// is then asked for by query on it.
void tst_ServiceRequest::interruptChannelRefused()
{
    NoInterruptsInstrument instrument;
    Vxi11Transport link(QStringLiteral("127.0.0.1"), QStringLiteral("inst0"), lookupHost, 1000, instrument.port());
    TransportFailure failure;
    QVERIFY2(link.open(&failure), qPrintable(failure.text));
    QVERIFY(!link.enableServiceRequests());
    QCOMPARE(instrument.intrChannelsAsked.load(), 1);
    QVERIFY(!link.serviceRequestsEnabled());
    QVERIFY(link.isOpen());
    QVERIFY(link.write("INIT:IMM;*OPC?", &failure));
    const RawReply reply = link.read(1000, &failure);
    QCOMPARE(reply.status, RawReply::Received);
    QCOMPARE(reply.bytes, QByteArray("1\n"));
    QVERIFY(failure.title.isEmpty());
}

QTEST_GUILESS_MAIN(tst_ServiceRequest)
#include "tst_servicerequest.moc"
