#include "plot/pointplot.h"

#include "table/pointtable.h"
#include "plot/logaxisticker.h"

#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>

namespace {

int hitTestsAnswered = 0;

// A plottable that is never hit: QCustomPlot asks every plottable under the mouse
// how far it is, on a press, a wheel step or a double-click, and a graph or its bars
// would answer by measuring against each of their points.
template<typename Plottable>
class Unhit : public Plottable
{
public:
    using Plottable::Plottable;
    double selectTest(const QPointF &, bool, QVariant *) const override
    {
        ++hitTestsAnswered;
        return -1.0;
    }
};

QCPGraph *addUnhitGraph(QCPAxis *keyAxis, QCPAxis *valueAxis)
{
    auto *graph = new Unhit<QCPGraph>(keyAxis, valueAxis); // registers itself with the plot
    graph->setSelectable(QCP::stNone);
    return graph;
}

void stylePoints(QCPGraph *points)
{
    points->setLineStyle(QCPGraph::lsNone);
    points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDiamond, Qt::blue, Qt::white, 5));
    points->setPen(QPen(Qt::blue));
}

// Error bars are a plottable of their own, matched to their graph's points by index.
QCPErrorBars *addErrorBars(QCPGraph *graph)
{
    auto *bars = new Unhit<QCPErrorBars>(graph->keyAxis(), graph->valueAxis());
    bars->setSelectable(QCP::stNone);
    bars->setDataPlottable(graph);
    bars->setErrorType(QCPErrorBars::etValueError);
    bars->setPen(QPen(Qt::black));
    bars->setWhiskerWidth(6);
    bars->setSymbolGap(5);
    bars->removeFromLegend();
    return bars;
}

const double kStripStretch = 0.3; // the strip's height against the main rect's
const int kStripMinimumHeight = 70;
const int kRowSpacing = 5;

} // namespace

void setupPointPlot(QCustomPlot *plot)
{
    plot->xAxis->setScaleType(QCPAxis::stLogarithmic);
    plot->xAxis->setTicker(QSharedPointer<qLogAxisTicker>(new qLogAxisTicker(plot->xAxis)));
    // Labels as the ticker writes them ("1 MHz"), not as typeset powers.
    plot->xAxis->setNumberFormat(QStringLiteral("g"));
    plot->xAxis->setLabel(QObject::tr("Frequency"));
    plot->yAxis->setLabel(QObject::tr("Level (dB)"));
    plot->setInteractions(QCP::iRangeZoom | QCP::iRangeDrag);
    plot->clearGraphs();

    QCPGraph *points = addUnhitGraph(plot->xAxis, plot->yAxis);
    stylePoints(points);
    addErrorBars(points);

    QCPGraph *fit = addUnhitGraph(plot->xAxis, plot->yAxis);
    fit->setPen(QPen(Qt::red));
}

int pointHitTestsAnswered()
{
    return hitTestsAnswered;
}

QCPErrorBars *pointErrorBars(QCustomPlot *plot)
{
    if (plot->graphCount() == 0)
        return nullptr;
    for (int i = 0; i < plot->plottableCount(); ++i) {
        auto *bars = qobject_cast<QCPErrorBars *>(plot->plottable(i));
        if (bars && bars->dataPlottable() == plot->graph(0))
            return bars;
    }
    return nullptr;
}

PointPlot::PointPlot(QCustomPlot *plot)
    : QObject(plot),
      plot_(plot)
{
    setupPointPlot(plot);

    // The strip is a second axis rect inside the same plot, so that exports and copies
    // take it along; the margin group lines its axes up with the main ones.
    strip_ = new QCPAxisRect(plot);
    plot->plotLayout()->addElement(1, 0, strip_);
    strip_->setSizeConstraintRect(QCPLayoutElement::scrOuterRect);
    auto *group = new QCPMarginGroup(plot);
    plot->axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, group);
    strip_->setMarginGroup(QCP::msLeft | QCP::msRight, group);

    QCPAxis *x = strip_->axis(QCPAxis::atBottom);
    QCPAxis *y = strip_->axis(QCPAxis::atLeft);
    x->setScaleType(QCPAxis::stLogarithmic);
    x->setTicker(plot->xAxis->ticker()); // the main axis's ticks, at the same places
    x->setTickLabels(false);
    x->setRange(plot->xAxis->range());
    y->setLabel(tr("Residual (dB)"));
    y->grid()->setZeroLinePen(QPen(Qt::darkGray));
    y->ticker()->setTickCount(3); // a short axis: -r, 0, +r reads best
    // Panning or zooming X in the strip moves the main axis, which the strip follows.
    strip_->setRangeDragAxes({plot->xAxis}, {y});
    strip_->setRangeZoomAxes({plot->xAxis}, {y});

    residuals_ = addUnhitGraph(x, y);
    stylePoints(residuals_);
    residualBars_ = addErrorBars(residuals_);
    setStripShown(false);

    connect(plot->xAxis, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged), this,
            [this, x](const QCPRange &range) {
                x->setRange(range);
                sampleCurve();
            });
    // A range the plot did not set is the user's zoom or pan (the strip's X moves the
    // main axis): the view stays where the user put it.
    for (QCPAxis *axis : {plot->xAxis, plot->yAxis, y})
        connect(axis, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged), this, [this] {
            if (!settingRanges_)
                followPoints_ = false;
        });
    connect(plot, &QCustomPlot::mouseDoubleClick, this, &PointPlot::showDataRanges);
    // Every replot, whatever asked for it (a zoom, a pan, a resize), draws a view made
    // for the range and width it shows.
    connect(plot, &QCustomPlot::beforeReplot, this, &PointPlot::decimate);
}

