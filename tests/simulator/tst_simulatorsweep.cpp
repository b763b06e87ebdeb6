// A sweep against kestrame-simulator's analyser and generator on their sockets, while
// another client changes the generator in the middle of a point's readings: the point
// is dropped, and the sweep ends with what happened.
#include <QtTest>

#include "measure/bench.h"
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
    QTest::addColumn<int>("stop"); // SweepStop
    QTest::addColumn<QString>("reason");
    QTest::newRow("output off") << QByteArray(":OUTP OFF") << int(SweepStop::GeneratorOffDuring)
                                << "generator output went off during the point";
    QTest::newRow("another frequency") << QByteArray(":FREQ 3e6") << int(SweepStop::GeneratorMoved)
                                       << "generator moved to 3000000 Hz during the point";
}

void tst_SimulatorSweep::generatorChangedMidPoint()
{
    QFETCH(QByteArray, change);
    QFETCH(int, stop);
    QFETCH(QString, reason);
    SimulatorProcess simulator;
    QString error;
    QVERIFY2(simulator.start({"--port", "0", "--generator-port", "0"}, &error), qPrintable(error));

    Bench bench;
    bench.setAnalyserResource(socketResource(QStringLiteral("127.0.0.1"), simulator.port));
    bench.setGeneratorResource(socketResource(QStringLiteral("127.0.0.1"), simulator.generatorPort));
    BenchSettings settings;
    settings.readingsPerPoint = 2;
    settings.sweep.start = 1e6;
    settings.sweep.stop = 2e6;
    settings.sweep.points = 2;
    settings.sweep.settleMs = 0;
    bench.setSettings(settings);
    QList<cPoint> points;
    QList<SweepOutcome> ended;
    connect(&bench, &Bench::pointMeasured, this, [&points](const cPoint &p) { points << p; });
    connect(&bench, &Bench::sweepEnded, this, [&ended](const SweepOutcome &o) { ended << o; });

    // The other client strikes once the point's first reading is in, before its second.
    ScpiClient other;
    QVERIFY(other.connectTo(simulator.generatorPort));
    bool struck = false;
    connect(&bench, &Bench::readingProgress, this, [&](int percent) {
        if (percent < 100 && !struck) {
            struck = true;
            other.send(change + '\n');
            QCOMPARE(other.query(":SYST:ERR?").left(1), QByteArray("0")); // taken
        }
    });

    bench.startSweep();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);

    QVERIFY(struck);
    QVERIFY(!bench.isSweeping());
    const SweepOutcome &o = ended[0];
    QCOMPARE(o.stop.kind, SweepStop(stop));
    QCOMPARE(o.stop.text(), reason);
    QCOMPARE(o.step, 1);
    QCOMPARE(o.kept, 0);
    QCOMPARE(points.size(), 0); // the point measured under the change is not given out
    QCOMPARE(other.query(":OUTP?").trimmed(), QByteArray("0")); // and the output went off at the end
}

QTEST_GUILESS_MAIN(tst_SimulatorSweep)
#include "tst_simulatorsweep.moc"
