#include <QtTest>

#include <cmath>
#include <memory>
#include <random>

#include "fit/bandlmcalculation.h"
#include "fit/bandmodel.h"
#include "vectors.h"

namespace {

cFitPoints toPoints(const Vectors &v)
{
    QVector<double> x, y, dy;
    for (size_t i = 0; i < v.x.size(); ++i) {
        x.append(v.x[i]);
        y.append(v.y[i]);
        dy.append(v.dy[i]);
    }
    return cFitPoints::fromColumns(x, y, dy);
}

// The sum of squares the class's Fb and Ft are bracketed on: weighted for the weighted
// class.
double sumOf(const cIfBandLmCalculation &calc, double a, double fc)
{
    return calc.method() == FitMethod::LmWeighted ? weightedBandSumOfSquares(calc.points(), a, fc)
                                                  : bandSumOfSquares(calc.points(), a, fc);
}

template <class Calc>
struct Probe : Calc
{
    using Calc::refineLogScale;
};

} // namespace

class tst_BandLmCalculation : public QObject
{
    Q_OBJECT

private slots:
    void fitsAndBrackets_data();
    void fitsAndBrackets();
    void boundsOnAwkwardBands_data();
    void boundsOnAwkwardBands();
    void statusMessage();
    void failureGivesNan_data();
    void failureGivesNan();
    void cancelled();
};

void tst_BandLmCalculation::fitsAndBrackets_data()
{
    QTest::addColumn<bool>("weightedClass");
    QTest::addColumn<QString>("name");
    QTest::newRow("unweighted") << false << "band_hz";
    QTest::newRow("unweighted, outliers") << false << "outliers";
    QTest::newRow("weighted") << true << "weighted";
    QTest::newRow("weighted, two dY of 0") << true << "weighted_zero_dy";
}

void tst_BandLmCalculation::fitsAndBrackets()
{
    QFETCH(bool, weightedClass);
    QFETCH(QString, name);
    const Vectors v = loadVectors(name);
    QVERIFY(v.x.size() >= 3 && v.weighted == weightedClass);

    std::unique_ptr<cIfBandLmCalculation> calc;
    if (weightedClass)
        calc.reset(new cIfBandLmWeightCalculation);
    else
        calc.reset(new cIfBandLmCalculation);
    calc->setPoints(toPoints(v));
    calc->calculate();
    QVERIFY(!calc->wasCancelled());

    const FitResult result = calc->result();
    QCOMPARE(result.method, weightedClass ? FitMethod::LmWeighted : FitMethod::Lm);
    QVERIFY2(result.ok, qPrintable(result.failure));

    // A and Fc are scipy's least-squares answer, errors included.
    const QVector<double> p = calc->parameters();
    QCOMPARE(p.size(), 4);
    QVERIFY(std::fabs(p[0] - v.a) <= 1e-6);
    QVERIFY(std::fabs(p[1] - v.fc) <= 1e-6 * v.fc);
    QVERIFY(std::fabs(*result.aError - v.aError) <= 1e-3 * v.aError);
    QVERIFY(std::fabs(*result.fcError - v.fcError) <= 1e-3 * v.fcError);

    // Fb and Ft: where the class's own sum (weighted for the weighted class), with A
    // held, reaches twice its minimum; each within 0.00001 below the crossing.
    const double a = p[0];
    const double t = 2 * sumOf(*calc, a, p[1]);
    const double fb = p[2];
    const double ft = p[3];
    QVERIFY(0.01 * p[1] < fb && fb < p[1] && p[1] < ft && ft < 2 * p[1]);
    QVERIFY(sumOf(*calc, a, fb) > t);
    QVERIFY(sumOf(*calc, a, fb + 0.00001) <= t);
    QVERIFY(sumOf(*calc, a, ft) <= t);
    QVERIFY(sumOf(*calc, a, ft + 0.00001) > t);
}

void tst_BandLmCalculation::boundsOnAwkwardBands_data()
{
    // Bands the Gauss-Newton guess fits badly: x from lo to hi (times Fc = 5e6,
    // log-spaced), noise of the given spread (fixed seed), optionally one point
    // 30 dB off.
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("noise");
    QTest::addColumn<bool>("outlier");
    QTest::newRow("five points") << 5 << 0.1 << 10.0 << 0.5 << false;
    QTest::newRow("2 dB noise") << 200 << 0.02 << 50.0 << 2.0 << false;
    QTest::newRow("twenty thousand points: Fb and Ft searched at once") << 20000 << 0.02 << 50.0 << 0.2 << false;
    QTest::newRow("one point 30 dB off") << 100 << 0.02 << 50.0 << 0.2 << true;
    QTest::newRow("all points below Fc") << 100 << 0.01 << 0.9 << 0.5 << false;
    QTest::newRow("all points above Fc") << 100 << 1.1 << 100.0 << 0.5 << false;
    // Ft's crossing lies beyond 2 Fc: the search stops at its end.
    QTest::newRow("Fc far above the points, 3 dB noise") << 20 << 0.001 << 0.2 << 3.0 << false;
    QTest::newRow("eight points below Fc, 2 dB noise") << 8 << 0.05 << 0.6 << 2.0 << false;
}

