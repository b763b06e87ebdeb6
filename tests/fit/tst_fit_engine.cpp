// The band fit engine without a window: the model's formula, the snapshot, the
// descent's rules, the bisection, the weighted sum and the degenerate tables.

#include "fit/bandregresscalculation.h"

#include "banddata.h"
#include "reference_fit.h"

#include "support/samebits.h"
#include "table/pointtable.h"
#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

QString show(const QVector<double> &v)
{
    QStringList parts;
    for (double d : v)
        parts << QString::number(d, 'g', 17);
    return parts.join(", ");
}

// The snapshot the Calculate command takes of the table: its columns as they are.
cFitPoints snapshotOf(const PointTableModel *model)
{
    const TablePoints table = tablePoints(model);
    return cFitPoints::fromColumns(table.x, table.y, table.dy);
}

void fillModel(PointTableModel &model, const BandData &d)
{
    clearPoints(&model);
    for (int i = 0; i < d.x.size(); ++i)
        appendPoint(&model, d.x[i], d.y[i], d.dy[i]);
}

template <class Fit>
QVector<double> fitColumns(const QVector<double> &x, const QVector<double> &y,
                           const QVector<double> &dy = {}, Fit *out = nullptr)
{
    Fit local;
    Fit &fit = out ? *out : local;
    fit.setPoints(cFitPoints::fromColumns(x, y, dy));
    fit.calculate();
    return fit.parameters();
}

// A fit whose sum of squares the test scripts; it records every call and can ask
// itself to stop after a given number of calls (so that a descent that would run
// on can be inspected after a few steps). The gradient still comes from the points.
class ScriptedFit : public cIfBandRegressCalculation
{
public:
    struct Call { double a, fc; };
    std::function<double(double, double)> sum;
    mutable QVector<Call> calls;
    int cancelAfterCalls = -1;

    double sumOfSquares(double a, double fc) const override
    {
        calls.append({a, fc});
        if (cancelAfterCalls >= 0 && calls.size() >= cancelAfterCalls)
            const_cast<ScriptedFit *>(this)->requestCancel();
        return sum ? sum(a, fc) : cIfBandRegressCalculation::sumOfSquares(a, fc);
    }
};

// Gradient data whose direction is (about) pure +Fc at a = 0, fc = 1: residual -1 at
// x = 0 and +1 at x = 1 (gA ~ 0, gF > 0).
cFitPoints gradientAlongFc()
{
    return cFitPoints::fromColumns({0.0, 1.0}, {1.0, -10.0 * std::log10(2.0) - 1.0});
}

} // namespace

class TestFitEngine : public QObject
{
    Q_OBJECT

private slots:
    void bandLevelIdentities();
    void snapshotReadsDisplayRole();
    void snapshotIsTakenAtSetPoints();
    void matchesLiteralFitBitForBit_data();
    void matchesLiteralFitBitForBit();
    void modelPointsAreRecovered_data();
    void modelPointsAreRecovered();
    void equalSumTrialIsTakenWithSameStep();
    void failedTrialsHalveUntilSmallestStep();
    void stepPastZeroKeepsFcNonNegative();
    void zeroFirstStepSkipsDescent();
    void boundFrequencyOrdersAndStops();
    void boundFrequencyHalvingsAreBounded();
    void degenerateTablesGiveNonFiniteResults_data();
    void degenerateTablesGiveNonFiniteResults();
    void nonFiniteTablesEnd_data();
    void nonFiniteTablesEnd();
    void ordinaryDataNeverReachesTheCap_data();
    void ordinaryDataNeverReachesTheCap();
    void constantSumEndsAtTheCap();
    void weightedSumRules();
    void weightedEqualsUnweightedForEqualSpread_data();
    void weightedEqualsUnweightedForEqualSpread();
    void zeroSpreadIsWeightedLikeSmallestSpread();
    void cancelFromAnotherThread();
};

