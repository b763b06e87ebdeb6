#include "app/fitpanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHash>
#include <QTableWidget>
#include <QUndoStack>

#include <cmath>
#include <memory>

#include "app/fitprogress.h"
#include "app/pointcommands.h"
#include "app/statusline.h"
#include "data/numbertext.h"
#include "fit/fitrunner.h"
#include "fit/regresscalculation.h"
#include "fit/regressfactory.h"
#include "ui_mainwindow.h"

namespace {

// The full-precision number a copy of a cell gives: frequencies in Hz, without the unit.
constexpr int kCopiedRole = Qt::UserRole;

QString outOfDateMessage()
{
    return FitPanel::tr("Out of date: the table changed after this fit (Calculate again)");
}

QString resultTip(const QString &name)
{
    static const QHash<QString, QString> tips = {
        {QStringLiteral("Method"), FitPanel::tr("The fit method that gave these results.")},
        {QStringLiteral("Out of date"), FitPanel::tr("The points in the table are no longer those this fit "
                                                     "was made of; Calculate fits them again.")},
        {QStringLiteral("Points"), FitPanel::tr("How many points of the table the fit used.")},
        {QStringLiteral("A (dB)"), FitPanel::tr("The fitted pass-band level A of the curve "
                                                "L(x) = A \u2212 10\u00b7log10(1 + (x/Fc)\u00b2).")},
        {QStringLiteral("Fc"), FitPanel::tr("The fitted corner frequency: the curve is 3 dB below A there.")},
        {QStringLiteral("Fb"), FitPanel::tr("The frequency below Fc at which, with A held at its fitted value, "
                                            "the sum of squares of the fit reaches twice its minimum: the low "
                                            "end of a bracket of Fc's uncertainty, not a level on the curve.")},
        {QStringLiteral("Ft"), FitPanel::tr("The frequency above Fc at which, with A held at its fitted value, "
                                            "the sum of squares of the fit reaches twice its minimum: the high "
                                            "end of a bracket of Fc's uncertainty, not a level on the curve.")},
        {QStringLiteral("\u00b1A (dB)"), FitPanel::tr("The standard error of A.")},
        {QStringLiteral("\u00b1Fc"), FitPanel::tr("The standard error of Fc.")},
        {QStringLiteral("RMS (dB)"), FitPanel::tr("The root mean square of the residuals.")},
    };
    return tips.value(name);
}

} // namespace

