#include "app/mainwindow.h"

// Placeholders until the GPIB link lands.
void MainWindow::setGpibDriver(const GpibDriver &driver) { gpibDriver = driver; }
bool MainWindow::gpibOpen() { return false; }
void MainWindow::gpibWrite(const QString &) {}
double MainWindow::gpibRead() { return 0.0; }
void MainWindow::gpibClose() { gpibDevice = 0; }
void MainWindow::gpibError(const QString &) { gpibClose(); }
MarkerPos MainWindow::readMarkerPos() { return {}; }
void MainWindow::on_pbSearchPeak_clicked() {}
void MainWindow::on_pbGetMarkerPos_clicked() {}
