#include "widgets/qdoubledelegate.h"

#include <QDebug>
#include <QLineEdit>

#include "data/numbertext.h"
#include "widgets/numbervalidator.h"

qDoubleDelegate::qDoubleDelegate(QObject *parent)
    : QItemDelegate(parent)
{
}

void qDoubleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    QStyleOptionViewItem c(option);
    c.locale = QLocale::c();
    c.locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QItemDelegate::paint(painter, c, index);
}

QWidget *qDoubleDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    auto *validator = new qNumberValidator(editor);
    connect(validator, &qNumberValidator::commaTyped, this, &qDoubleDelegate::commaTyped);
    editor->setValidator(validator);
    return editor;
}

void qDoubleDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const double value = index.data(Qt::DisplayRole).toDouble();
    // One debug line per editor filled: the value a cell edit starts from, for tracing a
    // session with QT_LOGGING_RULES or a message handler.
    qDebug() << value;
    static_cast<QLineEdit *>(editor)->setText(numberText(value));
}

void qDoubleDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    // The view commits whatever the editor holds when it closes, complete or not;
    // a text that is no number leaves the cell as it was.
    double value = 0.0;
    if (readNumber(static_cast<QLineEdit *>(editor)->text(), &value))
        model->setData(index, value, Qt::DisplayRole);
}
