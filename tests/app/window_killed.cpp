// A window whose user sets inputs, for the test that what was set survives a kill -9:
// it prints "ready" once all is set and waits to be killed. With the argument "run" it
// also changes the layout and starts a run, whose reading hangs on the fake driver.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cstdio>

#include "app/mainwindow.h"
#include "support/programwindow.h"
#include "support/fakegpib.h"

namespace {

template <typename T>
T *child(QWidget &window, const char *name)
{
    return programChild<T>(window, "window_killed", name);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    MainWindow window;
    window.setGpibDriver(FakeGpib::driver());
    FakeGpib::readDelayMs = 600000;
    window.show();
    child<QSpinBox>(window, "sbGpibAddress")->setValue(7);
    child<QSpinBox>(window, "sbPointsCount")->setValue(25);
    child<QLineEdit>(window, "leGeneratorResource")->setText(QStringLiteral("GPIB0::3::INSTR"));
    child<QDoubleSpinBox>(window, "dsbSweepStart")->setValue(2e5);
    child<QCheckBox>(window, "chkSweepLog")->setChecked(false);
    child<QComboBox>(window, "cbCalculationType")->setCurrentIndex(3);
    if (!application.arguments().contains(QStringLiteral("run"))) {
        QApplication::processEvents();
        std::printf("ready\n");
        std::fflush(stdout);
        return application.exec();
    }
    // The layout last: only the run's start writes it.
    window.resize(900, 640);
    child<QAction>(window, "actionData")->trigger();
    child<QAction>(window, "actionCalculation")->trigger();
    QApplication::processEvents();
    child<QPushButton>(window, "pbStartMeasure")->click();
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
