#ifndef KESTRAME_QDOUBLEDELEGATE_H
#define KESTRAME_QDOUBLEDELEGATE_H

#include <QItemDelegate>

// Edits a point table cell as a number: the editor shows the shortest text that
// reads back to the stored double, so committing it unchanged keeps the value exactly.
// A text that is no value its column takes (a comma in it, an X of 0 Hz) leaves the
// cell as it was; column X takes a unit ("10 MHz"). Cells
// are shown in the form they are edited in (a point as the decimal separator)
// whatever the system locale.
class qDoubleDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    explicit qDoubleDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

signals:
    // An editor's text holds a comma, which keeps it from being a number.
    void commaTyped() const;
    // A committed text was kept out of its cell: why (the point rule, or a comma).
    void entryRefused(const QString &why) const;
};

#endif
