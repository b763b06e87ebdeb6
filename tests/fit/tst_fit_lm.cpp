#include <QtTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "fit/bandlmsolver.h"
#include "fit/bandlmkernel.h"
#include "fit/bandlmsums.h"
#include "vectors.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

cBandLmResult fitFromEstimate(const std::vector<double> &x, const std::vector<double> &y,
                              const double *dy)
{
    const cBandStart s = estimateBandStart(x.data(), y.data(), int(x.size()));
    return solveBandLm(x.data(), y.data(), dy, int(x.size()), s.a, s.fc);
}

double band(double x, double a, double fc)
{
    return a - 10.0 * std::log10(1.0 + (x / fc) * (x / fc));
}

double relative(double value, double reference)
{
    return std::fabs(value - reference) / std::fabs(reference);
}

} // namespace

class tst_FitLm : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithScipy_data();
    void agreesWithScipy();

    void unitOfXDoesNotMatter_data();
    void unitOfXDoesNotMatter();

    void uniformWeightsGiveTheUnweightedFit_data();
    void uniformWeightsGiveTheUnweightedFit();

    void exactModelData_data();
    void exactModelData();

    void unusableStartIsReplaced_data();
    void unusableStartIsReplaced();

    void failures_data();
    void failures();

    void cancelled();
    void iterationCap();

    void sumsOfLargeBands_data();
    void sumsOfLargeBands();
};

void tst_FitLm::agreesWithScipy_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("band in Hz") << "band_hz";
    QTest::newRow("band in MHz") << "band_mhz";
    QTest::newRow("weighted") << "weighted";
    QTest::newRow("weighted, two dY of 0") << "weighted_zero_dy";
    QTest::newRow("outliers") << "outliers";
}

void tst_FitLm::agreesWithScipy()
{
    QFETCH(QString, name);
    const Vectors v = loadVectors(name);
    QVERIFY2(v.x.size() >= 3 && std::isfinite(v.a) && std::isfinite(v.fcError),
             qPrintable("cannot read the vectors " + name));

    const cBandLmResult r = fitFromEstimate(v.x, v.y, v.weighted ? v.dy.data() : nullptr);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY2(std::fabs(r.a - v.a) <= 1e-6, qPrintable(QString::number(r.a, 'g', 17)));
    QVERIFY2(relative(r.fc, v.fc) <= 1e-6, qPrintable(QString::number(r.fc, 'g', 17)));
    QVERIFY2(relative(r.aError, v.aError) <= 1e-3, qPrintable(QString::number(r.aError, 'g', 17)));
    QVERIFY2(relative(r.fcError, v.fcError) <= 1e-3, qPrintable(QString::number(r.fcError, 'g', 17)));
    QVERIFY2(relative(r.rms, v.rms) <= 1e-6, qPrintable(QString::number(r.rms, 'g', 17)));
}

void tst_FitLm::unitOfXDoesNotMatter_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("unweighted") << "band_hz";
    QTest::newRow("weighted") << "weighted";
    QTest::newRow("outliers") << "outliers";
}

void tst_FitLm::unitOfXDoesNotMatter()
{
    QFETCH(QString, name);
    const Vectors v = loadVectors(name);
    QVERIFY(v.x.size() >= 3);
    const double *dy = v.weighted ? v.dy.data() : nullptr;

    const cBandLmResult hz = fitFromEstimate(v.x, v.y, dy);
    QVERIFY2(hz.ok, qPrintable(hz.error));
    for (double scale : {1e3, 1e6}) {
        std::vector<double> x(v.x);
        for (double &xi : x)
            xi /= scale;
        const cBandLmResult r = fitFromEstimate(x, v.y, dy);
        QVERIFY2(r.ok, qPrintable(r.error));
        // Near the minimum the cost is flat to the last bit over about 1e-8 of the
        // parameters (with outliers the most), so the solver may stop one step apart.
        QVERIFY2(std::fabs(r.a - hz.a) <= 1e-7, qPrintable(QString::number(scale)));
        QVERIFY2(relative(r.fc * scale, hz.fc) <= 1e-7, qPrintable(QString::number(scale)));
        QVERIFY2(relative(r.aError, hz.aError) <= 1e-6, qPrintable(QString::number(scale)));
        QVERIFY2(relative(r.fcError * scale, hz.fcError) <= 1e-6, qPrintable(QString::number(scale)));
        QVERIFY2(relative(r.rms, hz.rms) <= 1e-9, qPrintable(QString::number(scale)));
    }
}

