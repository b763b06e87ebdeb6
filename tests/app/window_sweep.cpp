// The window's sweep, run by its own controls in a process of its own, for the test
// that shows kestrame-cli measures and fits the same: it sweeps the simulated bus
// (KESTRAME_GPIB_LIBRARY and KESTRAME_SIM_* come from the caller) with
//   window_sweep <points> <readings> <settle ms> <method index>
// and prints the table as point lines, then "A", "Fc", "Fb", "Ft" of the fit, each
// with the shortest text that reads back to the same double.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include "table/pointtable.h"
#include <QTest>
#include <QTableView>

#include <cstdio>
#include <cstdlib>

#include "app/mainwindow.h"
#include "support/programwindow.h"
#include "data/numbertext.h"
#include "data/pointfile.h"
#include "fit/regresscalculation.h"
#include "measure/sweep.h"

namespace {

template <typename T>
T *child(QWidget &window, const char *name)
{
    return programChild<T>(window, "window_sweep", name);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: window_sweep <points> <readings> <settle ms> <method index>\n");
        return 2;
    }
    MainWindow window;
    window.setResource(QStringLiteral("GPIB0::21::INSTR"));
    child<QLineEdit>(window, "leGeneratorResource")->setText(QStringLiteral("GPIB0::19::INSTR"));
    child<QSpinBox>(window, "sbSweepPoints")->setValue(args[1].toInt());
    child<QSpinBox>(window, "sbPointsCount")->setValue(args[2].toInt());
    child<QSpinBox>(window, "sbSettleMs")->setValue(args[3].toInt());
    child<QComboBox>(window, "cbCalculationType")->setCurrentIndex(args[4].toInt());
    child<QCheckBox>(window, "chkSweepCalculate")->setChecked(true);

    child<QPushButton>(window, "pbSweep")->click();
    Sweep *sweep = window.findChild<Sweep *>();
    if (!QTest::qWaitFor([&] { return !sweep->isRunning() && window.lastFit(); }, 300000)) {
        std::fprintf(stderr, "window_sweep: no fit within the wait\n");
        return 1;
    }
    const auto *model = static_cast<const PointTableModel *>(child<QTableView>(window, "twData")->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        const QByteArray line = pointLine(model->index(row, 0).data().toDouble(), model->index(row, 1).data().toDouble(),
                                          model->index(row, 2).data().toDouble());
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
    const QVector<double> p = window.lastFit()->parameters();
    const char *names[] = {"A", "Fc", "Fb", "Ft"};
    for (int i = 0; i < 4; ++i)
        std::printf("%s %s\n", names[i], numberText(p.value(i)).toLatin1().constData());
    return 0;
}
