// The Calculate command in the main window: method choice, the curve in graph 1,
// the status line, degenerate tables and Cancel.

#include "app/mainwindow.h"
#include "support/modaldriver.h"
#include "support/samebits.h"
#include "support/windowui.h"

#include "data/frequencytext.h"
#include "data/numbertext.h"
#include "fit/bandregresscalculation.h"
#include "fit/regressfactory.h"
#include "plot/plotdata.h"
#include "plot/pointplot.h"

#include "fit/banddata.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QProgressDialog>
#include "table/pointtable.h"
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

#include "qcustomplot.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <cmath>
#include <limits>
#include <new>
#include <thread>


namespace {

const double kInf = std::numeric_limits<double>::infinity();

struct Curve
{
    QVector<double> keys, values;
};

Curve graph1(MainWindow &w)
{
    Curve c;
    const auto data = WindowUi(w)->wPlot->graph(1)->data();
    for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
        c.keys << it->key;
        c.values << it->value;
    }
    return c;
}

void calculate(MainWindow &w) { WindowUi(w)->pbCalculate->click(); }

// Calculate's progress dialog shows as soon as the fit has not ended at once.
void showFitDialogAtOnce(MainWindow &w)
{
    MainWindow::Delays delays;
    delays.fitDialogMs = 0;
    w.setDelays(delays);
}

// Makes the window's Calculate build its unweighted fit with make (the other methods
// keep the library's); an empty make gives the library's back.
void replaceUnweightedFit(MainWindow &w, std::function<std::unique_ptr<cAbstractRegressCalculation>()> make)
{
    if (!make) {
        w.setFitFactory(createRegressCalculation);
        return;
    }
    const cRegressCalculationFactory factory = [make](FitMethod method) {
        return method == FitMethod::Unweighted ? make() : createRegressCalculation(method);
    };
    w.setFitFactory(factory);
}

// Chooses the method in the combo by the name its row carries.
void chooseMethod(MainWindow &w, FitMethod method)
{
    QComboBox *combo = WindowUi(w)->cbCalculationType;
    const int row = combo->findData(fitMethodName(method));
    QVERIFY(row >= 0);
    combo->setCurrentIndex(row);
}

void addBand(MainWindow &w, const BandData &d)
{
    for (int i = 0; i < d.x.size(); ++i)
        addPoint(w, d.x[i], d.y[i], d.dy[i]);
    w.updateGraph();
}

QString expectedMessage(const QVector<double> &p)
{
    return QString("Parameters A = %1; Fc = %2; Fb = %3; Ft = %4").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]);
}

// A fit that only ends when cancelled.
class Endless : public cIfBandRegressCalculation
{
public:
    double sumOfSquares(double, double) const override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1.0;
    }
};

// A change of the table made by a command of a kind the window does not know: the
// X of every row times 1000, set on the items behind the model's back.
class ScaleAllX : public QUndoCommand
{
public:
    explicit ScaleAllX(PointTableModel *model)
        : QUndoCommand(QStringLiteral("Scale X")),
          model(model)
    {
        for (int row = 0; row < model->rowCount(); ++row)
            before << model->index(row, 0).data(Qt::DisplayRole).toDouble();
    }
    void redo() override { set(1000.0); }
    void undo() override { set(1.0); }

private:
    void set(double factor)
    {
        for (int row = 0; row < before.size(); ++row)
            model->storeCell(row, 0, before[row] * factor);
    }
    PointTableModel *model;
    QVector<double> before;
};

using TableChange = std::function<void(MainWindow &)>;

QUndoStack *undoStack(MainWindow &w) { return w.findChild<QUndoStack *>(); }
void undo(MainWindow &w) { WindowUi(w).child<QAction>("actionUndo")->trigger(); }
void redo(MainWindow &w) { WindowUi(w).child<QAction>("actionRedo")->trigger(); }

QStringList resultNames(MainWindow &w)
{
    auto *table = w.findChild<QTableWidget *>("twResults");
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row)
        names << table->item(row, 0)->text();
    return names;
}

QString resultValue(MainWindow &w, const QString &name)
{
    auto *table = w.findChild<QTableWidget *>("twResults");
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == name)
            return table->item(row, 1)->text();
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(TableChange)

