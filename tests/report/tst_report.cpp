// The PDF report read back by poppler's pdftotext and pdftoppm, which no one here wrote:
// its title, setups, results with units and every point; a first page that is drawn;
// the fit made for the report where none is given; and `kestrame --report`'s exit codes.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "fit/fitrecord.h"
#include "fit/bandregresscalculation.h"
#include "report/measurementreport.h"

namespace {

// Looks along the PATH for both programs. One alone is not enough: the text checks need pdftotext
// and firstPageIsDrawn needs pdftoppm.
bool havePoppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

// Runs pdftotext and returns what it prints. With -layout a table row stays on one line, which the
// row pattern in textHoldsEveryPart relies on, and the lone "-" sends the text to standard output
// instead of a file. If the program does not start, the result is an empty string.
QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A band with a little noise; rows enough for several pages of points.
QVector<cPoint> band(int count)
{
    // The X values are spaced evenly on a log scale from 1e6 to 25e6: a count of 3 gives 1e6, 5e6
    // and 25e6. The count must be at least 2, since the exponent divides by count - 1.
    QVector<cPoint> points;
    for (int i = 0; i < count; ++i) {
        const double x = 1e6 * std::pow(25.0, double(i) / (count - 1));
        // The noise comes from sin(i), not from a random source, so each run gets the same points.
        // The fixed dY of 0.05 is what the last row's pattern looks for.
        points.append({x, cIfBandRegressCalculation::bandLevel(x, -20, 4e6) + 0.01 * std::sin(i), 0.05});
    }
    return points;
}

// Builds a report's input without a fit. A test that wants one sets c.fit itself; otherwise
// writeMeasurementReport makes its own.
ReportContent content(int count)
{
    ReportContent c;
    c.title = QStringLiteral("band 7.txt");
    c.date = QDateTime::currentDateTimeUtc();
    c.points = band(count);
    const SetupRef a = std::make_shared<RecordSetup>(), b = std::make_shared<RecordSetup>();
    a->entries = {{RecordKey::analyser, QStringLiteral("TCPIP0::192.0.2.7::5025::SOCKET")},
                  {RecordKey::analyserIdentity, QStringLiteral("ACME,SA1,0,1")}};
    b->entries = {{RecordKey::analyser, QStringLiteral("GPIB0::21::INSTR")},
                  {RecordKey::analyserIdentity, QStringLiteral("none (no answer in time)")}};
    // Every row starts out as measured with setup a, then the last is moved to b. With 150 rows
    // that gives "rows 1-149" for the first setup and "rows 150" for the second.
    RowOrigins origins(count, RowOrigin::measured(a));
    origins.last() = RowOrigin::measured(b);
    RecordHeader header;
    header.saved = c.date;
    c.record = recordFor(header, origins);
    return c;
}

} // namespace

// The tests share one temporary folder, which goes when the object does. Each writes its PDF under
// a name of its own, so none reads another's output.
class tst_Report : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textHoldsEveryPart();
    void fitMadeForTheReport();
    void firstPageIsDrawn();
    void pageSizeFollowsTheLocale_data();
    void pageSizeFollowsTheLocale();
    void commandExitCodes_data();
    void commandExitCodes();

private:
    QTemporaryDir dir;
};

// A skip here skips the whole suite, including the page size rows, which do not run poppler.
void tst_Report::initTestCase()
{
    if (!havePoppler())
        QSKIP("needs pdftotext and pdftoppm (poppler-utils)");
}

