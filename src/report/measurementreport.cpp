/*
 * Writes a measurement as a paged PDF: title, setups, plot, fit results, residuals and the table
 * of points. layOut runs twice over the same content, first without a painter to count the pages,
 * then with one to draw them, so both passes must break pages at the same places. For that, Layout
 * measures everything against the writer whether it draws or not, and the fit is settled once
 * before either pass. runReportCommand wraps this for the command line: it reads a points file,
 * fills a ReportContent and turns failures into messages and exit codes.
 */
#include "report/measurementreport.h"

#include <QFileInfo>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include <qcustomplot.h>

#include "data/numbertext.h"
#include "table/pointtable.h"
#include "fit/fitpoints.h"
#include "fit/fitrecord.h"
#include "fit/fitresulttext.h"
#include "fit/bandregresscalculation.h"
#include "fit/fitband.h"
#include "fit/regressfactory.h"
#include "plot/pointplot.h"

namespace {

// The plot's height for its width.
constexpr double plotAspect = 0.75;

// Sizes are in points, so the text keeps its size on paper whatever resolution the writer is
// given.
struct Fonts
{
    QFont title, heading, subheading, body, small;
    Fonts()
    {
        title.setPointSizeF(18);
        title.setBold(true);
        heading.setPointSizeF(13);
        heading.setBold(true);
        subheading.setPointSizeF(10.5);
        subheading.setBold(true);
        body.setPointSizeF(9.5);
        small.setPointSizeF(8);
    }
};

// One column of a table: its share of the width and its alignment.
struct Column
{
    QString header;
    // A fraction of the full width; the shares of one table add up to 1, as 0.28 and 0.72 do for
    // key and value.
    double share;
    Qt::Alignment align = Qt::AlignLeft;
};

// Lays the report out page by page. The first pass, without a painter, only counts the
// pages, so that the second can number them "Page n of N".
class Layout
{
public:
    Layout(QPdfWriter &writer, QCPPainter *painter, int pages, const QString &title)
        : writer(writer), painter(painter), pages(pages), title(title)
    {
        width = writer.width();
        const double line = lineHeight(fonts.small);
        // Two lines of small type stay free below the text. The footer starts 0.8 of a line under
        // this edge and is one line high, so it ends 0.2 of a line above the end of the page area.
        bottom = writer.height() - 2.0 * line;
    }

    int page() const { return current; }
    double remaining() const { return bottom - y; }
    // Measured on the writer, not on the screen, so that heights are in the units the page is
    // drawn in.
    double lineHeight(const QFont &font) const { return QFontMetricsF(font, &writer).lineSpacing(); }
    double fullWidth() const { return width; }

    void newPage()
    {
        // The footer belongs to the page being left, so it is drawn before the writer moves on.
        footer();
        ++current;
        // The counting pass only moves the counter; the writer gets its pages in the drawing pass.
        if (painter)
            writer.newPage();
        y = 0;
    }
    // Starts a new page when the height does not fit in what is left of this one. At the top of a
    // page it never does, or a block taller than a page would leave an empty one behind.
    void ensure(double height)
    {
        if (y > 0 && y + height > bottom)
            newPage();
    }
    // Never breaks the page itself. If the gap passes the bottom, the next ensure starts a new
    // page at 0 and the gap is dropped.
    void space(double lines = 0.6) { y += lines * lineHeight(fonts.body); }
    // Footers are otherwise drawn only when a page is left, so the last page needs this call,
    // once, after all else.
    void finish() { footer(); }

    // Text that wraps within the width, as a paragraph.
    void paragraph(const QFont &font, const QString &text, double indent = 0)
    {
        // A paragraph is kept whole: its wrapped height is known first, and a break comes before
        // it, not inside it.
        const double h = textHeight(font, text, width - indent);
        ensure(h);
        if (painter)
            draw(font, QRectF(indent, y, width - indent, h), text, Qt::AlignLeft);
        y += h;
    }
    void heading(const QString &text)
    {
        space();
        // A heading never stands alone at a page's foot.
        ensure(lineHeight(fonts.heading) + 3 * lineHeight(fonts.body));
        paragraph(fonts.heading, text);
        space(0.3);
    }