class TestFitCalculate : public QObject
{
    Q_OBJECT

private slots:
    void init() { clearSettings(); } // a method chosen by the test before is remembered
    void emptyTableShowsNan();
    void curveCoversAxisRangeWithoutRescaling();
    void methodChoiceTakesEffectAtCalculate();
    void degenerateTablesEnd_data();
    void degenerateTablesEnd();
    void cancelLeavesEverythingAsItWas();
    void fitThatThrowsLeavesLastFit_data();
    void fitThatThrowsLeavesLastFit();
    void resultsTable_data();
    void resultsTable();
    void residualStripFollowsFitAndUpdate();
    void levenbergMarquardtMethods_data();
    void levenbergMarquardtMethods();
    void calculateRunsOnceAtATime();
    void fitFollowsTheTable_data();
    void fitFollowsTheTable();
    void emptyTableRemovesTheFit();
    void hintGivesBackTheLineAsItNowStands();
};

void TestFitCalculate::emptyTableShowsNan()
{
    MainWindow w;
    QCustomPlot *plot = WindowUi(w)->wPlot;
    const QCPRange x = plot->xAxis->range(), y = plot->yAxis->range();
    QVERIFY(!w.lastFit());

    calculate(w);
    QCOMPARE(statusText(w), QStringLiteral("Parameters A = nan; Fc = nan; Fb = nan; Ft = nan"));
    const Curve c = graph1(w);
    QCOMPARE(c.keys.size(), PointPlot::kCurveSamples);
    for (double v : c.values)
        QVERIFY(std::isnan(v));
    QVERIFY(w.lastFit());
    QCOMPARE(plot->xAxis->range(), x);
    QCOMPARE(plot->yAxis->range(), y);
}

void TestFitCalculate::curveCoversAxisRangeWithoutRescaling()
{
    MainWindow w;
    QCustomPlot *plot = WindowUi(w)->wPlot;
    addBand(w, makeBand(60, -30.0, 5e6, 1e5, 5e7, 0.2));
    // A range the curve leaves on both axes: still not rescaled.
    plot->xAxis->setRange(2e5, 8e7);
    plot->yAxis->setRange(-35.0, -31.0);
    const QCPRange x = plot->xAxis->range(), y = plot->yAxis->range();

    calculate(w);
    const std::optional<FitResult> first = w.lastFit();
    QVERIFY(first);
    QCOMPARE(first->method, FitMethod::Unweighted);
    const QVector<double> p = first->parameters();
    QCOMPARE(p.size(), 4);
    QVERIFY(std::fabs(p[1] - 5e6) < 0.5e6);
    QCOMPARE(statusText(w), expectedMessage(p));

    // Evenly spaced in log X from one end of the visible range to the other.
    const Curve c = graph1(w);
    QVERIFY(c.keys.size() >= 200);
    QCOMPARE(c.keys, logSpacedKeys(x, c.keys.size()));
    QCOMPARE(c.keys.first(), x.lower);
    QCOMPARE(c.keys.last(), x.upper);
    for (int i = 0; i < c.keys.size(); ++i)
        QVERIFY(sameBits(c.values[i], cIfBandRegressCalculation::bandLevel(c.keys[i], p[0], p[1])));
    QCOMPARE(plot->xAxis->range(), x);
    QCOMPARE(plot->yAxis->range(), y);

    // Again on an unchanged table: the same result, message and curve.
    const QString message = statusText(w);
    calculate(w);
    QCOMPARE(w.lastFit()->parameters(), first->parameters());
    QCOMPARE(statusText(w), message);
    QCOMPARE(graph1(w).values, c.values);

    // A new table and a narrower range: graph 1 is replaced, not added to.
    WindowUi(w)->actionClear->trigger();
    addBand(w, makeBand(40, -20.0, 2e6, 1e5, 2e7, 0.2, 7));
    plot->xAxis->setRange(1e6, 3e6);
    calculate(w);
    const Curve d = graph1(w);
    QCOMPARE(d.keys.size(), PointPlot::kCurveSamples);
    QCOMPARE(d.keys.first(), 1e6);
    QCOMPARE(d.keys.last(), 3e6);
    QVERIFY(std::fabs(w.lastFit()->parameters()[0] + 20.0) < 0.5);
}