void tst_Report::textHoldsEveryPart()
{
    // 150 rows are enough to make the table run over several pages; the page count below must
    // reach 3.
    ReportContent c = content(150);
    FitResult fit;
    // A fit written by hand, so the printed figures are known beforehand. Its Fc differs a little
    // from the 4e6 the points are made with, so "4.0003 MHz" in the text points to this result and
    // not to a new fit.
    fit.method = FitMethod::Lm;
    fit.points = 150;
    fit.a = -20.0012;
    fit.fc = 4.0003e6;
    fit.fb = 3.9e6;
    fit.ft = 4.1e6;
    fit.aError = 0.004;
    fit.fcError = 1200;
    fit.rms = 0.007;
    c.fit = fit;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    QVERIFY2(writeMeasurementReport(c, pdf, &error), qPrintable(error));
    const QString text = pdfText(pdf);
    for (const QString &part : {QStringLiteral("band 7.txt"), QStringLiteral("Setup 1 (rows 1-149)"),
                                QStringLiteral("Setup 2 (rows 150)"), QStringLiteral("TCPIP0::192.0.2.7::5025::SOCKET"),
                                QStringLiteral("none (no answer in time)"), QStringLiteral("A (dB)"),
                                QStringLiteral("4.0003 MHz"), QStringLiteral("RMS (dB)"), QStringLiteral("Residual (dB)")})
        QVERIFY2(text.contains(part), qPrintable(part + QStringLiteral(" is not in:\n") + text.left(3000)));
    // A fit was handed in, so the note that one was made must be absent.
    QVERIFY(!text.contains(QStringLiteral("Fit made for this report")));
    // The last point's row, and every page numbered out of all of them.
    const cPoint last = c.points.last();
    // The columns are row number, X, Y and dY. The last X is 1e6 * 25 = 25000000, printed in full
    // and not as 2.5e+07. Y is compared to 8 significant digits, and escaped because its decimal
    // point would match any character.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\b150\\s+25000000\\s+%1\\s+0\\.05\\b")
                                                  .arg(QRegularExpression::escape(QString::number(last.y, 'g', 8))))),
             qPrintable(text.right(600)));
    // The first page states the total, and the pages after it are checked against that. If it says
    // 4, pages 2, 3 and 4 "of 4" must be there and "Page 5 of" must not.
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Page 1 of (\\d+)")).match(text);
    QVERIFY(pages.hasMatch());
    const int count = pages.captured(1).toInt();
    QVERIFY(count >= 3);
    for (int page = 2; page <= count; ++page)
        QVERIFY(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(count)));
    QVERIFY(!text.contains(QStringLiteral("Page %1 of").arg(count + 1)));
}

void tst_Report::fitMadeForTheReport()
{
    // Without a fit the report fits the points itself, with the method given, and says so.
    ReportContent c = content(12);
    c.method = FitMethod::Unweighted;
    const QString pdf = dir.filePath(QStringLiteral("fitted.pdf"));
    QString error;
    QVERIFY2(writeMeasurementReport(c, pdf, &error), qPrintable(error));
    const QString text = pdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("Fit made for this report")));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("Method\\s+unweighted"))));
    // The fitted Fc depends on the points' noise, so only its form is checked: one digit before
    // the decimal point, then MHz.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\bFc\\s+\\d\\.\\d+ MHz"))), qPrintable(text));
}

void tst_Report::firstPageIsDrawn()
{
    const QString pdf = dir.filePath(QStringLiteral("drawn.pdf"));
    QString error;
    QVERIFY2(writeMeasurementReport(content(20), pdf, &error), qPrintable(error));
    QProcess render;
    // Only page 1 is rendered, at 40 dpi. With -singlefile the output is named exactly page.png,
    // without a page number added, and the QImage below loads that name.
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("40"),
                                              QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                              QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                                              dir.filePath(QStringLiteral("page"))});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    const QImage page(dir.filePath(QStringLiteral("page.png")));
    // Two widths pass because the page size follows the locale: A4 is 210 mm, about 331 pixels at
    // 40 dpi, and Letter is 8.5 inches, 340 pixels.
    QVERIFY(!page.isNull());
    // A4 at 40 dpi; a good share of it ink (text, the table, the plot's frame and curve),
    // and some of it coloured (the points' blue, the fit's red).
    QVERIFY(std::abs(page.width() - 331) <= 2 || std::abs(page.width() - 340) <= 2);
    int ink = 0, coloured = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // White paper has a lightness of 255, so anything clearly darker counts as ink.
            if (c.lightness() < 200)
                ++ink;
            // The value check keeps near-black pixels out: an RGB of (10, 0, 0) has full
            // saturation but looks black.
            if (c.saturation() > 120 && c.value() > 60)
                ++coloured;
        }
    const int pixels = page.width() * page.height();
    // At least a fiftieth of the page must be ink. An A4 page of about 331 by 468 pixels has
    // 154908, so more than 3098 of them.
    QVERIFY2(ink > pixels / 50, qPrintable(QString::number(ink)));
    QVERIFY2(coloured > 50, qPrintable(QString::number(coloured)));
}