void TestFitEngine::bandLevelIdentities()
{
    const double a = -30.0, fc = 5e6;
    QVERIFY(sameBits(cIfBandRegressCalculation::bandLevel(fc, a, fc), a - 10.0 * std::log10(2.0)));
    QCOMPARE(cIfBandRegressCalculation::bandLevel(0.0, a, fc), a);
    // Ten times the corner: 20 dB per decade, minus the 1 of 1 + (x/fc)^2.
    QVERIFY(std::fabs(cIfBandRegressCalculation::bandLevel(10 * fc, a, fc) - (a - 10.0 * std::log10(101.0))) < 1e-12);
    // Symmetric in the sign of x and fc (the descent relies on it for Fc = |Fc - h dF|).
    QVERIFY(sameBits(cIfBandRegressCalculation::bandLevel(-3e6, a, fc), cIfBandRegressCalculation::bandLevel(3e6, a, fc)));
    QVERIFY(sameBits(cIfBandRegressCalculation::bandLevel(3e6, a, -fc), cIfBandRegressCalculation::bandLevel(3e6, a, fc)));
}

void TestFitEngine::snapshotReadsDisplayRole()
{
    PointTableModel model;
    const auto row = [&model](const QVariantList &cells) {
        model.insertRows(model.rowCount(), 1);
        for (int column = 0; column < cells.size(); ++column)
            QVERIFY(model.setData(model.index(model.rowCount() - 1, column), cells[column], Qt::DisplayRole));
    };
    row({1e6, -30.5, 0.25});
    row({QVariant(float(2.5e6f)), QStringLiteral(" -31.25 "), QStringLiteral("abc")});
    row({3e6, -32.0}); // column 2 never set

    cIfBandRegressWeightCalculation fit;
    fit.setPoints(snapshotOf(&model));
    const cFitPoints &p = fit.points();
    QCOMPARE(p.size(), 3);
    QCOMPARE(p.x, QVector<double>({1e6, double(2.5e6f), 3e6}));
    QCOMPARE(p.y, QVector<double>({-30.5, -31.25, -32.0}));
    QCOMPARE(p.dy, QVector<double>({0.25, 0.0, 0.0}));
    QCOMPARE(p.zeroDyStandIn, 0.25);

    fit.setPoints(snapshotOf(nullptr));
    QCOMPARE(fit.points().size(), 0);
}

void TestFitEngine::snapshotIsTakenAtSetPoints()
{
    const BandData d = makeBand(40, -30.0, 5e6, 1e5, 5e7, 0.2);
    PointTableModel model;
    fillModel(model, d);

    cIfBandRegressCalculation fit;
    fit.setPoints(snapshotOf(&model));
    // The table changes after the click; the fit does not see it.
    model.setData(model.index(0, 1), 100.0, Qt::DisplayRole);
    model.removeRows(5, 10);
    fit.calculate();

    const QVector<double> expected = fitColumns<cIfBandRegressCalculation>(d.x, d.y);
    QCOMPARE(fit.parameters().size(), 4);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(sameBits(fit.parameters()[i], expected[i]), qPrintable(show(fit.parameters())));
}

void TestFitEngine::matchesLiteralFitBitForBit_data()
{
    QTest::addColumn<bool>("weighted");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("fc");
    QTest::addColumn<double>("sigma");
    // In Hz the smallest step (1e-5 of |(A, Fc)| / 100, about 0.5) is coarser than
    // the level's scale, so the descent takes no step; in MHz it moves.
    QTest::newRow("unweighted Hz") << false << 300 << 5e6 << 0.2;
    QTest::newRow("weighted Hz") << true << 300 << 5e6 << 0.2;
    QTest::newRow("unweighted MHz") << false << 200 << 5.0 << 0.5;
    QTest::newRow("weighted MHz") << true << 200 << 5.0 << 0.5;
    QTest::newRow("unweighted MHz, 2 dB, zig-zag") << false << 50 << 70.0 << 2.0;
}

