#ifndef KESTRAME_POINTPLOT_H
#define KESTRAME_POINTPLOT_H

#include <QObject>

#include <functional>
#include <optional>

#include <qcustomplot.h>

#include "plot/plotdata.h"
#include "plot/plotdecimation.h"

// Log frequency axis titled "Frequency" with qLogAxisTicker, level axis "Level (dB)";
// graph 0 holds the points (blue-outlined white diamonds, no line, with symmetric
// value error bars), graph 1 the fitted curve (red line). The wheel zooms and a drag
// pans. Nothing in the plot can be selected, and the points and their bars are never
// hit-tested: a click, a wheel step or a right-click would otherwise measure its
// distance to every point.
void setupPointPlot(QCustomPlot *plot);

// How many times a press, a wheel step or a double-click has asked the point plottables
// whether they were hit (answered at once, without a look at the points). Tests count
// it to show that the question reached them and was answered so.
int pointHitTestsAnswered();

// The error bars bound to graph 0, or null when the plot was not set up.
QCPErrorBars *pointErrorBars(QCustomPlot *plot);

class PointTableModel;
struct TablePoints;

// What the plot does beyond its set-up: the ranges that show the points, the fitted
// curve kept smooth across whatever X range is visible, and the strip of residuals
// under the main axis rect (hidden until there is a fit). Lives as a child of the plot.
//
// The view follows the points: after a change (redraw()) it shows them all, until the
// user zooms or pans; from then on a change leaves the view where the user put it, until
// showDataRanges() (a double-click, Reset zoom, Update Graph) shows all points again or
// no point is left.
//
// What the plot works out from the points (each one's place on the X axis and its
// residual, their extent, the decimated view) is kept from one redraw to the next and
// worked out again for the rows that changed: a point added to a million costs a redraw
// that point and the pixel columns (and one pass over the points, without a logarithm,
// where the view widens for it or a change is not at the end).
class PointPlot : public QObject
{
    Q_OBJECT

public:
    // At least 200, so the curve stays smooth across the knee on any zoom.
    static constexpr int kCurveSamples = 256;

    // Sets the plot up (setupPointPlot) and adds the residual strip below, hidden.
    explicit PointPlot(QCustomPlot *plot);

    // Graph 0 and its error bars from these points (in any order, kept by the plot), the
    // residuals against the last fit; shown whole (showDataRanges). Where more points than
    // pixel columns fall on the screen, the graphs hold a decimated view of them
    // (decimatedPoints), made again whenever the points, the X range or the plot's width
    // change.
    void setPoints(PlotPoints points);
    // The same from the rows of the table, read where the model keeps them, at single
    // precision: the plot takes in each change as the model announces it and draws it at
    // the next replot (redraw() after a change of the table). Shown whole. The model is
    // let go of when it is destroyed.
    void showTable(const PointTableModel *model);
    int pointCount() const;

    // After a change of the points: while the view follows them, the ranges that show
    // them all (plotRanges; an axis keeps its range where there is nothing to show) and
    // the residuals' symmetricRange; otherwise the ranges stay. Then a replot.
    void redraw();
    // From the next redraw() on, the view follows the points again, as after a
    // double-click (no replot now).
    void followPoints() { followPoints_ = true; }

    // The fitted level as graph 1 and the residuals in the strip, which shows; replots.
    // The last fit's Fc mark goes with the old curve.
    void setFit(const std::function<double(double)> &level);

    // Marks the fit's Fc by a thin vertical line labelled "Fc" over a light band from
    // fb to ft (left out where not finite and positive); replots. Call after setFit:
    // the mark lives and goes with the curve.
    void setFitMark(double fc, double fb, double ft);

    // A fit that no longer belongs to the table shown: its curve, its Fc mark and its
    // residuals are drawn faded (current: drawn as usual); replots.
    void setFitCurrent(bool current);
    bool fitCurrent() const { return fitCurrent_; }
    // No fit: the curve, the Fc mark and the residual strip go; replots.
    void clearFit();

    QCPItemStraightLine *fcLine() const { return fcLine_; }
    QCPItemText *fcLabel() const { return fcLabel_; }
    QCPItemRect *fcBand() const { return fcBand_; }

    QCPAxisRect *residualRect() const { return strip_; }
    QCPGraph *residualGraph() const { return residuals_; }
    QCPErrorBars *residualBars() const { return residualBars_; }

    // While one lives, the replots the plot's own calls ask for wait, and one replot
    // comes as the last one goes: several changes, one picture.
    class ReplotOnce
    {
    public:
        explicit ReplotOnce(PointPlot *plot);
        ~ReplotOnce();
        ReplotOnce(const ReplotOnce &) = delete;
        ReplotOnce &operator=(const ReplotOnce &) = delete;

    private:
        PointPlot *plot;
    };

public slots:
    // Back to the ranges of the points, which the view follows again (a double-click
    // does this); replots.
    void showDataRanges();

private:
    void replot();
    void sampleCurve();
    void setStripShown(bool shown);
    void removeFitMark();
    void styleFit();
    void decimate(); // before each replot: the graphs' view of the points and residuals
    void showRangesOfPoints();

    // The points as the decimation reads them, and their residuals in place of values.
    PlotRows pointRows() const;
    PlotRows residualRows() const;
    // Keeping up with the points: rows first to last (inclusive) came, went or changed.
    void watch(const PointTableModel *model);
    void pointsReplaced();
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void rowsChanged(int first, int last);
    void workOut(int first, int last); // positions and residuals of those rows
    PlotRanges pointRanges();
    double residualReach();

    QCustomPlot *plot_;
    QCPAxisRect *strip_;
    QCPGraph *residuals_;
    QCPErrorBars *residualBars_;
    PlotPoints own_;                     // the points of setPoints
    const TablePoints *table_ = nullptr; // the table's points, when it is shown
    QList<QMetaObject::Connection> tableConnections_;
    QVector<double> positions_;      // each point's place on the X axis
    bool positionsLog_ = true;       // made for a log axis
    QVector<double> residualValues_; // each point's distance from level_
    std::optional<PointExtent> pointExtent_; // of every point, while known
    std::optional<double> residualReach_;
    bool followPoints_ = true;
    bool settingRanges_ = false; // a range change that is not the user's
    int replotsDeferred_ = 0;
    bool replotDue_ = false;
    bool fitCurrent_ = true;
    // The graphs' decimated view: what it was made for, and the rows it has taken in.
    struct View
    {
        QCPRange range;
        int columns = -1;
        bool stale = true;
        int rows = 0;
        ColumnDecimation points, residuals;
    } view_;
    std::function<double(double)> level_;
    QCPItemStraightLine *fcLine_ = nullptr;
    QCPItemText *fcLabel_ = nullptr;
    QCPItemRect *fcBand_ = nullptr;
};

#endif