void TestFitCalculate::methodChoiceTakesEffectAtCalculate()
{
    MainWindow w;
    QComboBox *method = WindowUi(w)->cbCalculationType;
    // dY differs from point to point, so the weighted fit gives other numbers.
    BandData d = makeBand(40, -30.0, 5.0, 0.1, 50.0, 0.5, 3);
    for (int i = 0; i < d.dy.size(); ++i)
        d.dy[i] = i % 2 ? 0.1 : 2.0;
    addBand(w, d);

    QCOMPARE(method->currentData().toString(), QStringLiteral("unweighted"));
    calculate(w);
    const std::optional<FitResult> plain = w.lastFit();
    QCOMPARE(plain->method, FitMethod::Unweighted);
    const QString plainMessage = statusText(w);
    const Curve plainCurve = graph1(w);

    chooseMethod(w, FitMethod::Weighted);
    QCOMPARE(w.lastFit()->method, FitMethod::Unweighted);
    QCOMPARE(w.lastFit()->parameters(), plain->parameters());
    QCOMPARE(statusText(w), plainMessage);
    QCOMPARE(graph1(w).values, plainCurve.values);

    calculate(w);
    QCOMPARE(w.lastFit()->method, FitMethod::Weighted);
    QVERIFY(statusText(w) != plainMessage);
    const QString weightedMessage = statusText(w);
    const std::optional<FitResult> weighted = w.lastFit();

    // An index that selects no method: nothing happens.
    method->setCurrentIndex(-1);
    calculate(w);
    QCOMPARE(w.lastFit()->method, FitMethod::Weighted);
    QCOMPARE(w.lastFit()->parameters(), weighted->parameters());
    QCOMPARE(statusText(w), weightedMessage);
}

void TestFitCalculate::degenerateTablesEnd_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("table");
    QTest::newRow("unweighted, inf level") << "unweighted" << "inf";
    QTest::newRow("weighted, inf level") << "weighted" << "inf";
    QTest::newRow("weighted, every dY 0") << "weighted" << "dy0";
    QTest::newRow("weighted, one dY 0") << "weighted" << "one dy0";
    QTest::newRow("unweighted, one point") << "unweighted" << "one";
}

// Each of these used to hang the window; they end, and the result is shown.
void TestFitCalculate::degenerateTablesEnd()
{
    QFETCH(QString, method);
    QFETCH(QString, table);
    MainWindow w;
    BandData d = makeBand(30, -30.0, 5.0, 0.1, 50.0, 0.3, 11);
    if (table == "inf") {
        d.y[4] = kInf;
    } else if (table == "dy0") {
        d.dy.fill(0.0);
    } else if (table == "one dy0") {
        d.dy[0] = 0.0;
    } else if (table == "one") {
        d.x.resize(1);
        d.y.resize(1);
        d.dy.resize(1);
    }
    addBand(w, d);
    chooseMethod(w, *fitMethodFromName(method));
    calculate(w);
    QVERIFY(w.lastFit());
    QVERIFY(statusText(w).startsWith("Parameters A = "));
    QCOMPARE(graph1(w).keys.size(), PointPlot::kCurveSamples);
    const QVector<double> p = w.lastFit()->parameters();
    if (table == "one")
        QVERIFY(!std::isfinite(p[0]) || !std::isfinite(p[1]));
    if (table == "dy0" || table == "one dy0")
        for (double v : p)
            QVERIFY(std::isfinite(v));

    if (table == "dy0") {
        // Every dY 0 weighs all points alike: the unweighted fit's message.
        const QString weighted = statusText(w);
        chooseMethod(w, FitMethod::Unweighted);
        calculate(w);
        QCOMPARE(statusText(w), weighted);
    }
}

void TestFitCalculate::levenbergMarquardtMethods_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("weighted");
    QTest::newRow("LM") << "lm" << false;
    QTest::newRow("LM, weighted") << "lm-weighted" << true;
}

