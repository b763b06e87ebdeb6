// The analyser commands: the link's failure reports and the marker buttons.
#include "app/mainwindow.h"

#include <QMessageBox>
#include <QStatusBar>

#include "instrument/instrumentsession.h"
#include "ui_mainwindow.h"

void MainWindow::initInstrument()
{
    connect(session, &InstrumentSession::failed, this, &MainWindow::showGpibError);
    connect(session, &InstrumentSession::simulatedChanged, this, &MainWindow::markSimulated);
    connect(ui->sbGpibAddress, QOverload<int>::of(&QSpinBox::valueChanged), session,
            &InstrumentSession::setAddress);
    session->setAddress(ui->sbGpibAddress->value());
    // Loading now lets the title show the simulator from the start.
    session->loadDriver();
}

void MainWindow::setGpibDriver(const GpibDriver &driver)
{
    session->setDriver(driver);
}

void MainWindow::showGpibError(const QString &report)
{
    QMessageBox::warning(this, QStringLiteral("GPIB Error"), report, QMessageBox::Ok, QMessageBox::NoButton);
}

// Simulated readings must never pass for measured ones: say so in the title.
void MainWindow::markSimulated(bool simulated)
{
    const QString suffix = QStringLiteral(" \u2014 simulated analyser");
    QString title = windowTitle();
    if (title.endsWith(suffix))
        title.chop(suffix.size());
    if (simulated)
        title += suffix;
    setWindowTitle(title);
}

void MainWindow::on_pbGetMarkerPos_clicked()
{
    if (!session->open())
        return;
    const MarkerPos pos = session->readMarkerPos();
    ui->statusBar->showMessage(QStringLiteral("Marker Pos: X = %1; Y = %2").arg(pos.x).arg(pos.y));
}

void MainWindow::on_pbSearchPeak_clicked()
{
    if (!session->open())
        return;
    session->write(QStringLiteral("CALC:MARK:MAX"));
    on_pbGetMarkerPos_clicked();
}
