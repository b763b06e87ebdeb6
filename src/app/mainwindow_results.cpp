#include "app/mainwindow.h"

#include <QHash>
#include <QTableWidget>

#include <cmath>

#include "data/numbertext.h"
#include "ui_mainwindow.h"

namespace {

// The full-precision number a copy of a cell gives: frequencies in Hz, without the unit.
constexpr int kCopiedRole = Qt::UserRole;

QString resultTip(const QString &name)
{
    static const QHash<QString, QString> tips = {
        {QStringLiteral("Method"), MainWindow::tr("The fit method that gave these results.")},
        {QStringLiteral("Out of date"), MainWindow::tr("The points in the table are no longer those this fit "
                                                       "was made of; Calculate fits them again.")},
        {QStringLiteral("Points"), MainWindow::tr("How many points of the table the fit used.")},
        {QStringLiteral("A (dB)"), MainWindow::tr("The fitted pass-band level A of the curve "
                                                  "L(x) = A \u2212 10\u00b7log10(1 + (x/Fc)\u00b2).")},
        {QStringLiteral("Fc"), MainWindow::tr("The fitted corner frequency: the curve is 3 dB below A there.")},
        {QStringLiteral("Fb"), MainWindow::tr("The frequency below Fc at which, with A held at its fitted value, "
                                              "the sum of squares of the fit reaches twice its minimum: the low "
                                              "end of a bracket of Fc's uncertainty, not a level on the curve.")},
        {QStringLiteral("Ft"), MainWindow::tr("The frequency above Fc at which, with A held at its fitted value, "
                                              "the sum of squares of the fit reaches twice its minimum: the high "
                                              "end of a bracket of Fc's uncertainty, not a level on the curve.")},
        {QStringLiteral("\u00b1A (dB)"), MainWindow::tr("The standard error of A.")},
        {QStringLiteral("\u00b1Fc"), MainWindow::tr("The standard error of Fc.")},
        {QStringLiteral("RMS (dB)"), MainWindow::tr("The root mean square of the residuals.")},
    };
    return tips.value(name);
}

} // namespace

void MainWindow::showResults()
{
    QTableWidget *table = ui->twResults;
    // Redrawn (out of date, current again), it keeps what the user had selected, for
    // the copy that may follow.
    QVector<QPair<int, int>> selected;
    for (const QTableWidgetItem *item : table->selectedItems())
        selected.append({item->row(), item->column()});
    QVector<cFitResultRow> rows = resultRows;
    if (!fitCurrent && !rows.isEmpty())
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

QString MainWindow::copiedText(const QTableWidgetItem *item)
{
    const QVariant copied = item->data(kCopiedRole);
    return copied.isValid() ? copied.toString() : item->text();
}