void TestFitCalculate::levenbergMarquardtMethods()
{
    QFETCH(QString, method);
    QFETCH(bool, weighted);
    MainWindow w;
    QComboBox *choice = WindowUi(w)->cbCalculationType;
    QCOMPARE(choice->itemText(2), QString("LM; Log Scale"));
    QCOMPARE(choice->itemText(3), QString("LM; Log Scale; +Weight"));

    // X in Hz, where the descent of the first two methods barely moves.
    addBand(w, makeBand(40, -30.0, 5e6, 1e5, 5e7, 0.2, 7));
    chooseMethod(w, *fitMethodFromName(method));
    calculate(w);
    const std::optional<FitResult> fit = w.lastFit();
    QVERIFY(fit);
    QCOMPARE(fit->method, weighted ? FitMethod::LmWeighted : FitMethod::Lm);
    QVERIFY(fit->aError && fit->fcError && fit->rms);
    const QVector<double> p = fit->parameters();
    QVERIFY2(std::fabs(p[0] + 30.0) < 0.2, qPrintable(statusText(w)));
    QVERIFY2(std::fabs(p[1] / 5e6 - 1.0) < 0.05, qPrintable(statusText(w)));
    const QRegularExpression line(
        "^Parameters A = \\S+ \u00b1 \\S+; Fc = \\S+ \u00b1 \\S+; Fb = \\S+; Ft = \\S+; RMS = \\S+ dB$");
    QVERIFY2(line.match(statusText(w)).hasMatch(), qPrintable(statusText(w)));
    const Curve curve = graph1(w);
    QCOMPARE(curve.keys.size(), PointPlot::kCurveSamples);
    QCOMPARE(curve.values.first(), cIfBandRegressCalculation::bandLevel(curve.keys.first(), p[0], p[1]));

    // Too few points: the reason is shown, the last good fit stays (out of date).
    for (int row = 2; row < windowModel(w)->rowCount(); ++row)
        WindowUi(w)->twData->selectRow(row);
    WindowUi(w)->actionDelete_Selection->trigger();
    QCOMPARE(windowModel(w)->rowCount(), 2);
    const Curve shown = graph1(w); // over the range of the two points left
    calculate(w);
    QVERIFY2(statusText(w).startsWith("Fit failed: too few points"), qPrintable(statusText(w)));
    QCOMPARE(w.lastFit()->parameters(), fit->parameters());
    QCOMPARE(w.lastFit()->points, 40);
    QCOMPARE(graph1(w).values, shown.values);
    QVERIFY(!w.fitIsCurrent());
}

void TestFitCalculate::cancelLeavesEverythingAsItWas()
{

    MainWindow w;
    addBand(w, makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2));
    calculate(w);
    const std::optional<FitResult> before = w.lastFit();
    const QString message = statusText(w);
    const Curve curve = graph1(w);
    QVERIFY(before);

    replaceUnweightedFit(w, [] { return std::make_unique<Endless>(); });
    showFitDialogAtOnce(w);
    int dialogs = 0;
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, [&dialogs]() {
        if (auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget())) {
            ++dialogs;
            dialog->cancel();
        }
    });
    poll.start();
    calculate(w);
    poll.stop();
    replaceUnweightedFit(w, nullptr);

    QVERIFY(dialogs > 0);
    QCOMPARE(w.lastFit()->parameters(), before->parameters());
    QCOMPARE(statusText(w), message);
    QCOMPARE(graph1(w).keys, curve.keys);
    QCOMPARE(graph1(w).values, curve.values);

    // The real method is back, and Calculate can run again.
    QVERIFY(WindowUi(w)->pbCalculate->isEnabled());
    calculate(w);
    QCOMPARE(w.lastFit()->parameters(), before->parameters());
    QCOMPARE(statusText(w), message);
}

// "Calculate when done" at the end of a sweep may ask while the user's fit still runs
// (from inside the progress dialog's event loop): it waits for that fit, then fits the
// whole table; no second fit ever runs beside the first.
void TestFitCalculate::calculateRunsOnceAtATime()
{
    static int made;
    made = 0;
    MainWindow w;
    replaceUnweightedFit(w, []() -> std::unique_ptr<cAbstractRegressCalculation> {
        if (made++ == 0)
            return std::make_unique<Endless>();
        return std::make_unique<cIfBandRegressCalculation>();
    });
    showFitDialogAtOnce(w);
    addBand(w, makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2));
    bool disabledWhileRunning = false;
    int madeWhileRunning = -1;
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, [&]() {
        auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!dialog || madeWhileRunning >= 0)
            return;
        disabledWhileRunning = !WindowUi(w)->pbCalculate->isEnabled();
        addPoint(w, 6e7, -45.0, 0.2); // a point that came in since the first fit began
        QMetaObject::invokeMethod(&w, "on_pbCalculate_clicked"); // as the sweep's end does
        madeWhileRunning = made;
        dialog->cancel();
    });
    poll.start();
    calculate(w);
    poll.stop();
    replaceUnweightedFit(w, nullptr);

    QVERIFY(disabledWhileRunning);
    QCOMPARE(madeWhileRunning, 1);
    QCOMPARE(made, 2);
    QVERIFY(w.lastFit());
    QCOMPARE(w.lastFit()->points, 31);
    QVERIFY(WindowUi(w)->pbCalculate->isEnabled());
}