void tst_FitLm::uniformWeightsGiveTheUnweightedFit_data()
{
    // The spreads only weigh the points against each other: the same spread everywhere
    // (or none) gives the unweighted parameters and errors, with chi-square scaled by
    // 1/dY^2.
    QTest::addColumn<double>("spread");
    QTest::addColumn<double>("chiSquareFactor");
    QTest::newRow("every dY 0") << 0.0 << 1.0;
    QTest::newRow("every dY 0.5") << 0.5 << 4.0;
    QTest::newRow("every dY -2") << -2.0 << 0.25;
}

void tst_FitLm::uniformWeightsGiveTheUnweightedFit()
{
    QFETCH(double, spread);
    QFETCH(double, chiSquareFactor);
    const Vectors v = loadVectors("band_hz");
    QVERIFY(v.x.size() >= 3);

    const cBandLmResult plain = fitFromEstimate(v.x, v.y, nullptr);
    const std::vector<double> dy(v.x.size(), spread);
    const cBandLmResult r = fitFromEstimate(v.x, v.y, dy.data());
    QVERIFY2(plain.ok && r.ok, qPrintable(plain.error + r.error));
    QVERIFY(std::fabs(r.a - plain.a) <= 1e-9);
    QVERIFY(relative(r.fc, plain.fc) <= 1e-9);
    QVERIFY(relative(r.aError, plain.aError) <= 1e-6);
    QVERIFY(relative(r.fcError, plain.fcError) <= 1e-6);
    QVERIFY(relative(r.chiSquare, plain.chiSquare * chiSquareFactor) <= 1e-9);
}

void tst_FitLm::exactModelData_data()
{
    // Points on the curve: the fit must find it exactly, also when it starts there and
    // no step can lower the cost.
    QTest::addColumn<double>("a0");
    QTest::addColumn<double>("fc0");
    QTest::newRow("from the truth") << -12.5 << 2.0e4;
    QTest::newRow("from afar") << 0.0 << 1.0e2;
    QTest::newRow("from above") << -40.0 << 2.0e5;
}

void tst_FitLm::exactModelData()
{
    QFETCH(double, a0);
    QFETCH(double, fc0);
    std::vector<double> x, y;
    // x = 0 and a negative x are ordinary points of the (even) model.
    for (double xi : {0.0, 1e3, 5e3, -1e4, 2e4, 4e4, 1e5, 3e5}) {
        x.push_back(xi);
        y.push_back(band(xi, -12.5, 2.0e4));
    }
    const cBandLmResult r = solveBandLm(x.data(), y.data(), nullptr, int(x.size()), a0, fc0);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(std::fabs(r.a + 12.5) <= 1e-9);
    QVERIFY(relative(r.fc, 2.0e4) <= 1e-9);
    QVERIFY(r.rms <= 1e-9);
    QVERIFY(r.aError <= 1e-9 && r.fcError <= 1e-9 * 2.0e4);
}

void tst_FitLm::unusableStartIsReplaced_data()
{
    QTest::addColumn<double>("a0");
    QTest::addColumn<double>("fc0");
    QTest::newRow("A nan") << kNan << 4e6;
    QTest::newRow("Fc nan") << -30.0 << kNan;
    QTest::newRow("Fc inf") << -30.0 << kInf;
    QTest::newRow("Fc 0") << -30.0 << 0.0;
    QTest::newRow("Fc negative") << -30.0 << -5e6;
    QTest::newRow("both nan") << kNan << kNan;
}

void tst_FitLm::unusableStartIsReplaced()
{
    QFETCH(double, a0);
    QFETCH(double, fc0);
    const Vectors v = loadVectors("band_hz");
    QVERIFY(v.x.size() >= 3);
    const cBandLmResult r = solveBandLm(v.x.data(), v.y.data(), nullptr, int(v.x.size()), a0, fc0);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(std::fabs(r.a - v.a) <= 1e-6);
    QVERIFY(relative(r.fc, v.fc) <= 1e-6);
}

