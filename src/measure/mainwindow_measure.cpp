#include "app/mainwindow.h"

// Placeholders until the measurement run lands.
int MainWindow::tickCount = 0;

void MainWindow::setIdle(bool isIdle) { idle = isIdle; }
void MainWindow::on_pbStartMeasure_clicked() {}
void MainWindow::timerTick() {}