void TestFitCalculate::fitThatThrowsLeavesLastFit_data()
{
    QTest::addColumn<bool>("afterDialog");
    QTest::newRow("before the progress dialog") << false;
    QTest::newRow("with the progress dialog up") << true;
}

void TestFitCalculate::fitThatThrowsLeavesLastFit()
{
    QFETCH(bool, afterDialog);
    // Throws out of the descent: at once, or once the progress dialog is up.
    static std::atomic<bool> armed;
    class Throwing : public cIfBandRegressCalculation
    {
    public:
        double sumOfSquares(double, double) const override
        {
            if (armed)
                throw std::bad_alloc();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1.0;
        }
    };
    armed = !afterDialog;

    MainWindow w;
    addBand(w, makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2));
    calculate(w);
    const std::optional<FitResult> before = w.lastFit();
    const Curve curve = graph1(w);
    QVERIFY(before);

    replaceUnweightedFit(w, [] { return std::make_unique<Throwing>(); });
    if (afterDialog)
        showFitDialogAtOnce(w);
    bool dialogSeen = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, [&dialogSeen]() {
        if (qobject_cast<QProgressDialog *>(QApplication::activeModalWidget())) {
            dialogSeen = true;
            armed = true;
        }
    });
    poll.start();
    calculate(w);
    poll.stop();
    replaceUnweightedFit(w, nullptr);

    if (afterDialog)
        QVERIFY(dialogSeen);
    QCOMPARE(statusText(w), QStringLiteral("Fit failed: std::bad_alloc"));
    QCOMPARE(w.lastFit()->parameters(), before->parameters());
    QCOMPARE(graph1(w).keys, curve.keys);
    QCOMPARE(graph1(w).values, curve.values);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestFitCalculate::resultsTable_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("lm");
    QTest::newRow("descent") << "unweighted" << false;
    QTest::newRow("descent, weighted") << "weighted" << false;
    QTest::newRow("LM") << "lm" << true;
    QTest::newRow("LM, weighted") << "lm-weighted" << true;
}

