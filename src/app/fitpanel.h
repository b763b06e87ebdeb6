#ifndef KESTRAME_FITPANEL_H
#define KESTRAME_FITPANEL_H

// The Calculation dock: the fit method, Calculate, and the results table. The fit
// belongs to the table it was made of: any change of the table marks it out of date
// at once, and going back to that table makes it current again.

#include <QObject>
#include <QVector>

#include <optional>

#include "table/pointtable.h"
#include "fit/fitresult.h"
#include "fit/fitresulttext.h"
#include "fit/regressfactory.h"

class PointModel;
class QTableWidgetItem;
class StatusLine;
class QWidget;
namespace Ui {
class MainWindow;
}

class FitPanel : public QObject
{
    Q_OBJECT

public:
    FitPanel(Ui::MainWindow *ui, const PointModel *model, StatusLine *status,
             QWidget *window);

    // Fits the table as it is now. Asked for while a fit runs (a sweep ending under the
    // user's fit), it fits the whole table again once that one is done.
    void calculate();
    void setDialogDelay(int ms) { dialogDelayMs = ms; }
    // What makes the fit object for a method (a test's fit that never ends, or throws).
    void setFactory(const cRegressCalculationFactory &chosen) { factory = chosen; }

    const std::optional<FitResult> &fit() const { return shown; }
    bool isCurrent() const { return current; }
    // The fit while it is the table's; none once out of date.
    std::optional<FitResult> currentFit() const { return current ? shown : std::nullopt; }
    // The method the dock has chosen.
    FitMethod method() const;
    // "<method>: <parameters>" for a plot's heading, while the fit is the table's; else empty.
    QString summaryLine() const;

    // After every change of the table, however made.
    void tableChanged();
    void copyResults();

signals:
    // The fit drawn changed, or went out of date, or current again, or went.
    void fitChanged();

private:
    void calculateOnce();
    void setCurrent(bool isCurrent);
    void removeFit();
    void showResults();
    bool tableIsFitted() const;
    static QString copiedText(const QTableWidgetItem *item);

    Ui::MainWindow *ui;
    const PointModel *model;
    StatusLine *status;
    QWidget *window;
    int dialogDelayMs = 500;
    cRegressCalculationFactory factory;
    // Calculate asked for while a fit runs waits for it, so that two fits never run at once.
    enum class State { Idle, Fitting, FittingThenAgain } state = State::Idle;
    std::optional<FitResult> shown;
    QVector<cFitResultRow> resultRows;
    TablePoints fitTable; // the table the fit was made of, a copy of its own
    bool current = true;
};

#endif
