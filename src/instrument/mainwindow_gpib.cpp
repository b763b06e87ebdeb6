#include "app/mainwindow.h"

#include <QByteArray>
#include <QMessageBox>
#include <QStatusBar>
#include <QtGlobal>

#include "instrument/gpiblink.h"
#include "ui_mainwindow.h"

namespace {

// ibdev parameters: first board, no secondary address, 1 s time-out (code 11),
// EOI with the last byte of each write, no end-of-string character.
constexpr int gpibBoard = 0;
constexpr int gpibSecondaryAddress = 0;
constexpr int gpibTimeout1s = 11;
constexpr int gpibSendEoi = 1;
constexpr int gpibNoEos = 0;

void showGpibError(QWidget *parent, const QString &text)
{
    QMessageBox::warning(parent, QStringLiteral("GPIB Error"), text, QMessageBox::Ok, QMessageBox::NoButton);
}

// Simulated readings must never pass for measured ones: say so in the title.
void markSimulated(QWidget *window, bool simulated)
{
    const QString suffix = QStringLiteral(" \u2014 simulated analyser");
    QString title = window->windowTitle();
    if (title.endsWith(suffix))
        title.chop(suffix.size());
    if (simulated)
        title += suffix;
    window->setWindowTitle(title);
}

} // namespace

void MainWindow::initInstrument()
{
    // Loading now lets the title show the simulator from the start. A driver that
    // cannot be loaded is reported by the first action that needs it, not here.
    if (!gpibDriver.isComplete())
        loadGpibDriver(gpibDriver, nullptr);
    markSimulated(this, gpibDriver.simulated);
}

void MainWindow::setGpibDriver(const GpibDriver &driver)
{
    gpibDriver = driver;
    markSimulated(this, gpibDriver.simulated);
}

bool MainWindow::gpibOpen()
{
    if (gpibDevice != 0)
        return true;
    if (!gpibDriver.isComplete()) {
        QString reason;
        if (!loadGpibDriver(gpibDriver, &reason)) {
            showGpibError(this, reason);
            return false;
        }
        markSimulated(this, gpibDriver.simulated);
    }
    gpibDevice = gpibDriver.ibdev(gpibBoard, ui->sbGpibAddress->value(), gpibSecondaryAddress, gpibTimeout1s,
                                  gpibSendEoi, gpibNoEos);
    if (gpibDevice < 0) {
        gpibError(QStringLiteral("ibdev error"));
        return false;
    }
    gpibDriver.ibclr(gpibDevice);
    if (static_cast<int>(gpibDriver.ThreadIbsta()) & gpibStatusErr) {
        gpibError(QStringLiteral("ibclr error"));
        return false;
    }
    return true;
}

void MainWindow::gpibWrite(const QString &command)
{
    if (gpibDevice <= 0)
        return;
    const QByteArray bytes = command.toLocal8Bit();
    gpibDriver.ibwrt(gpibDevice, bytes.constData(), static_cast<GpibCount>(bytes.size()));
    // The caller is not told: a failed write leaves no device open, so the rest of
    // its sequence does nothing and reads 0.
    if (static_cast<int>(gpibDriver.ThreadIbsta()) & gpibStatusErr)
        gpibError(QStringLiteral("ibwrt error"));
}

double MainWindow::gpibRead()
{
    if (gpibDevice <= 0)
        return 0.0;
    char buffer[gpibReadBufferSize] = {};
    gpibDriver.ibrd(gpibDevice, buffer, gpibReadBufferSize);
    // The status is not examined: a time-out or short reply simply parses as 0.
    const long count = qBound(0L, static_cast<long>(gpibDriver.ThreadIbcnt()), static_cast<long>(gpibReadBufferSize));
    return parseReply(QByteArray(buffer, static_cast<int>(count)));
}

void MainWindow::gpibClose()
{
    if (gpibDevice > 0)
        gpibDriver.ibonl(gpibDevice, 0);
    gpibDevice = 0;
}

void MainWindow::gpibError(const QString &message)
{
    // Read the status before our own release call overwrites it.
    const int sta = static_cast<int>(gpibDriver.ThreadIbsta());
    const int err = static_cast<int>(gpibDriver.ThreadIberr());
    const long cnt = static_cast<long>(gpibDriver.ThreadIbcnt());
    showGpibError(this, gpibFailureReport(sta, err, cnt, message));
    gpibClose();
}

MarkerPos MainWindow::readMarkerPos()
{
    MarkerPos pos;
    if (!gpibOpen())
        return pos;
    gpibWrite(QStringLiteral("CALC:MARK:X?"));
    pos.x = gpibRead();
    gpibWrite(QStringLiteral("CALC:MARK:Y?"));
    pos.y = gpibRead();
    gpibClose();
    return pos;
}

void MainWindow::on_pbGetMarkerPos_clicked()
{
    if (!gpibOpen())
        return;
    const MarkerPos pos = readMarkerPos();
    ui->statusBar->showMessage(QStringLiteral("Marker Pos: X = %1; Y = %2").arg(pos.x).arg(pos.y));
}

void MainWindow::on_pbSearchPeak_clicked()
{
    if (!gpibOpen())
        return;
    gpibWrite(QStringLiteral("CALC:MARK:MAX"));
    on_pbGetMarkerPos_clicked();
}