// The last fit as name/value rows, the numbers as in the status line; Ctrl+C copies.
void TestFitCalculate::resultsTable()
{
    QFETCH(QString, method);
    QFETCH(bool, lm);
    MainWindow w;
    auto *table = w.findChild<QTableWidget *>("twResults");
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    addBand(w, makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2, 7));
    chooseMethod(w, *fitMethodFromName(method));
    calculate(w);

    QStringList names, values;
    for (int row = 0; row < table->rowCount(); ++row) {
        names << table->item(row, 0)->text();
        values << table->item(row, 1)->text();
    }
    QStringList expectedNames = {"Method", "Points", "A (dB)", "Fc", "Fb", "Ft"};
    if (lm)
        expectedNames << QString::fromUtf8("\u00b1A (dB)") << QString::fromUtf8("\u00b1Fc") << "RMS (dB)";
    QCOMPARE(names, expectedNames);
    QCOMPARE(values[0], WindowUi(w)->cbCalculationType->currentText());
    QCOMPARE(values[1], QString("30"));
    const QVector<double> p = w.lastFit()->parameters();
    // Levels as plain numbers; Fc, Fb and Ft in Hz with their prefix.
    for (int i = 1; i < 4; ++i)
        QVERIFY2(values[2 + i].endsWith(" MHz") || values[2 + i].endsWith(" kHz"), qPrintable(values[2 + i]));
    for (int i = lm ? 2 : 1; i < 4; ++i)
        QCOMPARE(values[2 + i], frequencyText(p[i], 6));
    if (!lm) {
        QCOMPARE(values[2], QString("%1").arg(p[0]));
        QCOMPARE(values[3], frequencyText(p[1], 6));
    }
    QVERIFY(statusText(w).contains(QString("Fc = %1").arg(p[1]))); // the status line keeps its form
    // The plot marks Fc, over the band from Fb to Ft.
    QCustomPlot *plot = WindowUi(w)->wPlot;
    int fcLabels = 0, bands = 0;
    for (int i = 0; i < plot->itemCount(); ++i) {
        if (auto *label = qobject_cast<QCPItemText *>(plot->item(i)))
            fcLabels += label->text() == "Fc" && label->position->key() == p[1];
        if (auto *band = qobject_cast<QCPItemRect *>(plot->item(i)))
            bands += band->topLeft->key() == p[2] && band->bottomRight->key() == p[3];
    }
    QCOMPARE(fcLabels, 1);
    QCOMPARE(bands, 1);
    // Every header says what its number is; Fb and Ft are no level on the curve.
    for (int row = 0; row < table->rowCount(); ++row)
        QVERIFY2(!table->item(row, 0)->toolTip().isEmpty(), qPrintable(names[row]));
    for (int row : {4, 5})
        QVERIFY(table->item(row, 0)->toolTip().contains("twice its minimum")
                && table->item(row, 0)->toolTip().contains("not a level on the curve"));
    if (lm) {
        // Each uncertainty to two significant digits, its value to the same place;
        // the status line keeps every number as it was.
        const FitResult r = *w.lastFit();
        const QString fcUnit = values[3].section(' ', 1);
        QCOMPARE(values[7].section(' ', 1), fcUnit);
        const double scale = fcUnit == "MHz" ? 1e6 : 1e3;
        const struct { QString value, error; double number, uncertainty; } rounded[] = {
            {values[2], values[6], p[0], *r.aError},
            {values[3].section(' ', 0, 0), values[7].section(' ', 0, 0), p[1] / scale, *r.fcError / scale}};
        for (const auto &c : rounded) {
            QString digits = c.error;
            digits.remove('.');
            while (digits.startsWith('0'))
                digits.remove(0, 1);
            QCOMPARE(digits.size(), 2);
            QCOMPARE(c.value.section('.', 1).size(), c.error.section('.', 1).size());
            const double place = std::pow(10.0, -c.error.section('.', 1).size());
            QVERIFY(std::fabs(c.value.toDouble() - c.number) <= place / 2 * 1.0001);
            QVERIFY(std::fabs(c.error.toDouble() - c.uncertainty) <= place / 2 * 1.0001);
        }
        QCOMPARE(values[8], QString("%1").arg(*r.rms));
        for (double v : {p[0], *r.aError, *r.fcError, *r.rms})
            QVERIFY(statusText(w).contains(QString("%1").arg(v)));
    }

    // Two cells of a column and a whole row, copied as TAB-separated lines.
    w.show();
    WindowUi(w)->dwCalculation->show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.dockWidgetArea(WindowUi(w)->dwCalculation), Qt::RightDockWidgetArea);
    QCOMPARE(table->verticalScrollBar()->maximum(), 0); // every row in sight
    table->clearSelection();
    table->item(2, 0)->setSelected(true);
    table->item(2, 1)->setSelected(true);
    table->item(3, 1)->setSelected(true);
    QApplication::clipboard()->clear();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // A copy gives the full-precision numbers, in Hz and without the unit.
    QCOMPARE(QApplication::clipboard()->text(),
             QString("A (dB)\t%1\n\t%2\n").arg(numberText(p[0]), numberText(p[1])));
    auto *copy = table->findChild<QAction *>("actionCopyResults");
    QVERIFY(copy);
    QCOMPARE(table->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(table->actions(), QList<QAction *>{copy});
    QCOMPARE(copy->text(), QString("Copy"));
}

void TestFitCalculate::residualStripFollowsFitAndUpdate()
{
    MainWindow w;
    QCustomPlot *plot = WindowUi(w)->wPlot;
    QCOMPARE(plot->axisRectCount(), 2);
    QCPAxisRect *strip = plot->axisRect(1);
    QVERIFY(!strip->visible());
    addBand(w, makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2, 7));
    QVERIFY(!strip->visible());
    WindowUi(w)->cbCalculationType->setCurrentIndex(2);
    calculate(w);
    QVERIFY(strip->visible());

    auto verifyResiduals = [&] {
        const QVector<double> p = w.lastFit()->parameters();
        const PlotPoints points = plotPoints(windowModel(w));
        QCPGraph *residuals = strip->graphs().value(0);
        QVERIFY(residuals);
        QCOMPARE(residuals->dataCount(), points.keys.size());
        for (int i = 0; i < points.keys.size(); ++i) {
            QCOMPARE(residuals->data()->at(i)->key, points.keys[i]);
            QCOMPARE(residuals->data()->at(i)->value,
                     points.values[i] - cIfBandRegressCalculation::bandLevel(points.keys[i], p[0], p[1]));
        }
    };
    verifyResiduals();
    // A point added after the fit shows its residual at the next Update Graph.
    addPoint(w, 2e7, -20, 0.5);
    w.updateGraph();
    verifyResiduals();
    QCOMPARE(strip->graphs().value(0)->dataCount(), 31);
}