// The snapshot, the fused gradient pass and the reused trial sum must leave every
// result exactly as reading the table afresh gives it.
void TestFitEngine::matchesLiteralFitBitForBit()
{
    QFETCH(bool, weighted);
    QFETCH(int, n);
    QFETCH(double, fc);
    QFETCH(double, sigma);
    const BandData d = makeBand(n, -30.0, fc, fc / 50, fc * 10, sigma);
    PointTableModel model;
    fillModel(model, d);

    ReferenceFit reference{&model, weighted};
    const QVector<double> expected = reference.fit();
    QVERIFY(reference.guard > 0);

    cIfBandRegressWeightCalculation weightedFit;
    cIfBandRegressCalculation plainFit;
    cIfBandRegressCalculation &fit = weighted ? weightedFit : plainFit;
    fit.setPoints(snapshotOf(&model));
    fit.calculate();
    const QVector<double> got = fit.parameters();
    QCOMPARE(got.size(), 4);
    QCOMPARE(fit.lastDescent().end, cDescentStats::StepBelowMin);
    if (fc < 1000)
        QVERIFY(fit.lastDescent().accepted > 0);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(sameBits(got[i], expected[i]), qPrintable(show(got) + " vs " + show(expected)));
    // And the fit is a fit: near the truth for this much data.
    QVERIFY2(std::fabs(got[0] + 30.0) < 0.5 + sigma, qPrintable(show(got)));
    QVERIFY2(std::fabs(got[1] - fc) < 0.1 * fc, qPrintable(show(got)));
}

void TestFitEngine::modelPointsAreRecovered_data()
{
    QTest::addColumn<QVector<double>>("x");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("fc");
    QTest::newRow("two points") << QVector<double>{200.0, 3000.0} << -12.0 << 1000.0;
    QTest::newRow("spread, x = 0 included")
        << QVector<double>{0.0, 100.0, 400.0, 900.0, 1000.0, 2000.0, 5000.0} << 3.5 << 1000.0;
    QTest::newRow("MHz") << QVector<double>{0.5, 1.0, 2.0, 5.0, 8.0, 20.0} << -30.0 << 5.0;
}

void TestFitEngine::modelPointsAreRecovered()
{
    QFETCH(QVector<double>, x);
    QFETCH(double, a);
    QFETCH(double, fc);
    QVector<double> y;
    for (double xi : x)
        y << cIfBandRegressCalculation::bandLevel(xi, a, fc);
    for (bool weighted : {false, true}) {
        cIfBandRegressWeightCalculation weightedFit;
        cIfBandRegressCalculation plainFit;
        cIfBandRegressCalculation &fit = weighted ? weightedFit : plainFit;
        const QVector<double> p = fitColumns(x, y, QVector<double>(x.size(), 0.3), &fit);
        QCOMPARE(p.size(), 4);
        QVERIFY2(std::fabs(p[0] - a) < 1e-6, qPrintable(show(p)));
        QVERIFY2(std::fabs(p[1] - fc) < 1e-6 * fc, qPrintable(show(p)));
        QVERIFY2(fit.sumOfSquares(p[0], p[1]) < 1e-20, qPrintable(show(p)));
        QVERIFY2(p[2] <= p[1] && p[1] - p[2] <= 0.00001, qPrintable(show(p)));
        QVERIFY2(p[3] >= p[1] && p[3] - p[1] <= 0.00001, qPrintable(show(p)));
    }
}

