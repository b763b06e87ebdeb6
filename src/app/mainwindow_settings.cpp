// What the window keeps between runs. Every key lives here, so a new one is one line
// in loadSettings() and one in saveSettings() (and its widget in watchSettings()). The
// first start, with nothing stored, shows the form's own values. The store is written
// and synced as soon as a value changes, so that a program killed without a close (kill
// -9, a crash, a power cut) keeps what was set; the layout at the latest as a run or
// sweep starts, and at close.
#include "app/mainwindow.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

#include <initializer_list>

#include "instrument/resource.h"
#include "measure/bench.h"

#include "ui_mainwindow.h"

namespace {

const QString kOrganisation = QStringLiteral("Kestrame");
const QString kApplication = QStringLiteral("Kestrame");

const QString kGpibAddress = QStringLiteral("instrument/gpibAddress");
const QString kResource = QStringLiteral("instrument/resource");
const QString kGenerator = QStringLiteral("sweep/generator");
const QString kSweepStart = QStringLiteral("sweep/start");
const QString kSweepStop = QStringLiteral("sweep/stop");
const QString kSweepPoints = QStringLiteral("sweep/points");
const QString kSweepLog = QStringLiteral("sweep/log");
const QString kSweepLevel = QStringLiteral("sweep/level");
const QString kSweepSettle = QStringLiteral("sweep/settleMs");
const QString kSweepCalculate = QStringLiteral("sweep/calculate");
const QString kCommands = QStringLiteral("instrument/commands");
const QString kCustomCommands = QStringLiteral("instrument/customCommands");
const QString kFreshSweep = QStringLiteral("measure/freshSweep");
const QString kSweepWait = QStringLiteral("measure/sweepWait");
const QString kSweepFreshSweep = QStringLiteral("sweep/freshSweep");
const QString kSweepTolerance = QStringLiteral("sweep/tolerance");
const QString kPointsCount = QStringLiteral("measure/pointsCount");
const QString kMethod = QStringLiteral("fit/method");
const QString kGeometry = QStringLiteral("window/geometry");
const QString kState = QStringLiteral("window/state");
// Raised whenever the docks' arrangement changes, so that a state saved for an
// older arrangement is not laid over the new one.
const int kStateVersion = 1;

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

void restoreValue(const QSettings &settings, const QString &key, QDoubleSpinBox *box)
{
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    if (ok && value >= box->minimum() && value <= box->maximum())
        box->setValue(value);
}

void restoreChecked(const QSettings &settings, const QString &key, QCheckBox *box)
{
    if (settings.contains(key))
        box->setChecked(settings.value(key).toBool());
}

// A stored resource string, if it is one.
void restoreResource(const QSettings &settings, const QString &key, QLineEdit *edit)
{
    const QString text = settings.value(key).toString();
    Resource resource;
    if (parseResource(text, &resource, nullptr))
        edit->setText(text);
}

// The user's own command set, one string per field, in the set's order.
QStringList commandFields(const AnalyserCommands &c)
{
    QStringList fields;
    for (const QByteArray *f : {&c.markerX, &c.markerY, &c.peakSearch, &c.identify, &c.sweepStart, &c.sweepWait,
                                &c.sweepEnd})
        fields << QString::fromLatin1(*f);
    return fields;
}

bool restoreCommands(const QSettings &settings, AnalyserCommands *c)
{
    const QStringList fields = settings.value(kCustomCommands).toStringList();
    if (fields.size() != 7)
        return false;
    AnalyserCommands read{fields[0].toLatin1(), fields[1].toLatin1(), fields[2].toLatin1(), fields[3].toLatin1(),
                          fields[4].toLatin1(), fields[5].toLatin1(), fields[6].toLatin1()};
    if (!read.isUsable())
        return false;
    *c = read;
    return true;
}

} // namespace