void TestFitCalculate::fitFollowsTheTable_data()
{
    QTest::addColumn<TableChange>("before"); // to the table the fit is made of
    QTest::addColumn<TableChange>("change");
    QTest::addColumn<TableChange>("back"); // to exactly that table again
    QTest::addColumn<bool>("ownStatus"); // the change says something of its own
    const TableChange nothing = [](MainWindow &) {};

    QTest::newRow("add") << nothing << TableChange([](MainWindow &w) { addPoint(w, 2e7, -40, 0.3); })
                         << TableChange(undo) << false;
    QTest::newRow("edit in place") << nothing << TableChange([](MainWindow &w) {
        windowModel(w)->setData(windowModel(w)->index(3, 1), -10.0);
    }) << TableChange(undo) << false;
    QTest::newRow("delete") << nothing << TableChange([](MainWindow &w) {
        WindowUi(w)->twData->selectRow(2);
        WindowUi(w)->actionDelete_Selection->trigger();
    }) << TableChange(undo) << false;
    QTest::newRow("open") << nothing << TableChange([](MainWindow &w) {
        openLines(w, "2e7 -40 0.3\n3e7 -43 0.3\n");
        QCOMPARE(windowModel(w)->rowCount(), 32);
    }) << TableChange(undo) << true;
    QTest::newRow("paste") << nothing << TableChange([](MainWindow &w) {
        QApplication::clipboard()->setText(QStringLiteral("2e7\t-40\t0.3\n"));
        WindowUi(w).child<QAction>("actionPasteData")->trigger();
        QCOMPARE(windowModel(w)->rowCount(), 31);
    }) << TableChange(undo) << true;
    QTest::newRow("Scale X") << nothing << TableChange([](MainWindow &w) {
        ModalDriver driver;
        driver.run([&] { WindowUi(w).child<QAction>("actionScaleX")->trigger(); }, {[](QWidget *modal) {
                       auto *dialog = qobject_cast<QInputDialog *>(modal);
                       QVERIFY2(dialog, "expected Scale X's question");
                       dialog->setTextValue(QStringLiteral("kHz"));
                       dialog->accept();
                   }});
        QCOMPARE(driver.unexpected, 0);
    }) << TableChange(undo) << true;
    QTest::newRow("a command of a new kind") << nothing << TableChange([](MainWindow &w) {
        undoStack(w)->push(new ScaleAllX(windowModel(w)));
    }) << TableChange(undo) << false;
    QTest::newRow("undo") << nothing << TableChange(undo) << TableChange(redo) << false;
    QTest::newRow("redo") << TableChange(undo) << TableChange(redo) << TableChange(undo) << false;
    // After an undo and a new step the stack is where it was, but the table is not;
    // the same point again makes the same table.
    QTest::newRow("undo, then another step") << nothing << TableChange([](MainWindow &w) {
        undo(w);
        addPoint(w, 2e7, -40, 0.3);
        QCOMPARE(windowModel(w)->rowCount(), 30);
    }) << TableChange([](MainWindow &w) {
        undo(w);
        const BandData band = makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2, 7);
        addPoint(w, band.x[29], band.y[29], band.dy[29]);
    }) << false;
}

