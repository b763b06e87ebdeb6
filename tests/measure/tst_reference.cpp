// The reference measured points are taken relative to: its level at, between and outside
// its points, the dY it adds, the sets it refuses, and one read from a point file.
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "measure/reference.h"

// Checks the arithmetic of a reference directly, without a bench or analyser. One set of three
// points serves the lookups, and also stands as the earlier set that a refused one must not
// disturb. Levels are subtracted and dYs combined as the root of the sum of squares, with both
// interpolated in log frequency between points.
Q_DECLARE_METATYPE(cPoint)

class tst_Reference : public QObject
{
    Q_OBJECT

private slots:
    void relative_data();
    void relative();
    void refused_data();
    void refused();
    void fromFile();
};

namespace {

// Given out of order: the reference sorts them.
const QVector<cPoint> through{{1e7, -3.0, 0.4}, {1e6, -1.0, 0.3}, {1e5, -0.5, 0.0}};

} // namespace

void tst_Reference::relative_data()
{
    QTest::addColumn<cPoint>("measured");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("dY");
    QTest::addColumn<QString>("why");

    // -21 - (-1) = -20, and the dYs 0.4 and 0.3 combine to √(0.16 + 0.09) = 0.5.
    QTest::newRow("at a point: exact") << cPoint{1e6, -21.0, 0.4} << true << -20.0 << 0.5 << QString();
    QTest::newRow("at the lowest") << cPoint{1e5, -20.5, 0.0} << true << -20.0 << 0.0 << QString();
    QTest::newRow("at the highest") << cPoint{1e7, -23.0, 0.0} << true << -20.0 << 0.4 << QString();
    // Halfway in log10(f) between 1 MHz and 10 MHz is √10 MHz: the levels' mean there,
    // the dYs' mean combined with the point's.
    QTest::newRow("between, in log f") << cPoint{std::sqrt(10.0) * 1e6, -22.0, 0.0} << true << -20.0 << 0.35 << QString();
    // A quarter of the way: 10^6.25 Hz.
    QTest::newRow("a quarter of the way") << cPoint{std::pow(10.0, 6.25), -10.0, 0.0} << true << -8.5 << 0.325 << QString();
    // The y and dY given for the rows outside are fillers; relative() returns before comparing
    // them.
    QTest::newRow("below") << cPoint{9e4, -20.0, 0.1} << false << 0.0 << 0.0
                           << QStringLiteral("90 kHz is outside the reference (100 kHz to 10 MHz)");
    QTest::newRow("above") << cPoint{2.5e7, -20.0, 0.1} << false << 0.0 << 0.0
                           << QStringLiteral("25 MHz is outside the reference (100 kHz to 10 MHz)");
}

void tst_Reference::relative()
{
    QFETCH(cPoint, measured);
    QFETCH(bool, inside);
    QFETCH(double, y);
    QFETCH(double, dY);
    QFETCH(QString, why);
    Reference reference;
    QVERIFY(reference.set(through, QStringLiteral("through.txt"), nullptr));
    QCOMPARE(reference.relativeText(), QStringLiteral("Relative to through.txt"));
    // Starts with recognisable values, so that a refused lookup which still wrote y would be
    // noticed.
    cPoint point{1, 2, 3};
    QString reason;
    QCOMPARE(reference.relative(measured, &point, &reason), inside);
    if (!inside) {
        QCOMPARE(reason, why);
        QCOMPARE(point.y, 2.0); // nothing made of it
        return;
    }
    QCOMPARE(point.x, measured.x);
    // An absolute tolerance, because the logarithms leave rounding errors and some expected dYs
    // are 0, where the relative comparison of QCOMPARE would accept next to nothing.
    QVERIFY2(std::abs(point.y - y) < 1e-12, qPrintable(QString::number(point.y, 'g', 17)));
    QVERIFY2(std::abs(point.dY - dY) < 1e-12, qPrintable(QString::number(point.dY, 'g', 17)));
}

void tst_Reference::refused_data()
{
    QTest::addColumn<QVector<cPoint>>("points");
    QTest::addColumn<QString>("why");
    QTest::newRow("none") << QVector<cPoint>{} << QStringLiteral("a reference needs at least two points; it has 0");
    QTest::newRow("one") << QVector<cPoint>{{1e6, 0, 0}} << QStringLiteral("a reference needs at least two points; it has 1");
    // The two points at 2 MHz are not neighbours as given, so a check of adjacent points before
    // sorting would miss them.
    QTest::newRow("two at one frequency") << QVector<cPoint>{{2e6, 0, 0}, {1e6, 1, 0}, {2e6, 2, 0}}
                                          << QStringLiteral("two of its points are at 2 MHz");
}

void tst_Reference::refused()
{
    QFETCH(QVector<cPoint>, points);
    QFETCH(QString, why);
    Reference reference;
    // A good set goes in first; without it there would be nothing to show that the refusal left
    // the old one alone.
    QVERIFY(reference.set(through, QStringLiteral("kept"), nullptr));
    QString reason;
    QVERIFY(!reference.set(points, QStringLiteral("refused"), &reason));
    QCOMPARE(reason, why);
    // A refused set leaves the one before it in place.
    QCOMPARE(reference.name(), QStringLiteral("kept"));
    QCOMPARE(reference.points().size(), 3);
}

void tst_Reference::fromFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cable.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file has a heading, a comment between the points and a last row without dY; none of
    // these may make the read fail.
    file.write("X\tY\tdY\n1e6\t-1.5\t0.1\n# a comment\n2e6\t-2.5\n");
    // Closing flushes the text to disk before the reference opens the same path.
    file.close();
    Reference reference;
    QString why;
    QVERIFY2(reference.setFromFile(path, &why), qPrintable(why));
    // The name is the file's name without its folder, as it appears in the "Relative to" text.
    QCOMPARE(reference.name(), QStringLiteral("cable.txt"));
    QCOMPARE(reference.lowest(), 1e6);
    QCOMPARE(reference.highest(), 2e6);
    QVERIFY(!reference.setFromFile(dir.filePath(QStringLiteral("missing.txt")), &why));
    QVERIFY(why.contains(QLatin1String("missing.txt cannot be opened")));
    QCOMPARE(Reference::tableName(11), QStringLiteral("the table (11 points)"));
}

// Nothing here needs an event loop, so no application object is created.
QTEST_APPLESS_MAIN(tst_Reference)
#include "tst_reference.moc"
