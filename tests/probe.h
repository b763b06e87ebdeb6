#ifndef KESTRAME_TESTS_PROBE_H
#define KESTRAME_TESTS_PROBE_H

#include <QStandardItemModel>

#include "app/mainwindow.h"
#include "ui_mainwindow.h"

// Reaches the window's private members for the test suites.
class MainWindowProbe
{
public:
    static Ui::MainWindow *ui(MainWindow &w) { return w.ui; }
    static QStandardItemModel *model(MainWindow &w) { return w.dataModel; }
    static void addPoint(MainWindow &w, double x, double y, double dY) { w.addPoint(x, y, dY); }
};

#endif
