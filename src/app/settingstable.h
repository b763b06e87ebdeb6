#ifndef KESTRAME_SETTINGSTABLE_H
#define KESTRAME_SETTINGSTABLE_H

// What the window keeps between runs, as one table of (key, widget or value, default):
// each entry is read back at the start, in the order of the table, and written (and
// synced) as soon as its value changes, so that a program killed without a close keeps
// what was set. The first start, with nothing stored, shows the defaults: a widget's
// is the form's own value.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

class SettingsTable : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        QString key;
        std::function<QVariant()> value;
        // Takes a stored value, or the default; a value it cannot show is left alone.
        std::function<void(const QVariant &)> restore;
        QVariant defaultValue;
        // Calls its argument whenever the value changes.
        std::function<void(std::function<void()>)> watch;
    };

    using QObject::QObject;

    void add(const Entry &entry);
    // A number the box can show; a check box's state; a resource string that parses.
    void add(const QString &key, QSpinBox *box);
    void add(const QString &key, QDoubleSpinBox *box);
    void add(const QString &key, QCheckBox *box);
    void addResource(const QString &key, QLineEdit *edit);

    // Every entry from the store, then each watched.
    void load();
    // Every entry written at once (the layout's entries change without a signal).
    void saveAll() const;

private:
    void write(const Entry &entry) const;

    QVector<Entry> entries;
};

#endif