PointPlot::ReplotOnce::ReplotOnce(PointPlot *plot)
    : plot(plot)
{
    ++plot->replotsDeferred_;
}

PointPlot::ReplotOnce::~ReplotOnce()
{
    if (--plot->replotsDeferred_ == 0 && plot->replotDue_) {
        plot->replotDue_ = false;
        plot->plot_->replot();
    }
}

void PointPlot::replot()
{
    if (replotsDeferred_ > 0)
        replotDue_ = true;
    else
        plot_->replot();
}

void PointPlot::setPoints(PlotPoints points)
{
    watch(nullptr);
    own_ = std::move(points);
    pointsReplaced();
    showDataRanges();
}

void PointPlot::showTable(const PointTableModel *model)
{
    own_ = PlotPoints();
    watch(model);
    pointsReplaced();
    showDataRanges();
}

void PointPlot::watch(const PointTableModel *model)
{
    for (const QMetaObject::Connection &connection : qAsConst(tableConnections_))
        disconnect(connection);
    tableConnections_.clear();
    table_ = model ? &model->points() : nullptr;
    if (!model)
        return;
    tableConnections_ << connect(model, &QAbstractItemModel::rowsInserted, this,
                                 [this](const QModelIndex &, int first, int last) { rowsInserted(first, last); })
                      << connect(model, &QAbstractItemModel::rowsRemoved, this,
                                 [this](const QModelIndex &, int first, int last) { rowsRemoved(first, last); })
                      << connect(model, &QAbstractItemModel::dataChanged, this,
                                 [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                                     rowsChanged(topLeft.row(), bottomRight.row());
                                 })
                      << connect(model, &QAbstractItemModel::modelReset, this, &PointPlot::pointsReplaced)
                      << connect(model, &QAbstractItemModel::layoutChanged, this, &PointPlot::pointsReplaced)
                      << connect(model, &QAbstractItemModel::rowsMoved, this, &PointPlot::pointsReplaced)
                      << connect(model, &QObject::destroyed, this, [this] {
                             // Its columns are gone with it.
                             watch(nullptr);
                             pointsReplaced();
                         });
}

int PointPlot::pointCount() const
{
    return table_ ? table_->size() : own_.keys.size();
}

PlotRows PointPlot::pointRows() const
{
    PlotRows rows;
    if (table_) {
        rows.keys = {table_->x.constData(), true};
        rows.values = {table_->y.constData(), true};
        rows.errors = {table_->dy.constData(), true};
        rows.size = table_->size();
    } else {
        rows.keys = {own_.keys.constData(), false};
        rows.values = {own_.values.constData(), false};
        rows.errors = {own_.errors.constData(), false};
        rows.size = own_.keys.size();
    }
    rows.positions = positions_.size() == rows.size ? positions_.constData() : nullptr;
    return rows;
}

PlotRows PointPlot::residualRows() const
{
    PlotRows rows = pointRows();
    rows.values = {residualValues_.constData(), false};
    return rows;
}

void PointPlot::workOut(int first, int last)
{
    const PlotRows rows = pointRows();
    for (int i = first; i <= last; ++i)
        positions_[i] = keyPosition(rows.keys[i], positionsLog_);
    if (level_)
        for (int i = first; i <= last; ++i)
            residualValues_[i] = rows.values[i] - level_(rows.keys[i]);
}

void PointPlot::pointsReplaced()
{
    const int n = pointCount();
    positionsLog_ = plot_->xAxis->scaleType() == QCPAxis::stLogarithmic;
    positions_.resize(n);
    residualValues_.resize(level_ ? n : 0);
    workOut(0, n - 1);
    pointExtent_.reset();
    residualReach_.reset();
    view_.stale = true;
}

