#include "app/datapanel.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <set>

#include "app/addpointdialog.h"
#include "app/folders.h"
#include "app/pointcommands.h"
#include "app/statusline.h"
#include "data/counttext.h"
#include "data/numbertext.h"
#include "table/pointtable.h"
#include "measure/bench.h"
#include "widgets/qdoubledelegate.h"
#include "ui_mainwindow.h"

DataPanel::DataPanel(Ui::MainWindow *ui, Bench *bench, Folders *folders, StatusLine *status, QWidget *window)
    : QObject(window),
      ui(ui),
      bench(bench),
      folders(folders),
      status(status),
      window(window),
      pointModel(new PointModel(this))
{
    setupPointTable(pointModel);
    auto *delegate = new qDoubleDelegate(this);
    ui->twData->setModel(pointModel);
    ui->twData->setItemDelegate(delegate);
    connect(delegate, &qDoubleDelegate::commaTyped, this, &DataPanel::commaTyped);
    connect(delegate, &qDoubleDelegate::entryRefused, this, &DataPanel::entryRefused);
    setupKeys();
    initUndo();
    initReference();
    // Points come from the bench, whoever started them: a run's, or a sweep's once it
    // has checked the generator again.
    connect(bench, &Bench::pointMeasuredUnder, this, [this](const cPoint &point, const SetupRef &setup) {
        addPoints({point}, tr("Measured Point"), {RowOrigin::measured(setup)});
    });
}

void DataPanel::setOpenDelays(int dialogMs, int sliceMs)
{
    openDialogMs = dialogMs;
    openSliceMs = sliceMs;
}

void DataPanel::setupKeys()
{
    // Keys that act while the table has the focus. In a cell's editor, which has the
    // focus then, they stay the editor's (Delete takes out a character, not rows).
    const auto addKey = [this](const char *name, const QString &text, const QKeySequence &key) {
        auto *action = new QAction(text, ui->twData);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        ui->twData->addAction(action);
        return action;
    };
    // Ctrl+C: the table's own copy would take one cell in its display form.
    connect(addKey("actionCopyData", tr("Copy"), QKeySequence::Copy), &QAction::triggered, this,
            &DataPanel::copyRows);
    // Ctrl+V appends the lines Ctrl+C copies (or a spreadsheet's) as Open Data reads a file.
    connect(addKey("actionPasteData", tr("Paste Points"), QKeySequence::Paste), &QAction::triggered, this,
            &DataPanel::paste);
    connect(addKey("actionDeleteKey", tr("Delete Selection"), QKeySequence::Delete), &QAction::triggered,
            ui->actionDelete_Selection, &QAction::trigger);
}

int DataPanel::pointCount() const
{
    return pointModel->rowCount();
}

QList<int> DataPanel::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : ui->twData->selectionModel()->selectedRows(0))
        rows.append(index.row());
    return rows;
}

void DataPanel::addPoint(double x, double y, double delta)
{
    addPoints({{x, y, delta}}, tr("Add Point"));
}

void DataPanel::addCapturedPoints(const QVector<cPoint> &points, const SetupRef &setup)
{
    addPoints(points, tr("Capture Trace"), RowOrigins(points.size(), RowOrigin::measured(setup)));
}

void DataPanel::addPointByDialog()
{
    AddPointDialog dialog(window);
    connect(&dialog, &AddPointDialog::commaTyped, this, &DataPanel::commaTyped);
    if (dialog.exec() == QDialog::Accepted)
        addPoint(dialog.getX(), dialog.getY(), dialog.getDelta());
}

void DataPanel::clear()
{
    QList<int> rows;
    for (int row = 0; row < pointModel->rowCount(); ++row)
        rows.append(row);
    if (!rows.isEmpty())
        push(new RemovePointsCommand({pointModel, journal}, rows, tr("Clear Data")));
    tableFile.clear(); // what comes next is no longer that file's table
}

void DataPanel::deleteSelection()
{
    const QList<int> rows = selectedRows();
    if (!rows.isEmpty())
        push(new RemovePointsCommand({pointModel, journal}, rows, tr("Delete Selection")));
}

