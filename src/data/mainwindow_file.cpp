#include "app/mainwindow.h"

// Placeholders until the add point dialog and the point file land.
void MainWindow::on_actionAddPoint_triggered() {}
void MainWindow::on_actionOpen_triggered() {}
void MainWindow::on_actionSave_triggered() {}
