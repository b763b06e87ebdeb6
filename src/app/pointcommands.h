#ifndef KESTRAME_POINTCOMMANDS_H
#define KESTRAME_POINTCOMMANDS_H

// Every change to the point table is one of these commands on the window's undo stack,
// so that each can be undone and redone, and each is written to the recovery journal.

#include "table/pointtable.h"
#include <QUndoCommand>
#include <QVector>

#include "data/pointfile.h"

class PointJournal;
class QUndoStack;

// The table and where its changes are written down (the journal may be null).
struct PointTarget
{
    PointTableModel *model = nullptr;
    PointJournal *journal = nullptr;
};

// Points inserted as rows before `row`: a measured point, a point typed in, a file opened.
class InsertPointsCommand : public QUndoCommand
{
public:
    // With alreadyInserted, the rows are in the table already (put there in batches)
    // and the first redo leaves them be.
    // origins: how each point was made (none: typed).
    InsertPointsCommand(const PointTarget &target, int row, QVector<cPoint> points, const QString &text,
                        bool alreadyInserted = false, RowOrigins origins = {});
    void redo() override;
    void undo() override;

private:
    PointTarget target;
    int row;
    QVector<cPoint> points;
    RowOrigins origins;
    bool skipRedo;
};

// Rows removed, in any order: Delete Selection, Clear Data. Undo puts each back in its place.
class RemovePointsCommand : public QUndoCommand
{
public:
    RemovePointsCommand(const PointTarget &target, QList<int> rows, const QString &text);
    void redo() override;
    void undo() override;

private:
    struct Range
    {
        int first;
        QVector<cPoint> points;
        RowOrigins origins;
    };
    PointTarget target;
    QVector<Range> ranges; // ascending, none touching the next
};

// One cell edited in place: the row is edited, whatever made it.
class SetCellCommand : public QUndoCommand
{
public:
    SetCellCommand(const PointTarget &target, int row, int column, double value);
    void redo() override;
    void undo() override;

private:
    void set(double value, const RowOrigin &origin);
    PointTarget target;
    int row;
    int column;
    double before;
    double after;
    RowOrigin originBefore;
};

// The X of some rows multiplied by one factor (Scale X: a file's kHz, MHz or GHz
// brought to Hz). Undo puts back the values as they were, bit for bit.
class ScaleXCommand : public QUndoCommand
{
public:
    ScaleXCommand(const PointTarget &target, QList<int> rows, double factor, const QString &text);
    void redo() override;
    void undo() override;

private:
    void setX(const QVector<double> &values, const RowOrigins &origins);
    PointTarget target;
    QVector<int> rows; // ascending
    QVector<double> before;
    QVector<double> after;
    RowOrigins originsBefore;
    RowOrigins originsAfter;
};

// The table's model: an edit in place becomes a command on the stack instead of
// changing the cell behind the stack's back.
class PointModel : public PointTableModel
{
    Q_OBJECT

public:
    explicit PointModel(QObject *parent = nullptr);
    void setUndoStack(QUndoStack *stack, PointJournal *journal);
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Sets the cell without a command (the commands themselves use it).
    void setCell(int row, int column, double value);

private:
    QUndoStack *stack = nullptr;
    PointJournal *journal = nullptr;
};

#endif
