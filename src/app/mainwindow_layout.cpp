// Where the docks go. With all four open the window must fit a laptop's
// 1366x768 screen and still show a useful part of the table: the instrument's
// two docks (Controls, Sweep) share the left side as tabs, the table stands over
// the fit's results on the right, and the plot keeps the middle.
#include "app/mainwindow.h"

#include <QDockWidget>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

#include "ui_mainwindow.h"

void MainWindow::arrangeDocks()
{
    addDockWidget(Qt::LeftDockWidgetArea, ui->dwControls);
    addDockWidget(Qt::LeftDockWidgetArea, ui->dwSweep);
    tabifyDockWidget(ui->dwControls, ui->dwSweep);
    addDockWidget(Qt::RightDockWidgetArea, ui->dwData, Qt::Vertical);
    addDockWidget(Qt::RightDockWidgetArea, ui->dwCalculation, Qt::Vertical);

    // A LAN resource string in full, with its longest address (the frame and the
    // edit's own margins take the 10 pixels).
    for (QLineEdit *edit : {ui->leResource, ui->leGeneratorResource}) {
        const int text = edit->fontMetrics().horizontalAdvance(
            QStringLiteral("TCPIP0::192.168.100.200::5025::SOCKET"));
        edit->setMinimumWidth(text + 10);
    }
    // The plot may give up a little width so that the docks on both sides fit 1280.
    ui->wPlot->setMinimumWidth(360);
    // X, Y and dY share the table's width: at the default section size the dY column
    // was cut and the table scrolled sideways.
    ui->twData->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    // A dock shown from the Panels menu comes to the front of its tabs.
    for (QDockWidget *dock : {ui->dwControls, ui->dwSweep, ui->dwData, ui->dwCalculation})
        connect(dock->toggleViewAction(), &QAction::toggled, dock, [dock](bool shown) {
            if (shown)
                dock->raise();
        });
}