void TestFitEngine::equalSumTrialIsTakenWithSameStep()
{
    ScriptedFit fit;
    fit.setPoints(gradientAlongFc());
    fit.sum = [](double, double) { return 7.0; }; // every trial equals the current sum
    fit.cancelAfterCalls = 6;
    double a = 0.0, fc = 100.0;
    const double h0 = 0.5;
    fit.descend(a, fc, h0);

    const cDescentStats &s = fit.lastDescent();
    QCOMPARE(s.end, cDescentStats::Cancelled);
    QCOMPARE(s.failed, qint64(0));
    QCOMPARE(s.accepted, s.trials);
    QVERIFY(s.trials >= 4);
    // calls[0] is S0 at the start; every later call is a trial one step from the last.
    for (int i = 1; i < fit.calls.size(); ++i) {
        const double da = fit.calls[i].a - fit.calls[i - 1].a;
        const double df = fit.calls[i].fc - fit.calls[i - 1].fc;
        QVERIFY2(std::fabs(std::sqrt(da * da + df * df) - h0) < 1e-12, qPrintable(QString::number(i)));
    }
    QCOMPARE(a, fit.calls.last().a);
    QCOMPARE(fc, fit.calls.last().fc);
}

void TestFitEngine::failedTrialsHalveUntilSmallestStep()
{
    ScriptedFit fit;
    fit.setPoints(gradientAlongFc());
    const double a0 = 0.0, fc0 = 100.0, h0 = 2.0;
    fit.sum = [=](double a, double fc) { return a == a0 && fc == fc0 ? 1.0 : 2.0; };
    double a = a0, fc = fc0;
    fit.descend(a, fc, h0);

    const cDescentStats &s = fit.lastDescent();
    QCOMPARE(s.end, cDescentStats::StepBelowMin);
    QCOMPARE(s.accepted, qint64(0));
    // h0 / 2^k <= h0 * 0.00001 first for k = 17.
    QCOMPARE(s.failed, qint64(17));
    QCOMPARE(a, a0);
    QCOMPARE(fc, fc0);
    double h = h0;
    for (int i = 1; i < fit.calls.size(); ++i, h /= 2) {
        const double da = fit.calls[i].a - a0, df = fit.calls[i].fc - fc0;
        QVERIFY(std::fabs(std::sqrt(da * da + df * df) - h) < 1e-12 * h0);
    }
}

void TestFitEngine::stepPastZeroKeepsFcNonNegative()
{
    ScriptedFit fit;
    fit.setPoints(gradientAlongFc());
    // A trial below zero is better; then stop at the next sum.
    fit.sum = [](double, double fc) { return fc < 0 ? 0.0 : 1.0; };
    fit.cancelAfterCalls = 3;
    double a = 0.0, fc = 1.0;
    fit.descend(a, fc, 3.0);

    QCOMPARE(fit.lastDescent().accepted, qint64(1));
    QCOMPARE(fit.calls.size(), 3);
    const double trialFc = fit.calls[1].fc;
    QVERIFY2(trialFc < -1.5, qPrintable(QString::number(trialFc)));
    QCOMPARE(fc, std::fabs(trialFc));
    QCOMPARE(fit.calls[2].fc, fc); // the next S0 is taken at |Fc|
    QCOMPARE(a, fit.calls[1].a);
}

void TestFitEngine::zeroFirstStepSkipsDescent()
{
    // Through the whole fit: a first stage that gives A = 0 and Fc = 0.
    class ZeroStart : public ScriptedFit
    {
    protected:
        void estimateLinear() override { setParameters({0.0, 0.0}); }
    };
    ZeroStart fit;
    fit.setPoints(cFitPoints::fromColumns({1.0, 2.0}, {-1.0, -2.0}));
    fit.calculate();
    QCOMPARE(fit.lastDescent().end, cDescentStats::Skipped);
    QCOMPARE(fit.lastDescent().trials, qint64(0));
    QCOMPARE(fit.parameters().size(), 4);
    QCOMPARE(fit.parameters()[0], 0.0);
    QCOMPARE(fit.parameters()[1], 0.0);

    for (double h0 : {0.0, kInf, kNan}) {
        ScriptedFit direct;
        direct.setPoints(gradientAlongFc());
        double a = 1.0, fc = 2.0;
        direct.descend(a, fc, h0);
        QCOMPARE(direct.lastDescent().end, cDescentStats::Skipped);
        QCOMPARE(direct.calls.size(), 0);
        QCOMPARE(a, 1.0);
        QCOMPARE(fc, 2.0);
    }
}