void PointPlot::rowsInserted(int first, int last)
{
    const int count = last - first + 1;
    positions_.insert(first, count, 0.0);
    if (level_)
        residualValues_.insert(first, count, 0.0);
    workOut(first, last);
    // New points only widen what the points span.
    const PlotRows rows = pointRows();
    if (pointExtent_)
        for (int i = first; i <= last; ++i)
            pointExtent_->take(rows.keys[i], rows.values[i], rows.errors[i]);
    if (residualReach_)
        for (int i = first; i <= last; ++i)
            residualReach_ = std::max(*residualReach_, symmetricReach(rows.keys[i], residualValues_[i], rows.errors[i]));
    // Rows added after those the view has taken in are taken in at the next replot.
    if (first < view_.rows)
        view_.stale = true;
}

void PointPlot::rowsRemoved(int first, int last)
{
    const int count = last - first + 1;
    positions_.remove(first, count);
    if (level_)
        residualValues_.remove(first, count);
    pointExtent_.reset();
    residualReach_.reset();
    if (first < view_.rows)
        view_.stale = true;
}

void PointPlot::rowsChanged(int first, int last)
{
    workOut(first, last);
    pointExtent_.reset();
    residualReach_.reset();
    if (first < view_.rows)
        view_.stale = true;
}

PlotRanges PointPlot::pointRanges()
{
    if (!pointExtent_) {
        const PlotRows rows = pointRows();
        PointExtent extent;
        for (int i = 0; i < rows.size; ++i)
            extent.take(rows.keys[i], rows.values[i], rows.errors[i]);
        pointExtent_ = extent;
    }
    return pointExtent_->ranges();
}

double PointPlot::residualReach()
{
    if (!residualReach_) {
        const PlotRows rows = residualRows();
        double reach = 0.0;
        if (level_)
            for (int i = 0; i < rows.size; ++i)
                reach = std::max(reach, symmetricReach(rows.keys[i], rows.values[i], rows.errors[i]));
        residualReach_ = reach;
    }
    return *residualReach_;
}

void PointPlot::decimate()
{
    const QCPRange range = plot_->xAxis->range();
    // Never fewer columns than pixels: the plot's own width holds even before a layout
    // has placed the axis rect, and a floor keeps a small or unshown plot exact.
    const int columns = std::max({1000, plot_->axisRect()->width(), plot_->width()})
                        * std::max(1, int(std::ceil(plot_->devicePixelRatioF())));
    const bool logKeys = plot_->xAxis->scaleType() == QCPAxis::stLogarithmic;
    if (logKeys != positionsLog_)
        pointsReplaced();
    const int n = pointCount();
    const bool sameView = !view_.stale && view_.range == range && view_.columns == columns && view_.rows <= n;
    if (sameView && view_.rows == n)
        return;
    if (!sameView) {
        view_.range = range;
        view_.columns = columns;
        view_.stale = false;
        view_.rows = 0;
        view_.points = ColumnDecimation(range, columns, logKeys);
        view_.residuals = ColumnDecimation(range, columns, logKeys);
    }
    // Only the rows added since the last view are new to it.
    const PlotRows rows = pointRows();
    view_.points.take(rows, view_.rows, n);
    if (level_)
        view_.residuals.take(residualRows(), view_.rows, n);
    view_.rows = n;

    const bool all = n <= view_.points.columns() || !view_.points.placeable();
    const PlotPoints shown = all ? allRows(rows) : view_.points.shown(rows);
    plot_->graph(0)->setData(shown.keys, shown.values, true);
    if (QCPErrorBars *bars = pointErrorBars(plot_))
        bars->setData(shown.errors);
    PlotPoints residuals;
    if (level_)
        residuals = all ? allRows(residualRows()) : view_.residuals.shown(residualRows());
    residuals_->setData(residuals.keys, residuals.values, true);
    residualBars_->setData(residuals.errors);
}

void PointPlot::showRangesOfPoints()
{
    const QScopedValueRollback<bool> ours(settingRanges_, true);
    const PlotRanges ranges = pointRanges();
    if (ranges.hasX)
        plot_->xAxis->setRange(ranges.x);
    if (ranges.hasY)
        plot_->yAxis->setRange(ranges.y);
    if (level_)
        residuals_->valueAxis()->setRange(symmetricRange(residualReach()));
}

void PointPlot::redraw()
{
    // A view the user chose belongs to the points it was chosen on: with the last of
    // them gone, the view follows the next ones.
    if (pointCount() == 0)
        followPoints_ = true;
    if (followPoints_)
        showRangesOfPoints();
    replot();
}

void PointPlot::showDataRanges()
{
    followPoints_ = true;
    redraw();
}

