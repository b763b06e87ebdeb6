// The "…" buttons beside the analyser's and the generator's resource lines: a menu of
// the USB instruments connected and of the resource strings used before.
#include "app/mainwindow.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

#include "instrument/instrumentlist.h"
#include "ui_mainwindow.h"

namespace {

const QString kRecentResources = QStringLiteral("instrument/recentResources");
constexpr int recentCount = 8;

QSettings settings()
{
    return QSettings(QStringLiteral("Kestrame"), QStringLiteral("Kestrame"));
}

} // namespace

void MainWindow::initFindInstrument()
{
    for (const auto &pair : {qMakePair(ui->pbFindInstrument, ui->leResource),
                             qMakePair(ui->pbFindGenerator, ui->leGeneratorResource)}) {
        QPushButton *button = pair.first;
        QLineEdit *edit = pair.second;
        // No taller than the line it serves: the docks keep their height.
        button->setMaximumHeight(edit->sizeHint().height());
        auto *menu = new QMenu(button);
        menu->setObjectName(button->objectName() + QStringLiteral("Menu"));
        button->setMenu(menu);
        // Filled as it opens: sysfs is read (a few small files), no instrument is asked.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, edit] { fillResourceMenu(menu, edit); });
    }
}

void MainWindow::fillResourceMenu(QMenu *menu, QLineEdit *edit)
{
    menu->clear();
    const auto add = [this, menu, edit](const QString &text) {
        connect(menu->addAction(text), &QAction::triggered, this, [this, edit, text] {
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

QStringList MainWindow::recentResources()
{
    return settings().value(kRecentResources).toStringList().mid(0, recentCount);
}

void MainWindow::rememberResource(const QString &text)
{
    QStringList recent = recentResources();
    recent.removeAll(text);
    recent.prepend(text);
    settings().setValue(kRecentResources, QStringList(recent.mid(0, recentCount)));
}