    // A table: a header row repeated on each page it runs over, each row as tall as its
    // wrapped cells.
    void table(const QVector<Column> &columns, const QVector<QStringList> &rows, bool headerRow = true)
    {
        const double pad = lineHeight(fonts.body) * 0.25;
        QVector<double> widths;
        for (const Column &c : columns)
            widths << c.share * width;
        // The tallest wrapped cell plus the padding above and below: a body row whose longest cell
        // takes two lines is 2 + 2 * 0.25 = 2.5 lines high. A missing cell reads as an empty one.
        const auto rowHeight = [&](const QStringList &cells, const QFont &font) {
            double h = lineHeight(font);
            for (int i = 0; i < columns.size(); ++i)
                h = std::max(h, textHeight(font, cells.value(i), widths.at(i) - 2 * pad));
            return h + 2 * pad;
        };
        QStringList headers;
        for (const Column &c : columns)
            headers << c.header;
        const auto drawRow = [&](const QStringList &cells, const QFont &font, double h, bool shaded) {
            if (!painter)
                return;
            if (shaded)
                painter->fillRect(QRectF(0, y, width, h), QColor(235, 238, 245));
            double x = 0;
            for (int i = 0; i < columns.size(); ++i) {
                draw(font, QRectF(x + pad, y + pad, widths.at(i) - 2 * pad, h - 2 * pad), cells.value(i),
                     columns.at(i).align);
                x += widths.at(i);
            }
            // With pmNonCosmetic set, QCPPainter turns the width 0 into 1, so the rule scales with
            // the page.
            painter->setPen(QPen(QColor(190, 195, 205), 0));
            painter->drawLine(QPointF(0, y + h), QPointF(width, y + h));
        };
        QFont bold = fonts.body;
        bold.setBold(true);
        const double headerHeight = headerRow ? rowHeight(headers, bold) : 0.0;
        // The header is drawn only together with a row, so it never stands alone at a page's foot,
        // and a table without rows draws nothing.
        bool headerDue = headerRow;
        for (const QStringList &cells : rows) {
            const double h = rowHeight(cells, fonts.body);
            // A header still due counts towards the height. With the bottom at 1000, y at 960, a
            // header of 20 and a row of 30, the sum of 1010 is too much and both go to the next
            // page.
            if (y > 0 && y + (headerDue ? headerHeight : 0.0) + h > bottom) {
                newPage();
                headerDue = headerRow;
            }
            if (headerDue) {
                drawRow(headers, bold, headerHeight, true);
                y += headerHeight;
                headerDue = false;
            }
            drawRow(cells, fonts.body, h, false);
            y += h;
        }
    }

    // Something drawn by `paint` into a box of this height across the width.
    template <typename Paint>
    void box(double height, Paint paint)
    {
        // The space taken is the height given, not what paint draws: paint does not run in the
        // counting pass, so it can have no say in the layout.
        ensure(height);
        if (painter)
            paint(*painter, QRectF(0, y, width, height));
        y += height;
    }

    const Fonts fonts;

private:
    // Shared by measuring and drawing, so that both wrap alike; the alignment moves a line
    // sideways but does not change where it breaks.
    static QTextOption option(Qt::Alignment align)
    {
        QTextOption o(align | Qt::AlignTop);
        // Resources, identities and hashes have no blanks to break at.
        o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        return o;
    }

    // Wraps the text as draw will within the same width. Each line break in the text starts a new
    // paragraph, and an empty paragraph still counts as one line, so an empty cell has the height
    // of a line.
    double textHeight(const QFont &font, const QString &text, double within) const
    {
        double height = 0;
        const double spacing = lineHeight(font);
        for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, font, &writer);
            layout.setTextOption(option(Qt::AlignLeft));
            layout.beginLayout();
            int lines = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width decides where this line ends; the next createLine goes on from there.
                line.setLineWidth(within);
                ++lines;
            }
            layout.endLayout();
            height += std::max(lines, 1) * spacing;
        }
        return height;
    }

    // Needs a painter; each caller checks for one first.
    void draw(const QFont &font, const QRectF &rect, const QString &text, Qt::Alignment align)
    {
        painter->setFont(font);
        painter->setPen(Qt::black);
        painter->drawText(rect, text, option(align));
    }

    void footer()
    {
        if (!painter)
            return;
        const QRectF band(0, bottom + lineHeight(fonts.small) * 0.8, width, lineHeight(fonts.small));
        draw(fonts.small, band, title, Qt::AlignLeft);
        draw(fonts.small, band, QStringLiteral("Page %1 of %2").arg(current).arg(pages), Qt::AlignRight);
    }

    QPdfWriter &writer;
    QCPPainter *painter;
    // Total for the footers; the counting pass gives 0, which is not drawn.
    const int pages;
    const QString title;
    double width = 0;
    double bottom = 0;
    // Where the next block starts, from the top of the page; 0 means a fresh page, which ensure
    // and table go by.
    double y = 0;
    int current = 1;
};

