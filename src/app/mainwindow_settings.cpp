// What the window keeps between runs: every key, its widget or value, in the order
// they are read back. The keys and what they hold stay as they were, so that the
// settings of an earlier version still load.
#include "app/mainwindow.h"

#include <QComboBox>
#include <QSettings>

#include <memory>

#include "app/controlspanel.h"
#include "app/datapanel.h"
#include "measure/bench.h"
#include "app/folders.h"
#include "app/settingstable.h"
#include "ui_mainwindow.h"

namespace {

// Raised whenever the docks' arrangement changes, so that a state saved for an
// older arrangement is not laid over the new one.
const int kStateVersion = 1;

// The user's own command set, one string per field; a set stored before the trace
// commands holds seven, and loads with the SCPI trace commands.
QStringList commandFields(const AnalyserCommands &c)
{
    return c.storedFields();
}

bool commandsFromFields(const QStringList &fields, AnalyserCommands *c)
{
    return AnalyserCommands::fromStoredFields(fields, c);
}

} // namespace

void MainWindow::initSettings()
{
    SettingsTable &t = *settings;
    // A GPIB resource string sets the address too; a LAN one leaves it as stored.
    t.add(QStringLiteral("instrument/gpibAddress"), ui->sbGpibAddress);
    t.addResource(QStringLiteral("instrument/resource"), ui->leResource);
    t.add(QStringLiteral("measure/pointsCount"), ui->sbPointsCount);
    t.addResource(QStringLiteral("sweep/generator"), ui->leGeneratorResource);
    t.add(QStringLiteral("sweep/start"), ui->dsbSweepStart);
    t.add(QStringLiteral("sweep/stop"), ui->dsbSweepStop);
    t.add(QStringLiteral("sweep/points"), ui->sbSweepPoints);
    t.add(QStringLiteral("sweep/log"), ui->chkSweepLog);
    t.add(QStringLiteral("sweep/level"), ui->dsbGeneratorLevel);
    t.add(QStringLiteral("sweep/settleMs"), ui->sbSettleMs);
    t.add(QStringLiteral("sweep/calculate"), ui->chkSweepCalculate);
    t.add(QStringLiteral("measure/freshSweep"), ui->chkFreshSweep);
    t.add(QStringLiteral("measure/sweepWait"), ui->dsbSweepWait);
    t.add(QStringLiteral("sweep/freshSweep"), ui->chkSweepFreshSweep);
    t.add(QStringLiteral("sweep/tolerance"), ui->dsbSweepTolerance);

    QAction *pointsOnly = ui->actionSavePointsOnly;
    t.add({QStringLiteral("file/savePointsOnly"), [pointsOnly] { return QVariant(pointsOnly->isChecked()); },
           [pointsOnly](const QVariant &stored) { pointsOnly->setChecked(stored.toBool()); }, QVariant(),
           [this, pointsOnly](std::function<void()> changed) {
               connect(pointsOnly, &QAction::toggled, settings, changed);
           }});

    // The user's own set before the choice of set, which may be it.
    auto customRead = std::make_shared<bool>(false);
    t.add({QStringLiteral("instrument/customCommands"),
           [this] { return QVariant(commandFields(controls->customCommands())); },
           [this, customRead](const QVariant &stored) {
               AnalyserCommands read;
               *customRead = commandsFromFields(stored.toStringList(), &read);
               if (*customRead)
                   controls->setCustomCommands(read);
           },
           QVariant(),
           [this](std::function<void()> changed) {
               connect(controls, &ControlsPanel::customCommandsChanged, settings, changed);
           }});
    QComboBox *commands = ui->cbAnalyserCommands;
    t.add({QStringLiteral("instrument/commands"), [commands] { return QVariant(commands->currentIndex()); },
           [commands, customRead](const QVariant &stored) {
               bool ok = false;
               const int preset = stored.toInt(&ok);
               if (ok && preset >= 0 && preset < commands->count()
                   && (preset != AnalyserCommands::Custom || *customRead))
                   commands->setCurrentIndex(preset);
           },
           QVariant(),
           [this, commands](std::function<void()> changed) {
               connect(commands, QOverload<int>::of(&QComboBox::currentIndexChanged), settings, changed);
           }});

    // The method by its name; settings of earlier versions hold the combo's row.
    QComboBox *method = ui->cbCalculationType;
    t.add({QStringLiteral("fit/method"), [method] { return method->currentData(); },
           [method](const QVariant &stored) {
               bool ok = false;
               const int row = stored.toString().toInt(&ok);
               if (ok && row >= 0 && row < method->count())
                   method->setCurrentIndex(row);
               else if (!ok && method->findData(stored.toString()) >= 0)
                   method->setCurrentIndex(method->findData(stored.toString()));
           },
           QVariant(),
           [this, method](std::function<void()> changed) {
               connect(method, QOverload<int>::of(&QComboBox::currentIndexChanged), settings, changed);
           }});

    static const char *const folderKeys[] = {"folders/open", "folders/save", "folders/export"};
    for (int i = 0; i < Folders::kCount; ++i) {
        const auto folder = Folders::Folder(i);
        t.add({QLatin1String(folderKeys[i]), [this, folder] { return QVariant(folders->folder(folder)); },
               [this, folder](const QVariant &stored) { folders->setFolder(folder, stored.toString()); }, QVariant(),
               [this, folder](std::function<void()> changed) {
                   connect(folders, &Folders::changed, settings, [folder, changed](Folders::Folder which) {
                       if (which == folder)
                           changed();
                   });
               }});
    }

    // The reference, offered again at the next start: its file, or its points when they
    // were the table's.
    t.add({QStringLiteral("reference/file"),
           [this] { return QVariant(bench->reference().isSet() ? bench->reference().filePath() : QString()); },
           [this](const QVariant &stored) { data->rememberReference(stored.toString(), {}); }, QVariant(),
           [this](std::function<void()> changed) { connect(bench, &Bench::referenceChanged, settings, changed); }});
    t.add({QStringLiteral("reference/points"), [this] { return QVariant(data->referencePointLines()); },
           [this](const QVariant &stored) {
               if (!stored.toStringList().isEmpty())
                   data->rememberReference(QString(), stored.toStringList());
           },
           QVariant(),
           [this](std::function<void()> changed) { connect(bench, &Bench::referenceChanged, settings, changed); }});

    // Docks and tool bar are found by their object names. Written as a run or sweep
    // starts and at the close: the arrangement changes without a signal.
    t.add({QStringLiteral("window/geometry"), [this] { return QVariant(saveGeometry()); },
           [this](const QVariant &stored) { restoreGeometry(stored.toByteArray()); }, QVariant(), nullptr});
    t.add({QStringLiteral("window/state"), [this] { return QVariant(saveState(kStateVersion)); },
           [this](const QVariant &stored) { restoreState(stored.toByteArray(), kStateVersion); }, QVariant(),
           nullptr});

    t.load();
    controls->applyResource();
}
