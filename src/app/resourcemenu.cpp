#include "app/resourcemenu.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStringList>

#include "instrument/instrumentlist.h"

namespace {

const QString kRecentResources = QStringLiteral("instrument/recentResources");
constexpr int recentCount = 8;

QSettings settings()
{
    return QSettings(QStringLiteral("Kestrame"), QStringLiteral("Kestrame"));
}

QStringList recentResources() // newest first
{
    return settings().value(kRecentResources).toStringList().mid(0, recentCount);
}

void fillResourceMenu(QMenu *menu, QLineEdit *edit)
{
    menu->clear();
    const auto add = [menu, edit](const QString &text) {
        QObject::connect(menu->addAction(text), &QAction::triggered, edit, [edit, text] {
            edit->setText(text);
            // As the line's own editing would: the choice takes effect at once.
            emit edit->editingFinished();
        });
    };
    menu->addSection(QStringLiteral("USB instruments connected"));
    const QStringList connected = connectedInstrumentResources();
    for (const QString &text : connected)
        add(text);
    if (connected.isEmpty())
        menu->addAction(QStringLiteral("none"))->setEnabled(false);
    const QStringList recent = recentResources();
    if (recent.isEmpty())
        return;
    menu->addSection(QStringLiteral("Used before"));
    for (const QString &text : recent)
        add(text);
}

} // namespace

void attachResourceMenu(QPushButton *button, QLineEdit *edit)
{
    // No taller than the line it serves: the docks keep their height.
    button->setMaximumHeight(edit->sizeHint().height());
    auto *menu = new QMenu(button);
    menu->setObjectName(button->objectName() + QStringLiteral("Menu"));
    button->setMenu(menu);
    // Filled as it opens: sysfs is read (a few small files), no instrument is asked.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, edit] { fillResourceMenu(menu, edit); });
}

void rememberResource(const QString &text)
{
    QStringList recent = recentResources();
    recent.removeAll(text);
    recent.prepend(text);
    settings().setValue(kRecentResources, QStringList(recent.mid(0, recentCount)));
}