void TestFitEngine::boundFrequencyOrdersAndStops()
{
    ScriptedFit fit;
    // Rising through the threshold 2 * sMin = 10 at f = 10 / 3.
    fit.sum = [](double, double f) { return 3.0 * f; };
    const double up = fit.boundFrequency(5.0, 0.0, 1.0, 8.0);
    const int halvings = fit.lastBoundHalvings();
    QVERIFY(halvings > 0);
    QVERIFY2(up <= 10.0 / 3 && 10.0 / 3 - up <= 0.00001, qPrintable(QString::number(up, 'g', 17)));
    QVERIFY(sameBits(fit.boundFrequency(5.0, 0.0, 8.0, 1.0), up));

    // Falling through it as well.
    fit.sum = [](double, double f) { return 20.0 - 3.0 * f; };
    const double down = fit.boundFrequency(5.0, 0.0, 8.0, 1.0);
    QVERIFY2(down <= 10.0 / 3 && 10.0 / 3 - down <= 0.00001, qPrintable(QString::number(down, 'g', 17)));

    // A bracket no wider than the tolerance: the smaller end, and only the two ends
    // are evaluated.
    for (const auto &ends : {std::pair<double, double>{4.0, 4.000009}, {4.000009, 4.0}, {4.0, 4.0}}) {
        fit.calls.clear();
        QCOMPARE(fit.boundFrequency(5.0, 0.0, ends.first, ends.second), 4.0);
        QCOMPARE(fit.calls.size(), 2);
        QCOMPARE(fit.lastBoundHalvings(), 0);
    }

    // Never crossing: closes on the end with the larger sum.
    fit.sum = [](double, double f) { return f; };
    const double high = fit.boundFrequency(100.0, 0.0, 1.0, 2.0);
    QVERIFY(high <= 2.0 && 2.0 - high <= 0.00001);
    // sMin = 0 and a sum that is 0 at the lower end only: that end exactly.
    fit.sum = [](double, double f) { return f > 1.0 ? 1.0 : 0.0; };
    QCOMPARE(fit.boundFrequency(0.0, 0.0, 1.0, 2.0), 1.0);
}

void TestFitEngine::boundFrequencyHalvingsAreBounded()
{
    ScriptedFit fit;
    fit.sum = [](double, double f) { return f; }; // rising, and always above -2
    // Two doubles apart near 2^40 the spacing is 2^-12 > 0.00001, and the bracket
    // [lo, lo + spacing] halves to itself: without a bound the search never ends.
    const double lo = std::ldexp(1.0, 40) + std::ldexp(1.0, -12);
    const double hi = lo + std::ldexp(1.0, -11);
    const double r = fit.boundFrequency(-1.0, 0.0, lo, hi);
    QCOMPARE(fit.lastBoundHalvings(), cIfBandRegressCalculation::kMaxBoundHalvings);
    QCOMPARE(r, lo);

    // An ordinary bracket needs far fewer.
    fit.sum = [](double, double f) { return f; };
    fit.boundFrequency(2.5e6, 0.0, 5e4, 5e6);
    QVERIFY(fit.lastBoundHalvings() < 60);
}

void TestFitEngine::degenerateTablesGiveNonFiniteResults_data()
{
    QTest::addColumn<QVector<double>>("x");
    QTest::addColumn<QVector<double>>("y");
    QTest::addColumn<bool>("allNan");
    QTest::newRow("empty") << QVector<double>{} << QVector<double>{} << true;
    QTest::newRow("one point") << QVector<double>{1000.0} << QVector<double>{-3.0} << false;
    QTest::newRow("one x") << QVector<double>{1000.0, 1000.0, 1000.0} << QVector<double>{-3.0, -3.5, -2.5} << false;
}

