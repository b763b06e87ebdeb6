#include "app/pointcommands.h"

#include <QUndoStack>

#include <algorithm>
#include <cstring>

#include "data/pointjournal.h"
#include "table/pointtable.h"

InsertPointsCommand::InsertPointsCommand(const PointTarget &target, int row, QVector<cPoint> points,
                                         const QString &text, bool alreadyInserted, RowOrigins origins)
    : QUndoCommand(text),
      target(target),
      row(row),
      points(std::move(points)),
      origins(origins.isEmpty() ? RowOrigins(this->points.size()) : std::move(origins)),
      skipRedo(alreadyInserted)
{
}

void InsertPointsCommand::redo()
{
    if (skipRedo) {
        skipRedo = false;
        return;
    }
    insertPoints(target.model, row, points, origins);
    if (target.journal)
        target.journal->inserted(row, points, origins);
}

void InsertPointsCommand::undo()
{
    target.model->removeRows(row, points.size());
    if (target.journal)
        target.journal->removed(row, points.size());
}

RemovePointsCommand::RemovePointsCommand(const PointTarget &target, QList<int> rows, const QString &text)
    : QUndoCommand(text),
      target(target)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Neighbouring rows go as one range: one removal, one journal line.
    for (int i = 0; i < rows.size();) {
        int j = i + 1;
        while (j < rows.size() && rows.at(j) == rows.at(j - 1) + 1)
            ++j;
        ranges.append({rows.at(i), pointsOf(target.model, rows.at(i), j - i), originsOf(target.model, rows.at(i), j - i)});
        i = j;
    }
}

void RemovePointsCommand::redo()
{
    // Highest first, so that no removal moves a row still to go.
    for (auto range = ranges.crbegin(); range != ranges.crend(); ++range) {
        target.model->removeRows(range->first, range->points.size());
        if (target.journal)
            target.journal->removed(range->first, range->points.size());
    }
}

void RemovePointsCommand::undo()
{
    for (const Range &range : qAsConst(ranges)) {
        insertPoints(target.model, range.first, range.points, range.origins);
        if (target.journal)
            target.journal->inserted(range.first, range.points, range.origins);
    }
}

SetCellCommand::SetCellCommand(const PointTarget &target, int row, int column, double value)
    : QUndoCommand(QStringLiteral("Edit Cell")),
      target(target),
      row(row),
      column(column),
      before(target.model->index(row, column).data(Qt::DisplayRole).toDouble()),
      after(value),
      originBefore(target.model->origins().value(row))
{
}

void SetCellCommand::redo()
{
    set(after, RowOrigin::edited(originBefore));
}

void SetCellCommand::undo()
{
    set(before, originBefore);
}

void SetCellCommand::set(double value, const RowOrigin &origin)
{
    static_cast<PointModel *>(target.model)->setCell(row, column, value);
    target.model->setOrigin(row, origin);
    if (target.journal) {
        target.journal->cellSet(row, column, value);
        target.journal->originsSet(row, {origin});
    }
}

ScaleXCommand::ScaleXCommand(const PointTarget &target, QList<int> rowList, double factor, const QString &text)
    : QUndoCommand(text),
      target(target)
{
    std::sort(rowList.begin(), rowList.end());
    rowList.erase(std::unique(rowList.begin(), rowList.end()), rowList.end());
    rows = rowList.toVector();
    before.reserve(rows.size());
    after.reserve(rows.size());
    for (const int row : qAsConst(rows)) {
        const double x = target.model->index(row, ColumnX).data(Qt::DisplayRole).toDouble();
        before.append(x);
        after.append(x * factor);
        originsBefore.append(target.model->origins().value(row));
        originsAfter.append(RowOrigin::edited(originsBefore.last()));
    }
}

void ScaleXCommand::redo()
{
    setX(after, originsAfter);
}

void ScaleXCommand::undo()
{
    setX(before, originsBefore);
}

void ScaleXCommand::setX(const QVector<double> &values, const RowOrigins &origins)
{
    auto *model = static_cast<PointModel *>(target.model);
    for (int i = 0; i < rows.size(); ++i) {
        model->setCell(rows.at(i), ColumnX, values.at(i));
        model->setOrigin(rows.at(i), origins.at(i));
    }
    if (!target.journal)
        return;
    // Neighbouring rows as one range, written as its rows again: one record for a
    // whole table rather than one per cell.
    for (int i = 0; i < rows.size();) {
        int j = i + 1;
        while (j < rows.size() && rows.at(j) == rows.at(j - 1) + 1)
            ++j;
        if (j - i == 1) {
            target.journal->cellSet(rows.at(i), ColumnX, values.at(i));
            target.journal->originsSet(rows.at(i), {origins.at(i)});
        } else {
            target.journal->removed(rows.at(i), j - i);
            target.journal->inserted(rows.at(i), pointsOf(target.model, rows.at(i), j - i), origins.mid(i, j - i));
        }
        i = j;
    }
}

PointModel::PointModel(QObject *parent)
    : PointTableModel(parent)
{
}

void PointModel::setUndoStack(QUndoStack *undoStack, PointJournal *pointJournal)
{
    stack = undoStack;
    journal = pointJournal;
}

bool PointModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!stack || (role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid()
        || index.parent().isValid())
        return PointTableModel::setData(index, value, role);
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return false;
    // Committing an editor unchanged is no change, and no step to undo.
    const double current = index.data(Qt::DisplayRole).toDouble();
    if (std::memcmp(&current, &number, sizeof number) == 0)
        return true;
    stack->push(new SetCellCommand({this, journal}, index.row(), index.column(), number));
    return true;
}

void PointModel::setCell(int row, int column, double value)
{
    storeCell(row, column, value);
}