void tst_FitLm::failures_data()
{
    QTest::addColumn<QVector<double>>("x");
    QTest::addColumn<QVector<double>>("y");
    QTest::addColumn<QVector<double>>("dy"); // empty: unweighted
    QTest::addColumn<QString>("error");

    const QVector<double> x3{1e5, 1e6, 1e7};
    const QVector<double> y3{-30.0, -30.5, -50.0};
    QTest::newRow("no points") << QVector<double>() << QVector<double>() << QVector<double>()
                               << "too few points (0); at least 3 needed";
    QTest::newRow("two points") << QVector<double>{1e5, 1e7} << QVector<double>{-30.0, -50.0}
                                << QVector<double>() << "too few points (2); at least 3 needed";
    QTest::newRow("nan in X") << QVector<double>{1e5, kNan, 1e7} << y3 << QVector<double>()
                              << "point 2 holds a value that is not finite";
    QTest::newRow("inf in Y") << x3 << QVector<double>{-30.0, -30.5, -kInf} << QVector<double>()
                              << "point 3 holds a value that is not finite";
    QTest::newRow("nan in dY") << x3 << y3 << QVector<double>{kNan, 0.1, 0.1}
                               << "point 1 holds a value that is not finite";
    QTest::newRow("one |X|") << QVector<double>{2e6, -2e6, 2e6} << y3 << QVector<double>()
                             << "all points share one |X|; Fc cannot be fitted";
    QTest::newRow("all X 0") << QVector<double>{0.0, 0.0, 0.0} << y3 << QVector<double>{0.1, 0.2, 0.0}
                             << "all points share one |X|; Fc cannot be fitted";
    // The model can only fall with |X|: for rising points the best it can do is a flat
    // line, which it approaches as Fc grows without bound.
    QTest::newRow("rising points") << QVector<double>{1e4, 2e4, 5e4, 1e5} << QVector<double>{-30.0, -29.9, -29.5, -29.0}
                                   << QVector<double>() << "Fc ran off far outside the points; they do not determine it";
}

void tst_FitLm::failures()
{
    QFETCH(QVector<double>, x);
    QFETCH(QVector<double>, y);
    QFETCH(QVector<double>, dy);
    QFETCH(QString, error);
    const cBandStart start = estimateBandStart(x.constData(), y.constData(), x.size());
    const cBandLmResult r = solveBandLm(x.constData(), y.constData(),
                                      dy.isEmpty() ? nullptr : dy.constData(), x.size(),
                                      start.a, start.fc);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, error);
}

void tst_FitLm::cancelled()
{
    const Vectors v = loadVectors("band_hz");
    QVERIFY(v.x.size() >= 3);
    std::atomic<bool> cancel{true};
    const cBandLmResult r = solveBandLm(v.x.data(), v.y.data(), nullptr, int(v.x.size()),
                                      -30.0, 5e6, &cancel);
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QString("cancelled"));
    QCOMPARE(r.iterations, 0);

    cancel = false;
    QVERIFY(solveBandLm(v.x.data(), v.y.data(), nullptr, int(v.x.size()), -30.0, 5e6, &cancel).ok);
}

void tst_FitLm::iterationCap()
{
    // From a start two decades off the solver needs more than two iterations; the cap
    // must stop it with a clear text, and a generous cap must not be reached.
    const Vectors v = loadVectors("band_hz");
    QVERIFY(v.x.size() >= 3);
    const int n = int(v.x.size());
    const cBandLmResult capped = solveBandLm(v.x.data(), v.y.data(), nullptr, n, 0.0, 5e4, nullptr, 2);
    QVERIFY(!capped.ok);
    QCOMPARE(capped.error, QString("no convergence within 2 iterations"));
    const cBandLmResult once = solveBandLm(v.x.data(), v.y.data(), nullptr, n, 0.0, 5e4, nullptr, 1);
    QCOMPARE(once.error, QString("no convergence within 1 iteration"));
    QCOMPARE(capped.iterations, 2);

    const cBandLmResult r = solveBandLm(v.x.data(), v.y.data(), nullptr, n, 0.0, 5e4);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.iterations > 2 && r.iterations < kBandLmMaxIterations);
    QVERIFY(relative(r.fc, v.fc) <= 1e-6);
}