void TestFitEngine::degenerateTablesGiveNonFiniteResults()
{
    QFETCH(QVector<double>, x);
    QFETCH(QVector<double>, y);
    QFETCH(bool, allNan);
    for (bool weighted : {false, true}) {
        cIfBandRegressWeightCalculation weightedFit;
        cIfBandRegressCalculation plainFit;
        cIfBandRegressCalculation &fit = weighted ? weightedFit : plainFit;
        const QVector<double> p = fitColumns(x, y, QVector<double>(x.size(), 0.1), &fit);
        QCOMPARE(p.size(), 4);
        QVERIFY2(!std::isfinite(p[0]) || !std::isfinite(p[1]), qPrintable(show(p)));
        if (allNan) {
            for (double v : p)
                QVERIFY2(std::isnan(v), qPrintable(show(p)));
        }
        QVERIFY(!fit.wasCancelled());
    }
}

void TestFitEngine::nonFiniteTablesEnd_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<double>("value");
    QTest::newRow("y = inf") << 3 << 1 << kInf;
    QTest::newRow("y = -inf") << 3 << 1 << -kInf;
    QTest::newRow("y = nan") << 0 << 1 << kNan;
    QTest::newRow("x = inf") << 7 << 0 << kInf;
    QTest::newRow("x = nan") << 7 << 0 << kNan;
    QTest::newRow("dY = nan") << 2 << 2 << kNan;
}

// A point file can load inf and nan; the fit must still end (an unbounded descent
// never does, as no trial can be judged against a sum that is not finite).
void TestFitEngine::nonFiniteTablesEnd()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(double, value);
    BandData d = makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2);
    QVector<double> *col[] = {&d.x, &d.y, &d.dy};
    (*col[column])[row] = value;
    for (bool weighted : {false, true}) {
        cIfBandRegressWeightCalculation weightedFit;
        cIfBandRegressCalculation plainFit;
        cIfBandRegressCalculation &fit = weighted ? weightedFit : plainFit;
        const QVector<double> p = fitColumns(d.x, d.y, d.dy, &fit);
        QCOMPARE(p.size(), 4);
        QVERIFY(fit.lastDescent().end != cDescentStats::IterationCap);
        QVERIFY(fit.lastDescent().trials < 1000);
        QVERIFY(fit.lastBoundHalvings() <= cIfBandRegressCalculation::kMaxBoundHalvings);
    }
}

void TestFitEngine::ordinaryDataNeverReachesTheCap_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("fc");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<int>("seeds");
    // Fc and X in the unit of the table; A = -30 dB. The kHz rows zig-zag for about
    // 1e5 trials. (Some tables of 10 to 20 points around 10.7 kHz given in Hz take up
    // to about 3.6e7 trials, still well below the cap; too slow to repeat here.)
    QTest::newRow("1000 points, Fc 5 MHz in Hz, 0.2 dB") << 1000 << 5e6 << 0.2 << 4;
    QTest::newRow("100 points, Fc 5 MHz in Hz, 1 dB") << 100 << 5e6 << 1.0 << 4;
    QTest::newRow("20 points, Fc 455 in kHz, 0.2 dB") << 20 << 455.0 << 0.2 << 3;
    QTest::newRow("50 points, Fc 70 in MHz, 2 dB") << 50 << 70.0 << 2.0 << 4;
    QTest::newRow("200 points, Fc 5 in MHz, 0.5 dB") << 200 << 5.0 << 0.5 << 4;
}

