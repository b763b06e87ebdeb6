// fitBand, the methods run as functions of the points, against the fit classes the
// window runs: the same numbers to the last bit, failures included.

#include "fit/fitband.h"
#include "fit/regressfactory.h"
#include "fit/regresscalculation.h"

#include "banddata.h"
#include "support/samebits.h"

#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(FitMethod)

class TestFitBand : public QObject
{
    Q_OBJECT

private slots:
    void sameAsTheClass_data();
    void sameAsTheClass();
};

void TestFitBand::sameAsTheClass_data()
{
    QTest::addColumn<FitMethod>("method");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("fc");
    for (FitMethod method : kFitMethods) {
        const QByteArray name = fitMethodName(method).toUtf8();
        // In MHz the descent moves; in Hz it takes no step (see tst_fit_engine).
        QTest::addRow("%s, 200 points in MHz", name.constData()) << method << 200 << 5.0;
        QTest::addRow("%s, 300 points in Hz", name.constData()) << method << 300 << 5e6;
        // Too few for Levenberg-Marquardt, which fails; the descent gives numbers.
        QTest::addRow("%s, 2 points", name.constData()) << method << 2 << 5e6;
    }
}

void TestFitBand::sameAsTheClass()
{
    QFETCH(FitMethod, method);
    QFETCH(int, n);
    QFETCH(double, fc);
    const BandData d = makeBand(n, -30.0, fc, fc / 50, fc * 10, 0.3);
    const cFitPoints points = cFitPoints::fromColumns(d.x, d.y, d.dy);

    std::unique_ptr<cAbstractRegressCalculation> calc = createRegressCalculation(method);
    calc->setPoints(points);
    calc->calculate();
    const FitResult expected = calc->result();
    const FitResult got = fitBand(method, points);

    QCOMPARE(got.method, method);
    QCOMPARE(got.points, n);
    QCOMPARE(got.ok, expected.ok);
    QCOMPARE(got.failure, expected.failure);
    QCOMPARE(got.ok, n >= 3 || !givesUncertainties(method));
    const QVector<double> g = got.parameters(), e = expected.parameters();
    for (int i = 0; i < 4; ++i)
        QVERIFY2(sameBits(g[i], e[i]), qPrintable(QString("%1: %2 vs %3").arg(i).arg(g[i], 0, 'g', 17).arg(e[i], 0, 'g', 17)));
    QCOMPARE(bool(got.aError), bool(expected.aError));
    if (got.aError) {
        QVERIFY(sameBits(*got.aError, *expected.aError));
        QVERIFY(sameBits(*got.fcError, *expected.fcError));
        QVERIFY(sameBits(*got.rms, *expected.rms));
    }
}

QTEST_GUILESS_MAIN(TestFitBand)
#include "tst_fitband.moc"
