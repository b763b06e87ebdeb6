#include "widgets/qdoubledelegate.h"

#include <QDebug>
#include <QLineEdit>

#include "data/numbertext.h"
#include "data/pointfile.h"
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

namespace {

// Column 0 holds X, 1 Y, 2 dY.
PointField fieldOf(const QModelIndex &index)
{
    return index.column() == 0 ? PointField::X : index.column() == 1 ? PointField::Y : PointField::DY;
}

} // namespace

QWidget *qDoubleDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                       const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    // X is a frequency, with or without a unit.
    auto *validator = new qNumberValidator(editor, fieldOf(index) == PointField::X ? qNumberValidator::Kind::Frequency
                                                                                    : qNumberValidator::Kind::Number);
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
    // a text that is no value the column takes leaves the cell as it was, and says why.
    double value = 0.0;
    const QString why = readPointField(fieldOf(index), static_cast<QLineEdit *>(editor)->text(), &value);
    if (why.isEmpty())
        model->setData(index, value, Qt::DisplayRole);
    else
        emit entryRefused(why);
}