void TestFitEngine::ordinaryDataNeverReachesTheCap()
{
    QFETCH(int, n);
    QFETCH(double, fc);
    QFETCH(double, sigma);
    QFETCH(int, seeds);
    qint64 most = 0;
    for (int seed = 1; seed <= seeds; ++seed) {
        const BandData d = makeBand(n, -30.0, fc, fc / 50, fc * 10, sigma, seed);
        for (bool weighted : {false, true}) {
            cIfBandRegressWeightCalculation weightedFit;
            cIfBandRegressCalculation plainFit;
            cIfBandRegressCalculation &fit = weighted ? weightedFit : plainFit;
            const QVector<double> p = fitColumns(d.x, d.y, d.dy, &fit);
            QCOMPARE(fit.lastDescent().end, cDescentStats::StepBelowMin);
            for (double v : p)
                QVERIFY(std::isfinite(v));
            most = qMax(most, fit.lastDescent().trials);
        }
    }
    QVERIFY2(most < cIfBandRegressCalculation::kMaxDescentTrials / 100, qPrintable(QString::number(most)));
}

void TestFitEngine::constantSumEndsAtTheCap()
{
    // A sum that never changes (as a weighted sum that gives up at a dY of 0 would be):
    // every trial is taken, so only the cap ends the descent.
    ScriptedFit fit;
    fit.setPoints(gradientAlongFc());
    fit.sum = [](double, double) { return 0.0; };
    QCOMPARE(fit.maxDescentTrials(), cIfBandRegressCalculation::kMaxDescentTrials);
    fit.setMaxDescentTrials(5000);
    double a = -30.0, fc = 5e6;
    fit.descend(a, fc, 5e4);
    QCOMPARE(fit.lastDescent().end, cDescentStats::IterationCap);
    QCOMPARE(fit.lastDescent().trials, qint64(5000));
    QCOMPARE(fit.lastDescent().accepted, qint64(5000));
}

void TestFitEngine::weightedSumRules()
{
    const double a = -30.0, fc = 5e6;
    const QVector<double> x{1e6, 4e6, 9e6};
    const QVector<double> y{-29.8, -32.0, -38.0};
    auto wsum = [&](const QVector<double> &dy) {
        cIfBandRegressWeightCalculation fit;
        fit.setPoints(cFitPoints::fromColumns(x, y, dy));
        return fit.sumOfSquares(a, fc);
    };
    auto term = [&](int i) {
        const double r = cIfBandRegressCalculation::bandLevel(x[i], a, fc) - y[i];
        return r * r;
    };
    // Doubling one dY divides its term by 4.
    const double base = wsum({0.3, 0.3, 0.3});
    const double doubled = wsum({0.3, 0.6, 0.3});
    QVERIFY(std::fabs((base - doubled) - (term(1) / 0.09) * 0.75) < 1e-9 * base);
    // The sign of dY does not matter.
    QVERIFY(sameBits(wsum({0.3, -0.6, 0.3}), doubled));
    // dY = 0 counts as the smallest non-zero |dY| (here 0.3), not as a sum of 0.
    QVERIFY(sameBits(wsum({0.3, 0.0, 0.6}), wsum({0.3, 0.3, 0.6})));
    QVERIFY(sameBits(wsum({0.0, -0.3, 0.6}), wsum({0.3, -0.3, 0.6})));
    QVERIFY(wsum({0.0, 0.3, 0.6}) > 0);
    // All dY = 0: the unweighted sum.
    cIfBandRegressCalculation plain;
    plain.setPoints(cFitPoints::fromColumns(x, y));
    QVERIFY(sameBits(wsum({0.0, 0.0, 0.0}), plain.sumOfSquares(a, fc)));
    // An empty table sums to 0.
    cIfBandRegressWeightCalculation empty;
    QCOMPARE(empty.sumOfSquares(a, fc), 0.0);
}

void TestFitEngine::weightedEqualsUnweightedForEqualSpread_data()
{
    QTest::addColumn<double>("dy");
    QTest::addColumn<bool>("exact");
    QTest::newRow("dY = 0 everywhere") << 0.0 << true;
    QTest::newRow("dY = 2 (a power of two scales exactly)") << 2.0 << true;
    QTest::newRow("dY = 0.3") << 0.3 << false;
    QTest::newRow("dY = -0.7") << -0.7 << false;
}