void MainWindow::loadSettings()
{
    const QSettings settings(kOrganisation, kApplication);
    // A GPIB resource string sets the address too; a LAN one leaves it as stored.
    restoreValue(settings, kGpibAddress, ui->sbGpibAddress);
    restoreResource(settings, kResource, ui->leResource);
    applyResource();
    restoreValue(settings, kPointsCount, ui->sbPointsCount);
    restoreResource(settings, kGenerator, ui->leGeneratorResource);
    restoreValue(settings, kSweepStart, ui->dsbSweepStart);
    restoreValue(settings, kSweepStop, ui->dsbSweepStop);
    restoreValue(settings, kSweepPoints, ui->sbSweepPoints);
    restoreChecked(settings, kSweepLog, ui->chkSweepLog);
    restoreValue(settings, kSweepLevel, ui->dsbGeneratorLevel);
    restoreValue(settings, kSweepSettle, ui->sbSettleMs);
    restoreChecked(settings, kSweepCalculate, ui->chkSweepCalculate);
    restoreChecked(settings, kFreshSweep, ui->chkFreshSweep);
    restoreValue(settings, kSweepWait, ui->dsbSweepWait);
    restoreChecked(settings, kSweepFreshSweep, ui->chkSweepFreshSweep);
    restoreValue(settings, kSweepTolerance, ui->dsbSweepTolerance);
    const bool customRead = restoreCommands(settings, &customCommands);
    bool ok = false;
    const int preset = settings.value(kCommands).toInt(&ok);
    if (ok && preset >= 0 && preset < ui->cbAnalyserCommands->count()
        && (preset != AnalyserCommands::Custom || customRead))
        ui->cbAnalyserCommands->setCurrentIndex(preset);
    applyCommands();
    ok = false;
    // The method by its name; settings of earlier versions hold the combo's row.
    const QString method = settings.value(kMethod).toString();
    const int row = method.toInt(&ok);
    if (ok && row >= 0 && row < ui->cbCalculationType->count())
        ui->cbCalculationType->setCurrentIndex(row);
    else if (!ok && ui->cbCalculationType->findData(method) >= 0)
        ui->cbCalculationType->setCurrentIndex(ui->cbCalculationType->findData(method));
    for (int folder = 0; folder < kFolderCount; ++folder) {
        const QString path = settings.value(folderKey(folder)).toString();
        if (!path.isEmpty())
            lastFolders.insert(folder, path);
    }
    // Docks and tool bar are found by their object names.
    if (settings.contains(kGeometry))
        restoreGeometry(settings.value(kGeometry).toByteArray());
    if (settings.contains(kState))
        restoreState(settings.value(kState).toByteArray(), kStateVersion);
}

void MainWindow::saveSettings() const
{
    QSettings settings(kOrganisation, kApplication);
    settings.setValue(kGpibAddress, ui->sbGpibAddress->value());
    settings.setValue(kResource, ui->leResource->text());
    settings.setValue(kPointsCount, ui->sbPointsCount->value());
    settings.setValue(kGenerator, ui->leGeneratorResource->text());
    settings.setValue(kSweepStart, ui->dsbSweepStart->value());
    settings.setValue(kSweepStop, ui->dsbSweepStop->value());
    settings.setValue(kSweepPoints, ui->sbSweepPoints->value());
    settings.setValue(kSweepLog, ui->chkSweepLog->isChecked());
    settings.setValue(kSweepLevel, ui->dsbGeneratorLevel->value());
    settings.setValue(kSweepSettle, ui->sbSettleMs->value());
    settings.setValue(kSweepCalculate, ui->chkSweepCalculate->isChecked());
    settings.setValue(kFreshSweep, ui->chkFreshSweep->isChecked());
    settings.setValue(kSweepWait, ui->dsbSweepWait->value());
    settings.setValue(kSweepFreshSweep, ui->chkSweepFreshSweep->isChecked());
    settings.setValue(kSweepTolerance, ui->dsbSweepTolerance->value());
    settings.setValue(kCommands, ui->cbAnalyserCommands->currentIndex());
    settings.setValue(kCustomCommands, commandFields(customCommands));
    settings.setValue(kMethod, ui->cbCalculationType->currentData().toString());
    for (auto it = lastFolders.cbegin(); it != lastFolders.cend(); ++it)
        settings.setValue(folderKey(it.key()), it.value());
    settings.setValue(kGeometry, saveGeometry());
    settings.setValue(kState, saveState(kStateVersion));
    settings.sync();
}

void MainWindow::watchSettings()
{
    const auto save = [this] { saveSettings(); };
    for (QSpinBox *box : {ui->sbGpibAddress, ui->sbPointsCount, ui->sbSweepPoints, ui->sbSettleMs})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, save);
    for (QDoubleSpinBox *box : std::initializer_list<QDoubleSpinBox *>{
             ui->dsbSweepStart, ui->dsbSweepStop, ui->dsbGeneratorLevel, ui->dsbSweepWait, ui->dsbSweepTolerance})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, save);
    for (QCheckBox *box : {ui->chkSweepLog, ui->chkSweepCalculate, ui->chkFreshSweep, ui->chkSweepFreshSweep})
        connect(box, &QCheckBox::toggled, this, save);
    for (QLineEdit *edit : {ui->leResource, ui->leGeneratorResource})
        connect(edit, &QLineEdit::textChanged, this, save);
    for (QComboBox *combo : {ui->cbAnalyserCommands, ui->cbCalculationType})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, save);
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
    if (chosenFile.isEmpty())
        return;
    lastFolders.insert(int(folder), QFileInfo(chosenFile).absolutePath());
    saveSettings();
}