FitPanel::FitPanel(Ui::MainWindow *ui, const PointModel *model, StatusLine *status,
                   QWidget *window)
    : QObject(window),
      ui(ui),
      model(model),
      status(status),
      window(window),
      factory(createRegressCalculation)
{
    // The combo's texts stay the window's own; each row carries its method's name.
    const int rows = qMin(ui->cbCalculationType->count(), int(std::size(kFitMethods)));
    for (int row = 0; row < rows; ++row)
        ui->cbCalculationType->setItemData(row, fitMethodName(kFitMethods[row]));
    // Ctrl+C while the table has the focus, and "Copy" in its context menu.
    auto *copy = new QAction(tr("Copy"), ui->twResults);
    copy->setObjectName(QStringLiteral("actionCopyResults"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &FitPanel::copyResults);
    ui->twResults->addAction(copy);
    ui->twResults->setContextMenuPolicy(Qt::ActionsContextMenu);
}

FitMethod FitPanel::method() const
{
    return fitMethodFromName(ui->cbCalculationType->currentData().toString()).value_or(FitMethod::Lm);
}

void FitPanel::calculate()
{
    if (state != State::Idle) {
        state = State::FittingThenAgain;
        return;
    }
    ui->pbCalculate->setEnabled(false);
    do {
        state = State::Fitting;
        calculateOnce();
    } while (state == State::FittingThenAgain);
    state = State::Idle;
    ui->pbCalculate->setEnabled(true);
}

// The fit runs on a worker thread over the table's points taken here, at the click,
// on the GUI thread, so the window does not freeze; after about half a second a modal
// progress dialog offers Cancel. The new result replaces the fit only when the fit
// completed, so a cancelled fit leaves the fit, the plot and the status bar as they were.
void FitPanel::calculateOnce()
{
    const std::optional<FitMethod> method = fitMethodFromName(ui->cbCalculationType->currentData().toString());
    if (!method)
        return;
    std::unique_ptr<cAbstractRegressCalculation> calc = factory(*method);
    if (!calc)
        return;
    const TablePoints table = model->points(); // the table as it is now
    calc->setPoints(cFitPoints::fromColumns(table.x, table.y, table.dy));
    FitRunner runner(std::move(calc));
    FitProgressOptions progress;
    progress.dialogDelayMs = dialogDelayMs;
    waitWithProgress(runner, window, progress);
    switch (runner.end()) {
    case FitRunner::End::Cancelled:
        return;
    case FitRunner::End::Failed:
        // A fit that threw says so and, like a cancelled one, leaves the last fit drawn.
        status->show(tr("Fit failed: %1").arg(runner.failure()));
        return;
    case FitRunner::End::Completed:
        break;
    }
    const FitResult result = runner.result();
    // A method that gave up says why and leaves the last good fit drawn.
    if (result.ok) {
        shown = result;
        // Not shared with the table: its next change would copy all of it then.
        fitTable = ownCopy(table);
        current = true;
        resultRows = fitResultRows(result, ui->cbCalculationType->currentText());
        showResults();
        emit fitChanged();
    }
    status->show(result.statusMessage());
    // Points measured while it ran: the fit is already behind the table, or has no
    // table left.
    if (result.ok && !tableIsFitted()) {
        if (model->rowCount() == 0)
            removeFit();
        else
            setCurrent(false);
    }
}

bool FitPanel::tableIsFitted() const
{
    // Only the numbers tell: a step of the note alone leaves the table the fit's, and
    // back at the fit's step the table may still differ (an undo and a new step). Tables
    // of different sizes differ at once.
    return samePoints(model->points(), fitTable);
}

void FitPanel::tableChanged()
{
    if (!shown)
        return;
    if (model->rowCount() == 0)
        removeFit();
    else if (tableIsFitted() != current)
        setCurrent(!current);
}

void FitPanel::setCurrent(bool isCurrent)
{
    current = isCurrent;
    showResults();
    status->rewrite([this](const QString &line) {
        if (!current && line.startsWith(QLatin1String("Parameters ")))
            return outOfDateMessage();
        if (current && line == outOfDateMessage())
            return shown->statusMessage();
        return line;
    });
    emit fitChanged();
}

// The last point gone, the fit has nothing left to belong to.
void FitPanel::removeFit()
{
    status->rewrite([this](const QString &line) {
        return line == outOfDateMessage() || (shown && line == shown->statusMessage()) ? QString() : line;
    });
    shown.reset();
    fitTable = TablePoints();
    current = true;
    resultRows.clear();
    showResults();
    emit fitChanged();
}

QString FitPanel::summaryLine() const
{
    if (!shown || !current || resultRows.isEmpty())
        return QString();
    return resultRows.first().value + QStringLiteral(": ") + fitSummary(*shown);
}

void FitPanel::showResults()
{
    QTableWidget *table = ui->twResults;
    // Redrawn (out of date, current again), it keeps what the user had selected, for
    // the copy that may follow.
    QVector<QPair<int, int>> selected;
    for (const QTableWidgetItem *item : table->selectedItems())
        selected.append({item->row(), item->column()});
    QVector<cFitResultRow> rows = resultRows;
    if (!current && !rows.isEmpty())
        rows.prepend({tr("Out of date"), tr("the table changed after this fit (Calculate again)")});
    table->clearContents();
    table->setRowCount(rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        const cFitResultRow &result = rows[row];
        auto *name = new QTableWidgetItem(result.name);
        auto *value = new QTableWidgetItem(result.value);
        if (!std::isnan(result.number))
            value->setData(kCopiedRole, numberText(result.number));
        const QString tip = resultTip(result.name);
        name->setToolTip(tip);
        value->setToolTip(tip);
        table->setItem(row, 0, name);
        table->setItem(row, 1, value);
    }
    table->resizeColumnToContents(0);
    for (const auto &cell : qAsConst(selected))
        if (QTableWidgetItem *item = table->item(cell.first, cell.second))
            item->setSelected(true);
}

// The selected cells as rows of TAB-separated text, in table order; cells left out of
// a rectangular selection stay empty.
void FitPanel::copyResults()
{
    const QList<QTableWidgetItem *> items = ui->twResults->selectedItems();
    if (items.isEmpty())
        return;
    int top = INT_MAX, bottom = -1, left = INT_MAX, right = -1;
    for (const QTableWidgetItem *item : items) {
        top = qMin(top, item->row());
        bottom = qMax(bottom, item->row());
        left = qMin(left, item->column());
        right = qMax(right, item->column());
    }
    QStringList lines;
    for (int row = top; row <= bottom; ++row) {
        QStringList cells;
        for (int column = left; column <= right; ++column) {
            const QTableWidgetItem *item = ui->twResults->item(row, column);
            cells << (item && item->isSelected() ? copiedText(item) : QString());
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

QString FitPanel::copiedText(const QTableWidgetItem *item)
{
    const QVariant copied = item->data(kCopiedRole);
    return copied.isValid() ? copied.toString() : item->text();
}