void PointPlot::setFit(const std::function<double(double)> &level)
{
    removeFitMark();
    level_ = level;
    fitCurrent_ = true;
    sampleCurve();
    residualValues_.resize(pointCount());
    workOut(0, pointCount() - 1);
    residualReach_.reset();
    view_.stale = true;
    {
        const QScopedValueRollback<bool> ours(settingRanges_, true);
        residuals_->valueAxis()->setRange(symmetricRange(residualReach()));
    }
    styleFit();
    setStripShown(true);
    replot();
}

void PointPlot::clearFit()
{
    removeFitMark();
    level_ = nullptr;
    fitCurrent_ = true;
    residualValues_ = QVector<double>();
    residualReach_.reset();
    view_.stale = true;
    plot_->graph(1)->data()->clear();
    setStripShown(false);
    replot();
}

void PointPlot::setFitCurrent(bool current)
{
    fitCurrent_ = current;
    styleFit();
    replot();
}

namespace {
// Faded: what no longer belongs to the table stays readable but steps back.
QColor faded(QColor colour, bool current)
{
    if (!current)
        colour.setAlpha(60);
    return colour;
}
const QColor kMarkColour(160, 0, 0);
const QColor kBandColour(255, 0, 0, 28);
} // namespace

void PointPlot::styleFit()
{
    const bool current = fitCurrent_;
    plot_->graph(1)->setPen(QPen(faded(Qt::red, current)));
    residuals_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDiamond, faded(Qt::blue, current),
                                                faded(Qt::white, current), 5));
    residuals_->setPen(QPen(faded(Qt::blue, current)));
    residualBars_->setPen(QPen(faded(Qt::black, current)));
    if (fcLine_)
        fcLine_->setPen(QPen(faded(kMarkColour, current), 1, Qt::DashLine));
    if (fcLabel_)
        fcLabel_->setColor(faded(kMarkColour, current));
    if (fcBand_)
        fcBand_->setBrush(current ? kBandColour : QColor(255, 0, 0, 10));
}

void PointPlot::removeFitMark()
{
    for (QCPAbstractItem *item : {static_cast<QCPAbstractItem *>(fcLine_), static_cast<QCPAbstractItem *>(fcLabel_),
                                  static_cast<QCPAbstractItem *>(fcBand_)})
        if (item)
            plot_->removeItem(item);
    fcLine_ = nullptr;
    fcLabel_ = nullptr;
    fcBand_ = nullptr;
}

void PointPlot::setFitMark(double fc, double fb, double ft)
{
    removeFitMark();
    const auto onAxis = [](double x) { return std::isfinite(x) && x > 0.0; };
    if (!level_ || !onAxis(fc)) {
        replot();
        return;
    }
    // X in plot coordinates, Y as a fraction of the axis rect: the mark spans the
    // rect's height whatever the level range.
    const auto place = [](QCPItemPosition *position, double x, double yRatio) {
        position->setTypeX(QCPItemPosition::ptPlotCoords);
        position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        position->setCoords(x, yRatio);
    };
    if (onAxis(fb) && onAxis(ft) && fb < ft) {
        fcBand_ = new QCPItemRect(plot_);
        fcBand_->setLayer(QStringLiteral("background"));
        place(fcBand_->topLeft, fb, 0.0);
        place(fcBand_->bottomRight, ft, 1.0);
        fcBand_->setPen(Qt::NoPen);
    }
    fcLine_ = new QCPItemStraightLine(plot_);
    place(fcLine_->point1, fc, 0.0);
    place(fcLine_->point2, fc, 1.0);
    fcLabel_ = new QCPItemText(plot_);
    place(fcLabel_->position, fc, 0.0);
    fcLabel_->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    fcLabel_->setPadding(QMargins(3, 2, 3, 2));
    fcLabel_->setText(QStringLiteral("Fc"));
    styleFit();
    replot();
}

void PointPlot::sampleCurve()
{
    if (!level_)
        return;
    const QVector<double> keys = logSpacedKeys(plot_->xAxis->range(), kCurveSamples);
    QVector<double> values;
    values.reserve(keys.size());
    for (double key : keys)
        values.append(level_(key));
    plot_->graph(1)->setData(keys, values, true);
}

void PointPlot::setStripShown(bool shown)
{
    // An invisible layout element still takes its room: a hidden strip shrinks to nothing.
    strip_->setVisible(shown);
    strip_->setAutoMargins(shown ? QCP::msAll : QCP::msNone);
    if (!shown)
        strip_->setMargins(QMargins());
    strip_->setMinimumSize(0, shown ? kStripMinimumHeight : 0);
    strip_->setMaximumSize(QWIDGETSIZE_MAX, shown ? QWIDGETSIZE_MAX : 0);
    plot_->plotLayout()->setRowSpacing(shown ? kRowSpacing : 0);
    plot_->plotLayout()->setRowStretchFactor(1, kStripStretch);
}