// A fit belongs to the table it was made of: any change marks it out of date at
// once, and the way back to exactly that table makes it current again.
void TestFitCalculate::fitFollowsTheTable()
{
    QFETCH(TableChange, before);
    QFETCH(TableChange, change);
    QFETCH(TableChange, back);
    QFETCH(bool, ownStatus);
    MainWindow w;
    addBand(w, makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2, 7));
    before(w);
    chooseMethod(w, FitMethod::Lm);
    calculate(w);
    const int points = windowModel(w)->rowCount();
    const QString parameters = statusText(w);
    QVERIFY(parameters.startsWith("Parameters "));
    QCustomPlot *plot = WindowUi(w)->wPlot;
    const auto curveAlpha = [&] { return plot->graph(1)->pen().color().alpha(); };
    QCOMPARE(curveAlpha(), 255);
    QCOMPARE(resultNames(w).value(0), QString("Method"));

    // Each step of the change, and of the way back, is drawn once: the fit's new look
    // comes with the points. (A replot the plot had queued before comes first.)
    QApplication::processEvents();
    QSignalSpy replots(plot, &QCustomPlot::afterReplot);
    QSignalSpy steps(undoStack(w), &QUndoStack::indexChanged);
    change(w);
    QVERIFY(steps.count() > 0);
    QCOMPARE(replots.count(), steps.count());
    QVERIFY(!w.fitIsCurrent());
    QCOMPARE(resultNames(w).value(0), QString("Out of date"));
    QCOMPARE(resultValue(w, "Out of date"), QString("the table changed after this fit (Calculate again)"));
    QCOMPARE(resultValue(w, "Points"), QString::number(points));
    if (ownStatus)
        QVERIFY2(!statusText(w).startsWith("Parameters ") && !statusText(w).isEmpty(), qPrintable(statusText(w)));
    else
        QCOMPARE(statusText(w), QString("Out of date: the table changed after this fit (Calculate again)"));
    QVERIFY(curveAlpha() < 255);
    QVERIFY(plot->graph(1)->dataCount() > 0);
    // The points are drawn as the table now is.
    QCOMPARE(plot->graph(0)->dataCount(), windowModel(w)->rowCount());

    back(w);
    QCOMPARE(replots.count(), steps.count());
    QVERIFY(w.fitIsCurrent());
    QCOMPARE(resultNames(w).value(0), QString("Method"));
    if (!ownStatus)
        QCOMPARE(statusText(w), parameters);
    QCOMPARE(curveAlpha(), 255);
    QCOMPARE(plot->graph(0)->dataCount(), points);
}

// A table left empty, by Clear Data or by undoing its points, takes the fit along.
void TestFitCalculate::emptyTableRemovesTheFit()
{
    for (bool byUndo : {false, true}) {
        MainWindow w;
        addBand(w, makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2, 7));
        calculate(w);
        QCustomPlot *plot = WindowUi(w)->wPlot;
        QVERIFY(plot->itemCount() > 0);
        if (byUndo)
            while (windowModel(w)->rowCount() > 0)
                undo(w);
        else
            WindowUi(w)->actionClear->trigger();
        QVERIFY(!w.lastFit());
        QCOMPARE(plot->graph(1)->dataCount(), 0);
        QCOMPARE(plot->itemCount(), 0); // the Fc mark
        QVERIFY(!plot->axisRect(1)->visible()); // the residuals
        QCOMPARE(w.findChild<QTableWidget *>("twResults")->rowCount(), 0);
        QVERIFY(!statusText(w).startsWith("Parameters ") && !statusText(w).startsWith("Out of date"));
        // The points back do not bring a fit back.
        if (byUndo)
            redo(w);
        else
            undo(w);
        QVERIFY(windowModel(w)->rowCount() > 0);
        QVERIFY(!w.lastFit());
        QCOMPARE(plot->graph(1)->dataCount(), 0);
    }
}

// A comma hint covers the fit's line for a few seconds: a change meanwhile puts the fit
// out of date (or takes it away), and what the hint gives back says so.
void TestFitCalculate::hintGivesBackTheLineAsItNowStands()
{
    for (bool emptied : {false, true}) {
        MainWindow w;
        addBand(w, makeBand(30, -30.0, 5e6, 1e5, 5e7, 0.2, 7));
        calculate(w);
        QVERIFY(statusText(w).startsWith("Parameters "));
        auto *box = WindowUi(w).child<QAbstractSpinBox>("dsbGeneratorLevel");
        QVERIFY(box);
        box->findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(box, QStringLiteral("1,"));
        QCOMPARE(statusText(w), QStringLiteral("Use a point as the decimal separator"));
        if (emptied)
            WindowUi(w)->actionClear->trigger();
        else
            addPoint(w, 2e7, -40, 0.3);
        QCOMPARE(statusText(w), QStringLiteral("Use a point as the decimal separator"));
        WindowUi(w)->statusBar->clearMessage(); // the hint's time is up
        QCOMPARE(statusText(w), emptied ? QString() : QStringLiteral("Out of date: the table changed after this fit (Calculate again)"));
    }
}

QTEST_MAIN(TestFitCalculate)
#include "tst_fit_calculate.moc"
