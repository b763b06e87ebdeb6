#ifndef KESTRAME_POINTPLOT_H
#define KESTRAME_POINTPLOT_H

#include <QObject>

#include <functional>

#include <qcustomplot.h>

#include "plot/plotdata.h"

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

// What the plot does beyond its set-up: the ranges that show the points, the fitted
// curve kept smooth across whatever X range is visible, and the strip of residuals
// under the main axis rect (hidden until there is a fit). Lives as a child of the plot.
class PointPlot : public QObject
{
    Q_OBJECT

public:
    // At least 200, so the curve stays smooth across the knee on any zoom.
    static constexpr int kCurveSamples = 256;

    // Sets the plot up (setupPointPlot) and adds the residual strip below, hidden.
    explicit PointPlot(QCustomPlot *plot);

    // Graph 0 and its error bars from the points (in any order), the ranges from
    // plotRanges (an axis keeps its range where there is nothing to show), the
    // residuals against the last fit; then a replot. Where more points than pixel
    // columns fall on the screen, the graphs hold a decimated view of them
    // (decimatedPoints), made again whenever the X range or the plot's width changes.
    void setPoints(PlotPoints points);
    const PlotPoints &points() const { return points_; }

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

public slots:
    // Back to the ranges of the points (a double-click does this).
    void showDataRanges();

private:
    void sampleCurve();
    void updateResiduals();
    void setStripShown(bool shown);
    void removeFitMark();
    void styleFit();
    void decimate(); // before each replot: the graphs' view of points_ and residuals

    QCustomPlot *plot_;
    QCPAxisRect *strip_;
    QCPGraph *residuals_;
    QCPErrorBars *residualBars_;
    PlotPoints points_;
    PlotPoints residualPoints_; // of every point, against level_
    bool fitCurrent_ = true;
    // What the graphs' decimated view was made for.
    struct View
    {
        QCPRange range;
        int columns = -1;
        bool stale = true;
    } view_;
    std::function<double(double)> level_;
    QCPItemStraightLine *fcLine_ = nullptr;
    QCPItemText *fcLabel_ = nullptr;
    QCPItemRect *fcBand_ = nullptr;
};

#endif
