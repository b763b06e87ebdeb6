// The averaged run against an instrument session over the fake driver: the driver
// calls of a fresh sweep per reading, for the SCPI and the HP sets, and a driver that
// cannot give the device the sweep's time-out. What goes on the wire otherwise is for
// the scripted suites (tst_run, tst_sweep, tst_bench).
#include <QtTest>

#include "instrument/instrumentsession.h"
#include "measure/measurementrun.h"
#include "support/fakegpib.h"

namespace {

const QString open = QStringLiteral("ibdev 0 21 0 11 1 0");

QString write(const QByteArray &command)
{
    return QStringLiteral("ibwrt 17 %1 %2").arg(QString::fromLatin1(command)).arg(command.size());
}

// A run over the fake bus, its outcomes as they come.
struct FakeBusRun
{
    explicit FakeBusRun(const GpibDriver &driver = FakeGpib::driver())
    {
        session.setDriver(driver);
        QObject::connect(&session, &InstrumentSession::failed, &session,
                         [this](const QString &title, const QString &text) { reports << title + ": " + text; });
    }
    void start()
    {
        run.start([this](const RunOutcome &outcome) { outcomes << outcome; });
    }

    InstrumentSession session;
    SpectrumAnalyser analyser{&session};
    MeasurementRun run{&analyser};
    QList<RunOutcome> outcomes;
    QStringList reports;
};

} // namespace

class tst_RunSweep : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void freshRunTraffic_data();
    void freshRunTraffic();
    void driverWithoutIbtmo();
};

void tst_RunSweep::init()
{
    FakeGpib::reset();
}

void tst_RunSweep::freshRunTraffic_data()
{
    QTest::addColumn<int>("preset");
    QTest::newRow("SCPI") << int(AnalyserCommands::Scpi);
    QTest::newRow("HP 8560") << int(AnalyserCommands::Hp856x);
}

void tst_RunSweep::freshRunTraffic()
{
    QFETCH(int, preset);
    const AnalyserCommands c = AnalyserCommands::preset(AnalyserCommands::Preset(preset));
    FakeBusRun t;
    t.analyser.setCommands(c);
    t.run.setReadingsPerPoint(2);
    t.run.setFreshSweep(true);
    t.run.setSweepWaitMs(25000); // T30s
    FakeGpib::replies << "1\n";
    FakeGpib::queueReading(1e6, -30);
    FakeGpib::replies << "1\n";
    FakeGpib::queueReading(1e6, -32);

    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(t.outcomes.size(), 1, 10000);

    // The device's time-out raised around the whole exchange (HP's TS may hold off a write).
    const QStringList reading = {write(c.sweepWait), "ibrd 17 1024", write(c.markerX), "ibrd 17 1024",
                                 write(c.markerY),   "ibrd 17 1024", "ibtmo 17 11",    "ibonl 17 0"};
    const QStringList expected = QStringList{open, "ibclr 17", "ibtmo 17 14", write(c.sweepStart)} + reading
                                 + QStringList{open, "ibclr 17", "ibtmo 17 14"} + reading
                                 + QStringList{open, "ibclr 17", write(c.sweepEnd), "ibonl 17 0"};
    QCOMPARE(FakeGpib::calls, expected);
    const RunOutcome &o = t.outcomes[0];
    QCOMPARE(o.kind, RunOutcome::Point);
    QCOMPARE(o.point.x, 1e6);
    QCOMPARE(o.point.y, -31.0);
    QCOMPARE(o.point.dY, 1.0);
    QVERIFY(t.run.isIdle());
    QVERIFY(!t.session.isBusy());
}

void tst_RunSweep::driverWithoutIbtmo()
{
    GpibDriver driver = FakeGpib::driver();
    driver.ibtmo = nullptr;
    driver.ibtmoMissing = QStringLiteral("The GPIB driver libgpib.so.0 lacks the function ibtmo");
    FakeBusRun t(driver);
    t.run.setReadingsPerPoint(1);

    // Without a fresh sweep the call is not missed.
    FakeGpib::queueReading(1e6, -30);
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(t.outcomes.size(), 1, 10000);
    QCOMPARE(t.outcomes[0].kind, RunOutcome::Point);
    QVERIFY(t.reports.isEmpty());

    t.run.setFreshSweep(true);
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(t.outcomes.size(), 2, 10000);
    QCOMPARE(t.reports, QStringList{"GPIB Error: The GPIB driver libgpib.so.0 lacks the function ibtmo"});
    QCOMPARE(t.outcomes[1].kind, RunOutcome::Failed);
    QCOMPARE(t.outcomes[1].failure, ReadingFailure::CannotWaitForSweep);
    QVERIFY(FakeGpib::calls.filter("INIT:IMM").isEmpty());
}

QTEST_GUILESS_MAIN(tst_RunSweep)
#include "tst_runsweep.moc"