void tst_BandLmCalculation::boundsOnAwkwardBands()
{
    QFETCH(int, n);
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, noise);
    QFETCH(bool, outlier);
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal(0.0, noise);
    QVector<double> x, y;
    for (int i = 0; i < n; ++i) {
        const double f = 5e6 * lo * std::pow(hi / lo, double(i) / (n - 1));
        x.append(f);
        y.append(bandLevel(f, -30.0, 5e6) + normal(rng));
    }
    if (outlier)
        y[n / 3] -= 30.0;
    cIfBandLmCalculation calc;
    calc.setPoints(cFitPoints::fromColumns(x, y, {}));
    calc.calculate();
    QVERIFY(calc.lmResult().ok);
    const QVector<double> p = calc.parameters();
    const double a = p[0], fc = p[1], fb = p[2], ft = p[3];
    const double t = 2 * sumOf(calc, a, fc);
    // Inside its search interval a bound sits just below the crossing, to 1e-12
    // relative (1e-11 leaves room for the two ways of summing); at the interval's end,
    // the sum does not reach the level before it.
    QVERIFY2(0.01 * fc * (1 - 1e-12) <= fb && fb < fc && fc < ft && ft <= 2 * fc * (1 + 1e-12),
             qPrintable(QString("Fb %1 Fc %2 Ft %3").arg(fb).arg(fc).arg(ft)));
    if (fb > 0.01 * fc * (1 + 1e-9)) {
        QVERIFY(sumOf(calc, a, fb) > t);
        QVERIFY(sumOf(calc, a, fb * (1 + 1e-11)) <= t);
    } else {
        QVERIFY(sumOf(calc, a, fb) <= t);
    }
    if (ft < 2 * fc * (1 - 1e-9)) {
        QVERIFY(sumOf(calc, a, ft) <= t);
        QVERIFY(sumOf(calc, a, ft * (1 + 1e-11)) > t);
    } else {
        QVERIFY(sumOf(calc, a, ft) <= t);
    }
}

void tst_BandLmCalculation::statusMessage()
{
    const Vectors v = loadVectors("band_hz");
    QVERIFY(v.x.size() >= 3);
    cIfBandLmCalculation calc;
    calc.setPoints(toPoints(v));
    calc.calculate();
    const QString message = calc.result().statusMessage();
    // Six significant digits, exponent from 1e6 up, as QString::arg(double) gives.
    const QRegularExpression expected(QString::fromUtf8(
        "^Parameters A = -29\\.9954 ± 0\\.0492295; Fc = 5\\.0154e\\+06 ± 52234\\.5; "
        "Fb = [0-9.e+]+; Ft = [0-9.e+]+; RMS = 0\\.220498 dB$"));
    QVERIFY2(expected.match(message).hasMatch(), qPrintable(message));
    QVERIFY(message.contains(QString("Fb = %1; Ft = %2;").arg(calc.parameters()[2]).arg(calc.parameters()[3])));
}

void tst_BandLmCalculation::failureGivesNan_data()
{
    QTest::addColumn<QVector<double>>("x");
    QTest::addColumn<QString>("message");
    QTest::newRow("two points") << QVector<double>{1e5, 1e7}
                                << "Fit failed: too few points (2); at least 3 needed";
    QTest::newRow("one |X|") << QVector<double>{1e6, -1e6, 1e6}
                             << "Fit failed: all points share one |X|; Fc cannot be fitted";
}

void tst_BandLmCalculation::failureGivesNan()
{
    QFETCH(QVector<double>, x);
    QFETCH(QString, message);
    QVector<double> y(x.size(), -30.0);
    for (bool weighted : {false, true}) {
        std::unique_ptr<cIfBandLmCalculation> calc;
        if (weighted)
            calc.reset(new cIfBandLmWeightCalculation);
        else
            calc.reset(new cIfBandLmCalculation);
        calc->setPoints(cFitPoints::fromColumns(x, y, QVector<double>(x.size(), 0.1)));
        calc->calculate();
        QVERIFY(!calc->wasCancelled());
        const QVector<double> p = calc->parameters();
        QCOMPARE(p.size(), 4);
        for (double value : p)
            QVERIFY(std::isnan(value));
        const FitResult result = calc->result();
        QVERIFY(!result.ok);
        QVERIFY(!result.aError && !result.fcError && !result.rms);
        QCOMPARE(result.statusMessage(), message);
    }
}

void tst_BandLmCalculation::cancelled()
{
    // A cancel seen by the second stage leaves the first estimate in place and marks
    // the fit cancelled.
    const Vectors v = loadVectors("weighted");
    QVERIFY(v.x.size() >= 3);
    Probe<cIfBandLmWeightCalculation> calc;
    calc.setPoints(toPoints(v));
    calc.setParameters(QVector<double>{-28.0, 4e6});
    calc.requestCancel();
    calc.refineLogScale();
    QVERIFY(calc.wasCancelled());
    QCOMPARE(calc.parameters(), (QVector<double>{-28.0, 4e6}));
    QCOMPARE(calc.lmResult().error, QString("cancelled"));
}

QTEST_GUILESS_MAIN(tst_BandLmCalculation)
#include "tst_bandlmcalculation.moc"
