// The analyser's fresh sweeps waited for by service request, over scripted links: the
// lines that go out, the serial poll, what a request that does not come leads to, a
// stop in mid-wait, and the links or sets that wait by query instead.

#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "instrument/instrumentsession.h"
#include "instrument/spectrumanalyser.h"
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

QTEST_GUILESS_MAIN(tst_ServiceRequest)
#include "tst_servicerequest.moc"