void tst_FitLm::sumsOfLargeBands_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("weighted");
    QTest::addColumn<bool>("baseline");
    // Large bands are summed in parts; every point must count once, whichever part.
    // The loops built for the baseline instruction set are checked as well as those
    // this processor runs (AVX2 where it has it).
    for (bool baseline : {false, true}) {
        const char *kernel = baseline ? "baseline" : bandLmKernel().name;
        QTest::addRow("small, %s", kernel) << 1000 << false << baseline;
        QTest::addRow("large, %s", kernel) << 100001 << false << baseline;
        QTest::addRow("large, weighted, %s", kernel) << 100001 << true << baseline;
    }
}

void tst_FitLm::sumsOfLargeBands()
{
    QFETCH(int, n);
    QFETCH(bool, weighted);
    QFETCH(bool, baseline);
    std::vector<double> x(n), y(n), w(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 1e5 * std::pow(500.0, double(i) / (n - 1));
        // A level that differs from the model by a pattern of its own in every part.
        y[i] = -30.0 - 10.0 * std::log10(1.0 + (x[i] / 5e6) * (x[i] / 5e6)) + 0.3 * std::sin(i * 0.37) + (i % 7) * 0.01;
        w[i] = 1.0 + (i % 5);
    }
    const double a = -29.5, u = std::log10(4.5e6);
    // The cost and its derivatives in u written out from L(u) = a - 10 log10(1 + t),
    // t = x^2 10^(-2u): L1 = 20 t/(1+t), L2 = -40 ln10 t/(1+t)^2,
    // L3 = 80 ln10^2 t (1-t)/(1+t)^3.
    const long double ln10 = std::log(10.0L);
    long double cost = 0, gA = 0, jAA = 0, d1 = 0, d2 = 0, d3 = 0;
    for (int i = 0; i < n; ++i) {
        const long double q = x[i] / 4.5e6;
        const long double t = q * q;
        const long double wi = weighted ? w[i] : 1.0;
        const long double r = wi * (a - 10.0L * std::log10(1.0L + t) - y[i]);
        const long double l1 = 20 * t / (1 + t);
        const long double l2 = -40 * ln10 * t / ((1 + t) * (1 + t));
        const long double l3 = 80 * ln10 * ln10 * t * (1 - t) / ((1 + t) * (1 + t) * (1 + t));
        cost += r * r;
        gA += wi * r;
        jAA += wi * wi;
        d1 += 2 * r * wi * l1;
        d2 += 2 * (wi * l1) * (wi * l1) + 2 * r * wi * l2;
        d3 += 6 * (wi * l1) * (wi * l2) + 2 * r * wi * l3;
    }
    cBandLmSums s;
    if (baseline) {
        double tMax = 0.0;
        s = baselineBandLmKernel().sums(x.data(), y.data(), weighted ? w.data() : nullptr,
                                        std::size_t(n), a, std::pow(10.0, -u), true, tMax);
    } else {
        s = bandLmSums(x.data(), y.data(), weighted ? w.data() : nullptr, std::size_t(n), a, u, true);
    }
    const auto near = [](double got, long double want, double tolerance) {
        const double e = std::abs(got / double(want) - 1);
        if (e < tolerance)
            return true;
        qWarning("relative error %g", e);
        return false;
    };
    QVERIFY(near(s.cost, cost, 1e-9));
    QVERIFY(near(s.gA, gA, 1e-9));
    QVERIFY(near(s.jAA, jAA, 1e-12));
    QVERIFY(near(s.costSlope(), d1, 1e-9));
    QVERIFY(near(s.costCurvature(), d2, 1e-9));
    QVERIFY(near(s.costThird(), d3, 1e-9));
}

QTEST_GUILESS_MAIN(tst_FitLm)
#include "tst_fit_lm.moc"