QString utc(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

// The fit the report shows: the one given, or one made now.
struct ReportFit
{
    std::optional<FitResult> fit;
    bool madeForReport = false;
    // Set only where fit stays empty: the reason, which the results section prints.
    QString failure;
};

// A fit that comes with the content is shown as it is. Only without one are the points fitted
// here, by content.method.
ReportFit reportFit(const ReportContent &content)
{
    ReportFit r;
    if (content.fit) {
        r.fit = content.fit;
        return r;
    }
    r.madeForReport = true;
    if (content.points.isEmpty()) {
        r.failure = QStringLiteral("no points to fit");
        return r;
    }
    QVector<double> x, y, dy;
    for (const cPoint &p : content.points) {
        x << p.x;
        y << p.y;
        dy << p.dY;
    }
    const FitResult made = fitBand(content.method, cFitPoints::fromColumns(x, y, dy));
    if (made.ok)
        r.fit = made;
    else
        r.failure = made.statusMessage();
    return r;
}

QVector<QStringList> setupRows(const MeasurementRecord::Setup &s)
{
    QVector<QStringList> rows;
    if (!s.setup->measuredValue().isEmpty())
        rows << QStringList{RecordKey::measured, s.setup->measuredValue()};
    for (const RecordEntry &e : s.setup->entries)
        rows << QStringList{e.key, e.value};
    // Always added, so a setup without entries still gets a table.
    rows << QStringList{RecordKey::rows, rowRangesText(s.rows)};
    return rows;
}

// Draws the whole report; without a painter, only counts its pages.
int layOut(QPdfWriter &writer, QCPPainter *painter, int pages, const ReportContent &content, const ReportFit &fit)
{
    // From here on, both passes must make the same calls with the same heights; anything that
    // needs the painter belongs inside Layout or in a box's paint.
    Layout page(writer, painter, pages, content.title);
    const Fonts &f = page.fonts;
    page.paragraph(f.title, content.title);
    page.space(0.4);
    page.paragraph(f.body, QStringLiteral("Report made %1").arg(utc(content.date)));
    const QString saved = content.record.value(RecordKey::saved);
    if (!saved.isEmpty())
        page.paragraph(f.body, QStringLiteral("Saved %1").arg(saved));
    page.paragraph(f.body, QStringLiteral("%1 points, X in Hz").arg(content.points.size()));
    const QString note = content.record.value(RecordKey::note);
    if (!note.isEmpty()) {
        page.space(0.4);
        page.paragraph(f.body, QStringLiteral("Note: %1").arg(note));
    }

    page.heading(QStringLiteral("Setups"));
    const QVector<Column> keyValue{{QStringLiteral("Key"), 0.28}, {QStringLiteral("Value"), 0.72}};
    for (int i = 0; i < content.record.setups.size(); ++i) {
        const MeasurementRecord::Setup &s = content.record.setups.at(i);
        // Room for the subheading, the table's header and about one row, so that the subheading is
        // not parted from its table.
        page.ensure(4 * page.lineHeight(f.body));
        page.paragraph(f.subheading, QStringLiteral("Setup %1 (rows %2)").arg(i + 1).arg(rowRangesText(s.rows)));
        page.table(keyValue, setupRows(s));
        page.space(0.5);
    }
    QVector<QStringList> others;
    if (!content.record.typed.isEmpty())
        others << QStringList{RecordKey::typed, rowRangesText(content.record.typed)};
    if (!content.record.edited.isEmpty())
        others << QStringList{RecordKey::edited, rowRangesText(content.record.edited)};
    for (const MeasurementRecord::Opened &o : content.record.opened)
        others << QStringList{RecordKey::opened, QStringLiteral("%1 (%2)").arg(rowRangesText(o.rows), o.file)};
    if (content.record.setups.isEmpty())
        page.paragraph(f.body, QStringLiteral("No row was measured under a setup that is known."));
    if (!others.isEmpty()) {
        page.paragraph(f.subheading, QStringLiteral("Rows no setup made"));
        page.table(keyValue, others);
    }

    page.heading(QStringLiteral("Plot"));
    const double plotHeight = page.fullWidth() * plotAspect;
    page.box(plotHeight, [&](QCPPainter &p, const QRectF &area) {
        // Laid out on the page at its size there: the document's resolution is the
        // screen's, so the plot's fonts measure there as the plot measured them.
        const QSize size = area.size().toSize();
        QCustomPlot plot;
        // The same size as toPainter gets below, so that the points are thinned out for the width
        // at which they are drawn.
        plot.resize(size);
        PointTableModel model;
        model.insertPoints(0, content.points);
        // A PointPlot is a child of its plot. Declared after both plot and model, it is destroyed
        // before them; a plot that went first would delete this stack object itself.
        PointPlot points(&plot);
        // The replot this asks for fills the graphs, through beforeReplot. toPainter does not emit
        // that signal and draws only what the graphs already hold.
        points.showTable(&model);
        if (fit.fit) {
            // Captured by value below, because PointPlot keeps the function and calls it again
            // whenever it samples the curve.
            const double a = fit.fit->a, fc = fit.fit->fc;
            points.setFit([a, fc](double x) { return cIfBandRegressCalculation::bandLevel(x, a, fc); });
            // Has to follow setFit, which removes any mark; without a fitted level no mark is
            // drawn at all.
            points.setFitMark(fc, fit.fit->fb, fit.fit->ft);
        }
        p.save();
        // toPainter draws from (0, 0), so the origin moves to the box; restore brings the page's
        // coordinates back for what follows.
        p.translate(area.topLeft());
        plot.toPainter(&p, size.width(), size.height());
        p.restore();
    });

    // Gathered before the heading, because their number sets the room asked for: 10 results ask
    // for (10 + 5) * 1.6 = 24 body lines. A one-line row takes 1.5, and the 5 extra cover the
    // heading and the lines above the table.
    QVector<QStringList> results;
    if (fit.fit)
        for (const cFitResultRow &row : fitResultRows(*fit.fit, fitMethodName(fit.fit->method)))
            results << QStringList{row.name, row.value};
    // The results stand on one page with their heading.
    page.ensure((results.size() + 5) * 1.6 * page.lineHeight(f.body));
    page.heading(QStringLiteral("Results"));
    if (fit.madeForReport)
        page.paragraph(f.body, QStringLiteral("Fit made for this report"));
    // One for each point, in the same order, or empty without a fit; the sections below test for
    // that.
    QVector<double> residuals;
    if (fit.fit) {
        page.paragraph(f.body, fitSummary(*fit.fit));
        page.space(0.3);
        page.table({{QStringLiteral("Result"), 0.3}, {QStringLiteral("Value"), 0.7}}, results);
        for (const cPoint &p : content.points)
            residuals << p.y - cIfBandRegressCalculation::bandLevel(p.x, fit.fit->a, fit.fit->fc);
    } else {
        page.paragraph(f.body, QStringLiteral("No fit: %1").arg(fit.failure));
    }

    page.heading(QStringLiteral("Residuals"));
    if (!residuals.isEmpty()) {
        // The largest is found by size but keeps its sign, and the first of equals wins. Residuals
        // of -0.5, 0.3 and 0.5 give -0.5 at row 1 and an RMS of 0.4435.
        double sum = 0, largest = 0;
        int at = 0;
        for (int i = 0; i < residuals.size(); ++i) {
            sum += residuals.at(i) * residuals.at(i);
            if (std::abs(residuals.at(i)) > std::abs(largest)) {
                largest = residuals.at(i);
                at = i;
            }
        }
        // The arg with two texts fills %1 and %2 together; the later ones take %3 and %4 in turn.
        // Rows are counted from 1, as in the table of points.
        page.paragraph(f.body, QStringLiteral("Y minus the fitted level, in dB: RMS %1 dB; the largest %2 dB, at row %3 "
                                              "(%4 Hz). Each point's residual is in the table of points.")
                                   .arg(QString::number(std::sqrt(sum / residuals.size()), 'g', 4),
                                        QString::number(largest, 'g', 4))
                                   .arg(at + 1)
                                   .arg(recordNumber(content.points.at(at).x)));
    } else {
        page.paragraph(f.body, QStringLiteral("None without a fit."));
    }

    page.heading(QStringLiteral("Points"));
    QVector<QStringList> rows;
    rows.reserve(content.points.size());
    for (int i = 0; i < content.points.size(); ++i) {
        const cPoint &p = content.points.at(i);
        // Eight digits: the file keeps every digit; a person reads these.
        rows << QStringList{QString::number(i + 1), recordNumber(p.x), QString::number(p.y, 'g', 8),
                            QString::number(p.dY, 'g', 8),
                            residuals.isEmpty() ? QString() : QString::number(residuals.at(i), 'f', 4)};
    }
    const Qt::Alignment right = Qt::AlignRight;
    page.table({{QStringLiteral("Row"), 0.1, right},
                {QStringLiteral("X (Hz)"), 0.25, right},
                {QStringLiteral("Y (dB)"), 0.22, right},
                {QStringLiteral("dY (dB)"), 0.22, right},
                {QStringLiteral("Residual (dB)"), 0.21, right}},
               rows);
    page.finish();
    // After the last block the current page number is the page count, which the drawing pass gets
    // as its total.
    return page.page();
}

} // namespace

