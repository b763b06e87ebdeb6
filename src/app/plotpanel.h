#ifndef KESTRAME_PLOTPANEL_H
#define KESTRAME_PLOTPANEL_H

// The plot in the middle of the window: the table's points with their error bars, the
// fit drawn over them (faded while out of date), its context menu, export and copy.

#include <QObject>

#include <optional>

#include "fit/fitresult.h"

class Folders;
class PointPlot;
class PointTableModel;
class QMenu;
class QWidget;
namespace Ui {
class MainWindow;
}

class PlotPanel : public QObject
{
    Q_OBJECT

public:
    PlotPanel(Ui::MainWindow *ui, const PointTableModel *model, Folders *folders, QWidget *window);

    PointPlot *plot() const { return pointPlot; }
    // The points again, after a change of the table.
    void redraw();
    void showDataRanges();
    // A file opened is shown whole, whatever view the table had before.
    void followPoints();
    // The fit as the Calculation dock has it: none, current, or out of date.
    void showFit(const std::optional<FitResult> &fit, bool current);

    // heading: what the exported picture is titled by.
    void exportPlot(const QString &heading);
    void copyPlot();
    // The level axis says whether the points are relative to a reference.
    void setRelative(bool relative);

signals:
    void exported(const QString &text);

private:
    Ui::MainWindow *ui;
    Folders *folders;
    QWidget *window;
    PointPlot *pointPlot;
    QMenu *plotMenu;
    std::optional<FitResult> drawn;
};

#endif