void TestFitEngine::weightedEqualsUnweightedForEqualSpread()
{
    QFETCH(double, dy);
    QFETCH(bool, exact);
    const BandData d = makeBand(200, -30.0, 5e6, 1e5, 5e7, 0.2);
    const QVector<double> plain = fitColumns<cIfBandRegressCalculation>(d.x, d.y);
    const QVector<double> weighted =
        fitColumns<cIfBandRegressWeightCalculation>(d.x, d.y, QVector<double>(d.x.size(), dy));
    QCOMPARE(weighted.size(), 4);
    for (int i = 0; i < 4; ++i) {
        if (exact)
            QVERIFY2(sameBits(weighted[i], plain[i]), qPrintable(show(weighted) + " vs " + show(plain)));
        else
            QVERIFY2(std::fabs(weighted[i] - plain[i]) <= 1e-9 * std::fabs(plain[i]),
                     qPrintable(show(weighted) + " vs " + show(plain)));
    }
}

void TestFitEngine::zeroSpreadIsWeightedLikeSmallestSpread()
{
    // Single readings (dY = 0) mixed with averaged points: the fit ends normally and
    // is the fit with those dY set to the smallest spread in the table.
    BandData d = makeBand(100, -30.0, 5.0, 0.1, 50.0, 0.2);
    double smallest = kInf;
    for (int i = 0; i < d.dy.size(); ++i) {
        if (i % 7 == 0)
            d.dy[i] = 0.0;
        else
            smallest = qMin(smallest, std::fabs(d.dy[i]));
    }
    QVector<double> replaced = d.dy;
    for (double &v : replaced)
        if (v == 0.0)
            v = smallest;

    cIfBandRegressWeightCalculation fit;
    const QVector<double> p = fitColumns(d.x, d.y, d.dy, &fit);
    QCOMPARE(fit.lastDescent().end, cDescentStats::StepBelowMin);
    QVERIFY(fit.lastDescent().accepted > 0);
    const QVector<double> expected = fitColumns<cIfBandRegressWeightCalculation>(d.x, d.y, replaced);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(sameBits(p[i], expected[i]), qPrintable(show(p) + " vs " + show(expected)));
    QVERIFY2(std::fabs(p[1] - 5.0) < 0.5, qPrintable(show(p)));
}

void TestFitEngine::cancelFromAnotherThread()
{
    // A fit that would run to the cap, slowly; a cancel from another thread ends it.
    class Endless : public cIfBandRegressCalculation
    {
    public:
        mutable std::atomic<int> evaluations{0};
        double sumOfSquares(double, double) const override
        {
            ++evaluations;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            return 1.0;
        }
    };
    Endless fit;
    const BandData d = makeBand(50, -30.0, 5e6, 1e5, 5e7, 0.2);
    fit.setPoints(cFitPoints::fromColumns(d.x, d.y, d.dy));
    fit.setParameters({1.0, 2.0, 3.0, 4.0});
    std::thread worker([&fit] { fit.calculate(); });
    while (fit.evaluations.load() < 20)
        std::this_thread::yield();
    fit.requestCancel();
    worker.join();
    QVERIFY(fit.wasCancelled());
    QCOMPARE(fit.lastDescent().end, cDescentStats::Cancelled);
    QVERIFY(fit.lastDescent().trials < cIfBandRegressCalculation::kMaxDescentTrials);
    QCOMPARE(fit.parameters().size(), 2); // the first stage's values; never used

    // A cancel requested before the fit starts stops it after the first stage.
    cIfBandRegressCalculation early;
    early.setPoints(cFitPoints::fromColumns(d.x, d.y));
    early.requestCancel();
    early.calculate();
    QVERIFY(early.wasCancelled());
    QCOMPARE(early.lastDescent().end, cDescentStats::NotRun);
}

QTEST_GUILESS_MAIN(TestFitEngine)
#include "tst_fit_engine.moc"