QString unsavedReportTitle()
{
    return QStringLiteral("Unsaved measurement");
}

QPageSize::PageSizeId reportPageSize(const QLocale &locale)
{
    // Only the US system gets Letter; the British imperial one gets A4, as metric does.
    return locale.measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter : QPageSize::A4;
}

bool writeMeasurementReport(const ReportContent &content, const QString &fileName, QString *error)
{
    QFile file(fileName);
    // Opened before any fitting or layout, so that a path that cannot be written is reported at
    // once. An existing file is emptied here.
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // Made once for both passes, so that the results take the same room in each.
    const ReportFit fit = reportFit(content);
    QPdfWriter writer(&file);
    writer.setTitle(content.title);
    writer.setCreator(QStringLiteral("Kestrame"));
    // The screen's resolution: the plot's widgets measure their text there. The PDF's
    // coordinates are not rounded to it; vectors stay sharp at any zoom.
    writer.setResolution(QWidget().logicalDpiX());
    // Resolution, page size and margins all have to be set before the first layOut, because Layout
    // takes its width and bottom from the writer.
    writer.setPageSize(QPageSize(reportPageSize()));
    writer.setPageMargins(QMarginsF(18, 16, 18, 14), QPageLayout::Millimeter);
    const int pages = layOut(writer, nullptr, 0, content, fit);
    QCPPainter painter;
    if (!painter.begin(&writer)) {
        *error = QStringLiteral("the PDF could not be started");
        return false;
    }
    // Vectors all the way; lines keep their width however the plot is scaled.
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    painter.setMode(QCPPainter::pmNonCosmetic);
    layOut(writer, &painter, pages, content, fit);
    // Ending the painter writes the rest of the PDF, so it must come before the flush and the
    // check for errors.
    painter.end();
    // Writes are buffered, so a full disk may show only now; error() also tells of a write that
    // failed earlier.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    file.close();
    return true;
}