void DataPanel::scaleX()
{
    // A file written in another unit than the Hz every point is measured in.
    static const struct
    {
        const char *unit;
        double factor;
    } units[] = {{"kHz", 1e3}, {"MHz", 1e6}, {"GHz", 1e9}};
    QInputDialog dialog(window);
    dialog.setWindowTitle(tr("Scale X"));
    dialog.setLabelText(tr("The X values are in:"));
    QStringList names;
    for (const auto &unit : units)
        names << QLatin1String(unit.unit);
    dialog.setComboBoxItems(names);
    dialog.setComboBoxEditable(false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int chosen = names.indexOf(dialog.textValue());
    if (chosen < 0)
        return;
    const double factor = units[chosen].factor;

    QList<int> rows = selectedRows();
    if (rows.isEmpty())
        for (int row = 0; row < pointModel->rowCount(); ++row)
            rows.append(row);
    std::sort(rows.begin(), rows.end());
    // No X may leave the doubles: the whole step is refused rather than half done.
    for (const int row : qAsConst(rows)) {
        const double x = pointModel->index(row, ColumnX).data(Qt::DisplayRole).toDouble();
        if (!std::isfinite(x * factor)) {
            QMessageBox::warning(window, tr("Scale X"),
                                 tr("The X of row %1 (%2) is too large to be in %3: no X was changed.")
                                     .arg(row + 1)
                                     .arg(numberText(x), names.at(chosen)));
            return;
        }
    }
    if (rows.isEmpty())
        return;
    push(new ScaleXCommand({pointModel, journal}, rows, factor, tr("Scale X")));
    status->show(tr("Scaled the X of %1 from %2 to Hz").arg(::pointCount(rows.size()), names.at(chosen)));
}

void DataPanel::showContextMenu()
{
    QMenu menu;
    menu.addAction(ui->actionAddPoint);
    menu.addAction(ui->actionDelete_Selection);
    menu.addAction(ui->actionClear);
    menu.addSeparator();
    menu.addAction(actionUndo);
    menu.addAction(actionRedo);
    menu.exec(QCursor::pos());
}

void DataPanel::paste()
{
    QByteArray text = QApplication::clipboard()->text().toUtf8();
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    cSkippedLines skipped;
    const QVector<cPoint> points = readPoints(buffer, nullptr, &skipped);
    if (!points.isEmpty()) {
        addPoints(points, tr("Paste Points"));
        status->show(tr("Pasted %1").arg(::pointCount(points.size()))
                     + (skipped.headerSkipped ? tr(" (header line skipped)") : QString()));
    }
    if (skipped.count > 0 || skipped.extraFields > 0)
        showSkippedLines(tr("Paste"), skipped);
}

// Every row that holds a selected cell, in table order, as the lines Save Data
// writes: full precision, TAB-separated, so they paste into a point file or a
// spreadsheet unchanged.
void DataPanel::copyRows()
{
    std::set<int> rows;
    for (const QModelIndex &index : ui->twData->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    if (rows.empty())
        return;
    QByteArray text;
    for (const int row : rows)
        text += pointLine(pointModel->index(row, 0).data(Qt::DisplayRole).toDouble(),
                          pointModel->index(row, 1).data(Qt::DisplayRole).toDouble(),
                          pointModel->index(row, 2).data(Qt::DisplayRole).toDouble());
    QApplication::clipboard()->setText(QString::fromLatin1(text));
}

bool DataPanel::save()
{
    // The table's own file takes it as it stands; a table without one asks.
    return tableFile.isEmpty() ? saveAs() : writeData(tableFile);
}

bool DataPanel::saveAs()
{
    // A dialog object rather than the static call: its default suffix makes
    // "band" into "band.txt" before the overwrite question, so the question is
    // asked of the file that will really be written. It offers the file last
    // opened or saved.
    const QString offered =
        fileShown.isEmpty() ? folders->dialogPath(Folders::Save, QStringLiteral("out.txt")) : fileShown;
    QFileDialog dialog(window, tr("Save File..."), offered, tr("Data (*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const QString fileName = dialog.selectedFiles().constFirst();
    if (fileName.isEmpty())
        return false;
    folders->remember(Folders::Save, fileName);
    return writeData(fileName);
}

bool DataPanel::writeData(const QString &fileName)
{
    // The points go to a temporary file that replaces the old one only once
    // all of them are on disk, so a failed save never costs the old file.
    QSaveFile file(fileName);
    const bool pointsOnly = ui->actionSavePointsOnly->isChecked();
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)
        && (pointsOnly ? writePoints(file, tablePoints(pointModel))
                       : writeRecordedPoints(file, record(), tablePoints(pointModel)))
        && file.commit()) {
        pointsSaved();
        tableFile = fileName;
        setFileShown(fileName);
        status->show(tr("Saved %1 to %2").arg(::pointCount(pointModel->rowCount()), QFileInfo(fileName).fileName()));
        return true;
    }
    QMessageBox::warning(window, tr("Save Data"),
                         tr("Could not save the points to\n%1\n\n%2")
                             .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    return false;
}

void DataPanel::setFileShown(const QString &fileName)
{
    fileShown = fileName;
    emit fileShownChanged(fileName);
}

// A line that is not a point is never made into one; the user learns that some
// were left out, and that fields past the third were not read.
void DataPanel::showSkippedLines(const QString &title, const cSkippedLines &skipped)
{
    QStringList parts;
    if (skipped.count > 0) {
        parts << (skipped.count == 1
                      ? tr("1 line is not a point and was skipped:")
                      : tr("%1 lines are not points and were skipped. The first:").arg(skipped.count));
        parts << firstSkippedLine(skipped);
    }
    if (skipped.extraFields > 0)
        parts << extraFieldsNote(skipped.extraFields);
    QMessageBox box(QMessageBox::Warning, title, parts.join(QStringLiteral("\n\n")), QMessageBox::Ok, window);
    box.setTextFormat(Qt::PlainText); // a line from a file is never markup
    box.exec();
}

void DataPanel::open()
{
    const QString fileName = QFileDialog::getOpenFileName(window, tr("Open File..."),
                                                          folders->dialogPath(Folders::Open),
                                                          tr("Point files (*.txt *.tsv *.csv *.dat);;All files (*)"));
    folders->remember(Folders::Open, fileName);
    if (!fileName.isEmpty())
        openFile(fileName);
}

void DataPanel::openFile(const QString &fileName)
{
    cSkippedLines skipped;
    if (openPointFile(fileName, &skipped)) {
        // The table is no longer what any one file holds: Save asks, offering this file.
        tableFile.clear();
        setFileShown(fileName);
    }
    if (skipped.count > 0 || skipped.extraFields > 0)
        showSkippedLines(tr("Open Data"), skipped);
}
