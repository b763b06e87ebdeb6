// A sweep against kestrame-simulator's analyser and generator on their sockets, while
// another client changes the generator in the middle of a point's readings: the point
// is dropped, and the sweep ends with what happened.
#include <QSignalSpy>
#include <QtTest>

#include "instrument/instrumentsession.h"
#include "measure/measurementrun.h"
#include "measure/sweep.h"
#include "support/exchange.h"
#include "support/simulatorprocess.h"

class tst_SimulatorSweep : public QObject
{
    Q_OBJECT

private slots:
    void generatorChangedMidPoint_data();
    void generatorChangedMidPoint();
};

void tst_SimulatorSweep::generatorChangedMidPoint_data()
{
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<QString>("reason");
    QTest::newRow("output off") << QByteArray(":OUTP OFF") << "generator output went off during the point";
    QTest::newRow("another frequency") << QByteArray(":FREQ 3e6") << "generator moved to 3000000 Hz during the point";
}

void tst_SimulatorSweep::generatorChangedMidPoint()
{
    QFETCH(QByteArray, change);
    QFETCH(QString, reason);
    SimulatorProcess simulator;
    QString error;
    QVERIFY2(simulator.start({"--port", "0", "--generator-port", "0"}, &error), qPrintable(error));

    QObject owner;
    auto *analyser = new InstrumentSession(&owner);
    auto *generator = new InstrumentSession(&owner);
    generator->setRole(InstrumentRole::Generator);
    analyser->setResource(socketResource(QStringLiteral("127.0.0.1"), simulator.port));
    generator->setResource(socketResource(QStringLiteral("127.0.0.1"), simulator.generatorPort));
    MeasurementRun run(analyser);
    run.setReadingsPerPoint(2);
    Sweep sweep(generator, analyser, &run);
    QSignalSpy points(&sweep, &Sweep::pointReady);
    QSignalSpy stopped(&sweep, &Sweep::stopped);
    QSignalSpy finished(&sweep, &Sweep::finished);

    // The other client strikes once the point's first reading is in, before its second.
    ScpiClient other;
    QVERIFY(other.connectTo(simulator.generatorPort));
    bool struck = false;
    connect(&run, &MeasurementRun::progress, this, [&](int percent) {
        if (percent < 100 && !struck) {
            struck = true;
            other.send(change + '\n');
            QCOMPARE(other.query(":SYST:ERR?").left(1), QByteArray("0")); // taken
        }
    });

    SweepSettings settings;
    settings.start = 1e6;
    settings.stop = 2e6;
    settings.points = 2;
    settings.settleMs = 0;
    sweep.start(settings);
    QTRY_VERIFY_WITH_TIMEOUT(!sweep.isRunning(), 30000);

    QVERIFY(struck);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(stopped.size(), 1);
    QCOMPARE(stopped[0][0].toInt(), 1);
    QCOMPARE(stopped[0][2].toString(), reason);
    QCOMPARE(stopped[0][3].toInt(), 0);
    QCOMPARE(points.size(), 0); // the point measured under the change is not given out
    QCOMPARE(other.query(":OUTP?").trimmed(), QByteArray("0")); // and the output went off at the end
}

QTEST_GUILESS_MAIN(tst_SimulatorSweep)
#include "tst_simulatorsweep.moc"