// Returns the exit code: 0 when the report is written, 1 when writing it fails, 2 when the method
// is unknown or the points cannot be read.
int runReportCommand(const QString &fileName, const QString &output, const QString &method, FILE *err)
{
    const auto say = [err](const QString &text) {
        std::fputs(("kestrame: " + text + QLatin1Char('\n')).toLocal8Bit().constData(), err);
        std::fflush(err);
    };
    const std::optional<FitMethod> chosen = fitMethodFromName(method);
    if (!chosen) {
        say(QStringLiteral("--method %1: the methods are %2").arg(method, fitMethodNames().join(QStringLiteral(", "))));
        return 2;
    }
    RecordedPoints read;
    QString error;
    if (!readRecordedPoints(fileName, &read, &error)) {
        say(QStringLiteral("%1: cannot read the points: %2").arg(fileName, error));
        return 2;
    }
    ReportContent content;
    content.title = QFileInfo(fileName).fileName();
    content.date = QDateTime::currentDateTimeUtc();
    content.points = read.points;
    content.method = *chosen;
    if (read.hasRecord) {
        content.record = read.record;
        FitResult fit;
        // A recorded fit goes before the method asked for, which is then not used. If none can be
        // read from the record, content.fit stays empty and reportFit makes one by that method.
        if (fitFromRecordValue(read.record.value(RecordKey::fit), &fit)) {
            // The number of points is that of the file just read, whatever the recorded fit says.
            fit.points = read.points.size();
            content.fit = fit;
        }
    } else {
        content.record = recordFor(RecordHeader(), originsFrom(nullptr, read.points.size(), content.title));
        content.record.general.clear(); // a file without a record says nothing of its own
    }
    if (!writeMeasurementReport(content, output, &error)) {
        say(QStringLiteral("%1: the report could not be written: %2").arg(output, error));
        return 1;
    }
    return 0;
}
