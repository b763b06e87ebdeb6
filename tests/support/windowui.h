#ifndef KESTRAME_TESTS_WINDOWUI_H
#define KESTRAME_TESTS_WINDOWUI_H

// The window's widgets as the suites reach them: found by object name, as a user
// finds them by their labels, never through the window's private members.

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QProgressBar>
#include <QSettings>
#include <QPushButton>
#include <QSpinBox>
#include "table/pointtable.h"
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QtTest>

#include <qcustomplot.h>

#include "measure/bench.h"
#include "measure/measurementrun.h"

class WindowUi
{
public:
    explicit WindowUi(QMainWindow &window)
        : window(window)
    {
    }

    // Fails the test (and returns null) when the window has no such child.
    template<typename T>
    T *child(const char *name) const
    {
        T *found = window.findChild<T *>(QLatin1String(name));
        if (!found)
            QTest::qFail(qPrintable(QStringLiteral("the window has no %1").arg(QLatin1String(name))), __FILE__, __LINE__);
        return found;
    }

    const WindowUi *operator->() const { return this; }

    QMainWindow &window;

#define KESTRAME_WIDGET(Type, name) Type *const name = child<Type>(#name);
    KESTRAME_WIDGET(QPushButton, pbSearchPeak)
    KESTRAME_WIDGET(QPushButton, pbGetMarkerPos)
    KESTRAME_WIDGET(QPushButton, pbStartMeasure)
    KESTRAME_WIDGET(QPushButton, pbCalculate)
    KESTRAME_WIDGET(QSpinBox, sbGpibAddress)
    KESTRAME_WIDGET(QSpinBox, sbPointsCount)
    KESTRAME_WIDGET(QProgressBar, progressBar)
    KESTRAME_WIDGET(QComboBox, cbCalculationType)
    KESTRAME_WIDGET(QTableView, twData)
    KESTRAME_WIDGET(QCustomPlot, wPlot)
    KESTRAME_WIDGET(QStatusBar, statusBar)
    KESTRAME_WIDGET(QToolBar, mainToolBar)
    KESTRAME_WIDGET(QMenuBar, menuBar)
    KESTRAME_WIDGET(QMenu, menu_File)
    KESTRAME_WIDGET(QMenu, menuPanels)
    KESTRAME_WIDGET(QMenu, menuData)
    KESTRAME_WIDGET(QMenu, menuHelp)
    KESTRAME_WIDGET(QDockWidget, dwControls)
    KESTRAME_WIDGET(QDockWidget, dwData)
    KESTRAME_WIDGET(QDockWidget, dwCalculation)
    KESTRAME_WIDGET(QAction, actionControls)
    KESTRAME_WIDGET(QAction, actionData)
    KESTRAME_WIDGET(QAction, actionCalculation)
    KESTRAME_WIDGET(QAction, actionClear)
    KESTRAME_WIDGET(QAction, actionAddPoint)
    KESTRAME_WIDGET(QAction, actionDelete_Selection)
    KESTRAME_WIDGET(QAction, actionUpdateGraph)
    KESTRAME_WIDGET(QAction, actionAbout)
#undef KESTRAME_WIDGET
};

// The point table behind twData.
inline PointTableModel *windowModel(QMainWindow &window)
{
    return qobject_cast<PointTableModel *>(WindowUi(window)->twData->model());
}

// A row of the table as its model gives it.
struct TableRow
{
    double x = 0, y = 0, dy = 0;
};

inline bool operator==(const TableRow &a, const TableRow &b) { return a.x == b.x && a.y == b.y && a.dy == b.dy; }

// What QCOMPARE shows of a row that differs.
inline char *toString(const TableRow &r)
{
    return QTest::toString(QStringLiteral("(%1, %2, %3)").arg(r.x, 0, 'g', 17).arg(r.y, 0, 'g', 17).arg(r.dy, 0, 'g', 17));
}

inline TableRow tableRow(QMainWindow &window, int r)
{
    const PointTableModel *m = windowModel(window);
    return {m->index(r, 0).data().toDouble(), m->index(r, 1).data().toDouble(), m->index(r, 2).data().toDouble()};
}

// All the rows, top to bottom.
inline QVector<TableRow> tableRows(QMainWindow &window)
{
    QVector<TableRow> rows;
    for (int r = 0; r < windowModel(window)->rowCount(); ++r)
        rows << tableRow(window, r);
    return rows;
}

// The window's averaged run, whose reading interval a test may shorten.
// The window asks each instrument who it is before it first measures; suites about the
// run's own exchanges, whose fake answers are queued in order, leave that out.
inline void measureWithoutIdentifying(QMainWindow &window)
{
    Bench *bench = window.findChild<Bench *>();
    if (!bench)
        QTest::qFail("the window has no bench", __FILE__, __LINE__);
    else
        bench->setIdentifyFirst(false);
}

inline MeasurementRun *windowRun(QMainWindow &window)
{
    auto *run = window.findChild<MeasurementRun *>(QStringLiteral("measurementRun"));
    if (!run)
        QTest::qFail("the window has no measurementRun", __FILE__, __LINE__);
    return run;
}

inline QString statusText(QMainWindow &window)
{
    return WindowUi(window)->statusBar->currentMessage();
}

// Appends a point as a measurement or the Add Point dialog would (without a redraw).
inline void addPoint(QMainWindow &window, double x, double y, double dY)
{
    const bool ok = QMetaObject::invokeMethod(&window, "addPoint", Q_ARG(double, x), Q_ARG(double, y),
                                              Q_ARG(double, dY));
    if (!ok)
        QTest::qFail("the window has no addPoint slot", __FILE__, __LINE__);
}

// Empties the window's settings store, so that a test starts as on a first run. CTest
// gives each suite its own XDG_CONFIG_HOME; outside it, a suite refuses to touch the
// store, which would be the user's own.
inline void clearSettings()
{
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME"))
        QTest::qFail("XDG_CONFIG_HOME is not set: run the suite through ctest", __FILE__, __LINE__);
    else
        QSettings(QStringLiteral("Kestrame"), QStringLiteral("Kestrame")).clear();
}

#endif