void tst_Report::pageSizeFollowsTheLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("size");
    QTest::newRow("United States") << "en_US" << int(QPageSize::Letter);
    QTest::newRow("United Kingdom") << "en_GB" << int(QPageSize::A4);
    QTest::newRow("Germany") << "de_DE" << int(QPageSize::A4);
}

// The locale is passed in, so the result does not depend on the settings of the machine that runs
// the test.
void tst_Report::pageSizeFollowsTheLocale()
{
    QFETCH(QString, locale);
    QFETCH(int, size);
    QCOMPARE(int(reportPageSize(QLocale(locale))), size);
}

void tst_Report::commandExitCodes_data()
{
    // Across these rows, exit code 0 means the PDF was written, 2 that the input or the arguments
    // were refused, and 1 that the PDF could not be written. The last column is a phrase that
    // standard error must contain.
    QTest::addColumn<QString>("input");  // under the test's folder
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("more");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("written") << "saved.txt" << "out.pdf" << QStringList() << 0 << "";
    QTest::newRow("another method") << "saved.txt" << "out2.pdf" << QStringList{"--method", "weighted"} << 0 << "";
    QTest::newRow("no such file") << "missing.txt" << "out3.pdf" << QStringList() << 2 << "cannot read the points";
    // "." resolves to the test's own folder, which exists but holds no points.
    QTest::newRow("a folder") << "." << "out4.pdf" << QStringList() << 2 << "not a regular file";
    QTest::newRow("an unknown method") << "saved.txt" << "out5.pdf" << QStringList{"--method", "cubic"} << 2 << "cubic";
    // The input is good and the folder "none" is not created, so it is the writing that fails:
    // code 1, not 2.
    QTest::newRow("no folder for the PDF") << "saved.txt" << "none/out.pdf" << QStringList() << 1
                                           << "could not be written";
    QTest::newRow("no output") << "saved.txt" << "" << QStringList() << 2 << "-o";
}

void tst_Report::commandExitCodes()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QStringList, more);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    // Written afresh for each row; WriteOnly truncates what the row before left.
    QFile saved(dir.filePath(QStringLiteral("saved.txt")));
    QVERIFY(saved.open(QIODevice::WriteOnly));
    // A record with its fit in the header, then three tab-separated rows of X, Y and dY. \xc2\xb1
    // is the plus-minus sign in UTF-8; the space after it matters, as a hex escape would take in
    // any hex digits that follow.
    saved.write("# Kestrame measurement record 1\n# points: 3\n"
                "# fit: lm; A = -20 dB \xc2\xb1 0.01 dB; Fc = 4000000 Hz \xc2\xb1 100 Hz; Fb = 3900000 Hz; "
                "Ft = 4100000 Hz; rms = 0.01 dB\n"
                "1e6\t-20.26\t0\n4e6\t-23.01\t0\n1.6e7\t-32.3\t0\n");
    saved.close();

    QStringList arguments{QStringLiteral("--report"), dir.filePath(input)};
    if (!output.isEmpty())
        arguments << QStringLiteral("-o") << dir.filePath(output);
    arguments << more;
    QProcess kestrame;
    // No display, and no platform chosen: the program picks the offscreen one itself.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only these three variables are taken out. The rest is inherited, so settings such as library
    // paths still reach the program.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    kestrame.setProcessEnvironment(env);
    kestrame.start(QStringLiteral(KESTRAME_PROGRAM), arguments);
    QVERIFY(kestrame.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(kestrame.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash.
    QVERIFY2(kestrame.exitStatus() == QProcess::NormalExit, qPrintable(err));
    QVERIFY2(kestrame.exitCode() == exitCode, qPrintable(err));
    QVERIFY2(err.contains(says), qPrintable(err));
    // The failing rows have no PDF to read back.
    if (exitCode != 0)
        return;
    const QString text = pdfText(dir.filePath(output));
    QVERIFY2(text.contains(QStringLiteral("saved.txt")), qPrintable(text));
    // The record's fit, not one made: its Fc as the record gives it.
    QVERIFY(!text.contains(QStringLiteral("Fit made for this report")));
    // The trailing zeros are part of the check: 4000000 Hz with an error of 100 Hz is expected
    // with five decimals, where the error of 1200 Hz in textHoldsEveryPart goes with four.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\bFc\\s+4\\.00000 MHz"))), qPrintable(text));
}

QTEST_MAIN(tst_Report)
#include "tst_report.moc"
