#ifndef KESTRAME_QDOUBLEDELEGATE_H
#define KESTRAME_QDOUBLEDELEGATE_H

#include <QItemDelegate>

// Edits a point table cell as a number: the editor shows the shortest text that
// reads back to the stored double, so committing it unchanged keeps the value exactly.
class qDoubleDelegate : public QItemDelegate
{
public:
    explicit qDoubleDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
};

#endif
