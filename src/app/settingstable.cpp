/*
 * Ties form widgets to stored settings through closures. The typed add overloads and addResource
 * build an Entry that reads, restores and watches its widget, with the value shown at registration
 * as the default. load restores the table in order and then starts the watches, so entries have to
 * be added before it. From then on a change goes through write, which stores that one key, while
 * saveAll writes the whole table in one go.
 */
#include "app/settingstable.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>

#include "instrument/resource.h"

namespace {

QSettings store()
{
    return QSettings(QStringLiteral("Kestrame"), QStringLiteral("Kestrame"));
}

} // namespace

void SettingsTable::add(const Entry &entry)
{
    entries.append(entry);
}

void SettingsTable::add(const QString &key, QSpinBox *box)
{
    add({key, [box] { return QVariant(box->value()); },
         [box](const QVariant &stored) {
             // A value that does not convert or lies outside the box's range leaves the box alone.
             // Without the test setValue would clamp it: 5000 in a box that ends at 999 would show
             // as 999.
             bool ok = false;
             const int value = stored.toInt(&ok);
             if (ok && value >= box->minimum() && value <= box->maximum())
                 box->setValue(value);
         },
         box->value(),
         [this, box](std::function<void()> changed) {
             connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, changed);
         }});
}

void SettingsTable::add(const QString &key, QDoubleSpinBox *box)
{
    add({key, [box] { return QVariant(box->value()); },
         [box](const QVariant &stored) {
             bool ok = false;
             const double value = stored.toDouble(&ok);
             if (ok && value >= box->minimum() && value <= box->maximum())
                 box->setValue(value);
         },
         box->value(),
         [this, box](std::function<void()> changed) {
             connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, changed);
         }});
}

void SettingsTable::add(const QString &key, QCheckBox *box)
{
    add({key, [box] { return QVariant(box->isChecked()); },
         [box](const QVariant &stored) { box->setChecked(stored.toBool()); }, box->isChecked(),
         [this, box](std::function<void()> changed) { connect(box, &QCheckBox::toggled, this, changed); }});
}

void SettingsTable::addResource(const QString &key, QLineEdit *edit)
{
    add({key, [edit] { return QVariant(edit->text()); },
         [edit](const QVariant &stored) {
             // The parse only serves as a test: the line gets the stored text itself, not a form
             // rebuilt from the Resource.
             Resource resource;
             if (parseResource(stored.toString(), &resource, nullptr))
                 edit->setText(stored.toString());
         },
         edit->text(),
         [this, edit](std::function<void()> changed) { connect(edit, &QLineEdit::textChanged, this, changed); }});
}

void SettingsTable::load()
{
    {
        const QSettings settings = store();
        for (const Entry &entry : qAsConst(entries)) {
            const QVariant stored = settings.contains(entry.key) ? settings.value(entry.key) : entry.defaultValue;
            if (stored.isValid())
                entry.restore(stored);
        }
    }
    // Watching starts after the last restore, so restoring does not write the values straight
    // back. The closure holds a copy of the entry and does not depend on the vector's storage.
    for (const Entry &entry : qAsConst(entries))
        if (entry.watch)
            entry.watch([this, entry] { write(entry); });
}

void SettingsTable::write(const Entry &entry) const
{
    QSettings settings = store();
    settings.setValue(entry.key, entry.value());
    settings.sync();
}

void SettingsTable::saveAll() const
{
    QSettings settings = store();
    for (const Entry &entry : entries)
        settings.setValue(entry.key, entry.value());
    settings.sync();
}
