// What the window keeps between runs. Every key lives here, so a new one is one line
// in loadSettings() and one in saveSettings(). The first start, with nothing stored,
// shows the form's own values.
#include "app/mainwindow.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSpinBox>

#include "ui_mainwindow.h"

namespace {

const QString kOrganisation = QStringLiteral("Kestrame");
const QString kApplication = QStringLiteral("Kestrame");

const QString kGpibAddress = QStringLiteral("instrument/gpibAddress");
const QString kPointsCount = QStringLiteral("measure/pointsCount");
const QString kMethod = QStringLiteral("fit/method");
const QString kGeometry = QStringLiteral("window/geometry");
const QString kState = QStringLiteral("window/state");

QString folderKey(int folder)
{
    static const char *const keys[] = {"folders/open", "folders/save", "folders/export"};
    return QLatin1String(keys[folder]);
}

const int kFolderCount = 3;

// A stored number, if there is one that the spin box can show.
void restoreValue(const QSettings &settings, const QString &key, QSpinBox *box)
{
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    if (ok && value >= box->minimum() && value <= box->maximum())
        box->setValue(value);
}

} // namespace

void MainWindow::loadSettings()
{
    const QSettings settings(kOrganisation, kApplication);
    restoreValue(settings, kGpibAddress, ui->sbGpibAddress);
    restoreValue(settings, kPointsCount, ui->sbPointsCount);
    bool ok = false;
    const int method = settings.value(kMethod).toInt(&ok);
    if (ok && method >= 0 && method < ui->cbCalculationType->count())
        ui->cbCalculationType->setCurrentIndex(method);
    for (int folder = 0; folder < kFolderCount; ++folder) {
        const QString path = settings.value(folderKey(folder)).toString();
        if (!path.isEmpty())
            lastFolders.insert(folder, path);
    }
    // Docks and tool bar are found by their object names.
    if (settings.contains(kGeometry))
        restoreGeometry(settings.value(kGeometry).toByteArray());
    if (settings.contains(kState))
        restoreState(settings.value(kState).toByteArray());
}

void MainWindow::saveSettings() const
{
    QSettings settings(kOrganisation, kApplication);
    settings.setValue(kGpibAddress, ui->sbGpibAddress->value());
    settings.setValue(kPointsCount, ui->sbPointsCount->value());
    settings.setValue(kMethod, ui->cbCalculationType->currentIndex());
    for (auto it = lastFolders.cbegin(); it != lastFolders.cend(); ++it)
        settings.setValue(folderKey(it.key()), it.value());
    settings.setValue(kGeometry, saveGeometry());
    settings.setValue(kState, saveState());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    saveSettings();
    QMainWindow::closeEvent(event);
}

QString MainWindow::dialogPath(Folder folder, const QString &fileName) const
{
    const QString dir = lastFolders.value(int(folder));
    if (dir.isEmpty()) // as before anything was remembered: the working folder
        return fileName.isEmpty() ? QString() : QStringLiteral("./") + fileName;
    return fileName.isEmpty() ? dir : QDir(dir).filePath(fileName);
}

void MainWindow::rememberFolder(Folder folder, const QString &chosenFile)
{
    if (!chosenFile.isEmpty())
        lastFolders.insert(int(folder), QFileInfo(chosenFile).absolutePath());
}
