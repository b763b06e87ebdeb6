#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include "app/aboutform.h"
#include "app/mainwindow.h"
#include "support/windowui.h"

class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init() { clearSettings(); }
    void actions_data();
    void actions();
    void menuAndToolBarOrder();
    void formDefaults();
    void tooltipsShowTheirPlaceholders();
    void docksHiddenAtStart();
    void allDocksFitALaptopScreen();
    void panelsMenuFollowsDocks();
    void aboutDialog();
    void exitClosesWindow();
};

void tst_MainWindow::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("hasIcon");
    QTest::addColumn<bool>("checkable");

    QTest::newRow("open") << "actionOpen" << "Open Data" << "Ctrl+O" << true << false;
    QTest::newRow("save") << "actionSave" << "Save Data" << "Ctrl+S" << true << false;
    QTest::newRow("save as") << "actionSaveAs" << QString::fromUtf8("Save Data As\u2026") << "Ctrl+Shift+S" << false
                             << false;
    QTest::newRow("scale x") << "actionScaleX" << QString::fromUtf8("Scale X\u2026") << "" << false << false;
    QTest::newRow("clear") << "actionClear" << "Clear Data" << "" << true << false;
    QTest::newRow("add") << "actionAddPoint" << "Add Point" << "" << true << false;
    QTest::newRow("exit") << "actionExit" << "E&xit" << "Ctrl+X" << true << false;
    QTest::newRow("controls") << "actionControls" << "Controls " << "" << false << true;
    QTest::newRow("data") << "actionData" << "Data" << "" << false << true;
    QTest::newRow("about") << "actionAbout" << "About" << "" << false << false;
    QTest::newRow("aboutQt") << "actionAbout_Qt" << "About Qt" << "" << false << false;
    QTest::newRow("calculation") << "actionCalculation" << "Calculation" << "" << false << true;
    QTest::newRow("sweep") << "actionSweep" << "Sweep" << "" << false << true;
    QTest::newRow("update") << "actionUpdateGraph" << "Update Graph" << "" << true << false;
    QTest::newRow("delete") << "actionDelete_Selection" << "Delete Selection" << "" << true << false;
    QTest::newRow("copy plot") << "actionCopyPlot" << "Copy Plot" << "Ctrl+Shift+C" << false << false;
    QTest::newRow("undo") << "actionUndo" << "Undo"
                          << QKeySequence(QKeySequence::Undo).toString(QKeySequence::PortableText) << false << false;
    QTest::newRow("redo") << "actionRedo" << "Redo"
                          << QKeySequence(QKeySequence::Redo).toString(QKeySequence::PortableText) << false << false;
}

void tst_MainWindow::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(bool, hasIcon);
    QFETCH(bool, checkable);

    MainWindow w;
    auto *action = w.findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->parent(), &w);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), shortcut);
    QCOMPARE(action->isCheckable(), checkable);
    QCOMPARE(action->isChecked(), false);
    QCOMPARE(action->icon().isNull(), !hasIcon);
    if (hasIcon)
        QCOMPARE(action->icon().pixmap(32, 32).size(), QSize(32, 32));
}

static QStringList texts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

void tst_MainWindow::menuAndToolBarOrder()
{
    MainWindow w;
    WindowUi ui(w);
    QCOMPARE(texts(ui->menuBar->actions()), QStringList({"&File", "Panels", "Data", "Help"}));
    QCOMPARE(texts(ui->menu_File->actions()),
             QStringList({"Open Data", "Save Data", QString::fromUtf8("Save Data As\u2026"), "Save Points Only",
                          "Export Plot...", QString::fromUtf8("Export Report\u2026"), "Copy Plot", "|", "E&xit"}));
    QCOMPARE(texts(ui->menuPanels->actions()), QStringList({"Controls ", "Data", "Calculation", "Sweep"}));
    QCOMPARE(texts(ui->menuData->actions()),
             QStringList({"Add Point", "Delete Selection", "Clear Data", "Update Graph", QString::fromUtf8("Scale X\u2026"),
                          "|", "Use as Reference", QString::fromUtf8("Open Reference\u2026"), "Clear Reference", "|",
                          QString::fromUtf8("Measurement Details\u2026"), "Undo", "Redo"}));
    QCOMPARE(texts(ui->menuHelp->actions()), QStringList({"About", "About Qt"}));
    QCOMPARE(texts(ui->mainToolBar->actions()), QStringList({"Open Data", "Save Data", "|", "Update Graph"}));
    QCOMPARE(ui->mainToolBar->windowTitle(), QString("Main Menu"));
    QVERIFY(!ui->mainToolBar->isMovable());
    QVERIFY(!ui->mainToolBar->isFloatable());
}

void tst_MainWindow::formDefaults()
{
    MainWindow w;
    WindowUi ui(w);
    QCOMPARE(w.windowTitle(), QString("Kestrame[*]")); // marked while points are unsaved
    QVERIFY(!w.isWindowModified());
    QCOMPARE(w.size(), QSize(756, 492));
    QCOMPARE(ui->sbGpibAddress->minimum(), 0);
    QCOMPARE(ui->sbGpibAddress->maximum(), 31);
    QCOMPARE(ui->sbGpibAddress->value(), 21);
    QCOMPARE(ui->sbPointsCount->minimum(), 0);
    QCOMPARE(ui->sbPointsCount->maximum(), 999);
    QCOMPARE(ui->sbPointsCount->value(), 10);
    QCOMPARE(ui->pbStartMeasure->text(), QString("Start"));
    QCOMPARE(ui->progressBar->text(), QString("0%"));
    QCOMPARE(ui->cbCalculationType->currentIndex(), 0);
    QCOMPARE(ui->cbCalculationType->itemText(0), QString("1-Time; 2-Log Scale"));
    QCOMPARE(ui->cbCalculationType->itemText(1), QString("1-Tima; 2-Log Scale; +Weight"));
    QCOMPARE(ui.child<QLabel>("label_3")->text(), QString("Methode:"));
    QCOMPARE(ui->twData->selectionMode(), QAbstractItemView::MultiSelection);
    QCOMPARE(ui->twData->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(ui->twData->contextMenuPolicy(), Qt::CustomContextMenu);
    // The plot's own menu: its zoom, its export (X is in Hz: no unit to choose).
    QCOMPARE(ui->wPlot->contextMenuPolicy(), Qt::CustomContextMenu);
    auto *plotMenu = ui.child<QMenu>("plotMenu");
    QStringList entries;
    for (QAction *action : plotMenu->actions())
        if (!action->isSeparator())
            entries << action->text();
    QCOMPARE(entries, QStringList({"Reset zoom", QString::fromUtf8("Export Plot\u2026"), "Copy Plot"}));
    QCOMPARE(ui->dwControls->windowTitle(), QString("Controls"));
    // Controls takes the height its rows need; a fixed height there set the
    // window's minimum height with all docks open.
    QCOMPARE(ui->dwControls->minimumHeight(), 0);
    QCOMPARE(ui->dwControls->maximumHeight(), QWIDGETSIZE_MAX);
    // The results table shows whole at 300 (tst_fit_calculate checks that it fits)
    // and scrolls below it, down to 200 on a small screen.
    QCOMPARE(ui->dwCalculation->minimumHeight(), 200);
    QCOMPARE(ui->dwCalculation->maximumHeight(), 300);
    QCOMPARE(ui->dwData->minimumHeight(), 97);

    PointTableModel *model = windowModel(w);
    QCOMPARE(ui->twData->model(), model);
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("X"));
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QString("dY"));
}

void tst_MainWindow::tooltipsShowTheirPlaceholders()
{
    // What a tooltip shows: Qt renders a text that looks like markup as HTML, where
    // "<address>" would be an unknown tag and vanish.
    const auto shown = [](const QString &tip) {
        if (!Qt::mightBeRichText(tip))
            return tip;
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText();
    };
    MainWindow w;
    // Every form a resource string may take, as the README's table lists them.
    for (const char *name : {"leResource", "leGeneratorResource"}) {
        const QString tip = shown(WindowUi(w).child<QLineEdit>(name)->toolTip());
        for (const char *form : {"GPIB0::<address>::INSTR", "TCPIP0::<host>::<port>::SOCKET",
                                 "TCPIP0::<host>[::inst0][::INSTR]", "TCPIP0::<host>::hislip0[,<port>][::INSTR]",
                                 "USB0::<vendor>::<product>::<serial>[::<interface>][::INSTR]"})
            QVERIFY2(tip.contains(QLatin1String(form)), qPrintable(QStringLiteral("%1: no %2 in %3").arg(name, form, tip)));
    }
}

void tst_MainWindow::docksHiddenAtStart()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WindowUi ui(w);
    QDockWidget *sweep = ui.child<QDockWidget>("dwSweep");
    // The instrument's docks on the left (as tabs, see below); the table and the fit on the right.
    for (QDockWidget *dock : {ui->dwControls, ui->dwData, ui->dwCalculation, sweep}) {
        QVERIFY2(!dock->isVisible(), qPrintable(dock->objectName()));
        QCOMPARE(w.dockWidgetArea(dock), dock == ui->dwControls || dock == sweep ? Qt::LeftDockWidgetArea
                                                                                 : Qt::RightDockWidgetArea);
        const auto all = QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable
                         | QDockWidget::DockWidgetFloatable;
        QCOMPARE(dock->features() & all, all);
    }
}

// Maximised on a 1366x768 screen with every dock open, the window fits and the
// table shows a useful number of rows.
void tst_MainWindow::allDocksFitALaptopScreen()
{
    MainWindow w;
    WindowUi ui(w);
    for (int i = 0; i < 30; ++i)
        addPoint(w, 1e6 + i, -20, 0.1);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (QAction *panel : {ui->actionControls, ui->actionData, ui->actionCalculation, ui.child<QAction>("actionSweep")})
        panel->trigger();
    for (QDockWidget *dock : {ui->dwData, ui->dwCalculation, ui.child<QDockWidget>("dwSweep")})
        QVERIFY2(dock->isVisible(), qPrintable(dock->objectName()));
    QVERIFY(!ui->dwControls->isHidden()); // open, behind the Sweep tab
    QCOMPARE(w.tabifiedDockWidgets(ui->dwControls), QList<QDockWidget *>{ui.child<QDockWidget>("dwSweep")});
    QCoreApplication::processEvents();

    const QSize minimum = w.minimumSizeHint().expandedTo(w.minimumSize());
    QVERIFY2(minimum.width() <= 1280 && minimum.height() <= 720,
             qPrintable(QStringLiteral("%1x%2").arg(minimum.width()).arg(minimum.height())));
    // Both tabs of the left side, each in front in turn, leave the minimum inside.
    ui->dwControls->raise();
    QCoreApplication::processEvents();
    const QSize withControls = w.minimumSizeHint();
    QVERIFY2(withControls.width() <= 1280 && withControls.height() <= 720,
             qPrintable(QStringLiteral("%1x%2").arg(withControls.width()).arg(withControls.height())));

    // The height a maximised window keeps on a 1366x768 screen, below the panel.
    w.resize(1366, 740);
    QTRY_COMPARE(w.size(), QSize(1366, 740));
    QTableView *table = ui->twData;
    int whole = 0;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        whole += table->rowViewportPosition(row) >= 0
                 && table->rowViewportPosition(row) + table->rowHeight(row) <= table->viewport()->height();
    QVERIFY2(whole >= 8, qPrintable(QString::number(whole)));
    // X, Y and dY all show, also in a dock as narrow as the first start makes it: the
    // table does not scroll sideways.
    w.resizeDocks({ui->dwData}, {300}, Qt::Horizontal);
    QTRY_VERIFY(ui->dwData->width() <= 310);
    QTRY_VERIFY(table->horizontalHeader()->length() <= table->viewport()->width());
    QTRY_VERIFY(!table->horizontalScrollBar()->isVisible());

    // A LAN resource string reads whole in its line.
    auto *resource = ui.child<QLineEdit>("leResource");
    resource->setText(QStringLiteral("TCPIP0::192.168.100.200::5025::SOCKET"));
    QVERIFY(resource->fontMetrics().horizontalAdvance(resource->text()) < resource->contentsRect().width() - 4);
}

void tst_MainWindow::panelsMenuFollowsDocks()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WindowUi ui(w);
    auto openPanels = [&] { emit ui->menuPanels->aboutToShow(); };

    openPanels();
    QVERIFY(!ui->actionControls->isChecked());
    QVERIFY(!ui->actionData->isChecked());
    QVERIFY(!ui->actionCalculation->isChecked());

    ui->actionControls->trigger(); // check the entry: the dock appears
    QVERIFY(ui->dwControls->isVisible());
    openPanels();
    QVERIFY(ui->actionControls->isChecked());
    QVERIFY(!ui->actionData->isChecked());

    ui->actionData->trigger();
    QVERIFY(ui->dwData->isVisible());
    ui->dwData->close(); // the dock's own close button
    QVERIFY(ui->actionData->isChecked()); // stale until the menu opens
    openPanels();
    QVERIFY(!ui->actionData->isChecked());
    QVERIFY(!ui->dwData->isVisible());
    ui->actionData->trigger();
    QVERIFY(ui->dwData->isVisible());

    ui->dwCalculation->show();
    ui->dwCalculation->setFloating(true); // a floating dock counts as shown
    openPanels();
    QVERIFY(ui->actionCalculation->isChecked());
    QVERIFY(ui->dwCalculation->isVisible());

    ui->actionControls->trigger(); // uncheck: the dock goes
    QVERIFY(!ui->dwControls->isVisible());
}

void tst_MainWindow::aboutDialog()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *about = w.findChild<AboutForm *>();
    QVERIFY(about);
    QCOMPARE(about->parent(), &w);
    QCOMPARE(about->windowTitle(), QString("About program..."));
    QCOMPARE(about->windowModality(), Qt::WindowModal);
    auto *label = about->findChild<QLabel *>("label");
    QVERIFY(label);
    QVERIFY(label->text().startsWith("The program is designed<br>to smooth the experimental data<br><br>"));
    QVERIFY(label->text().contains("<a href=mailto:"));
    QVERIFY(label->text().contains(QStringLiteral(KESTRAME_VERSION)));
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QVERIFY(!label->openExternalLinks());

    // "About" runs the one dialog modally, any number of times; Escape closes it.
    for (int round = 0; round < 2; ++round) {
        bool sawIt = false;
        QTimer::singleShot(0, [&] {
            sawIt = QApplication::activeModalWidget() == about;
            QTest::keyClick(about, Qt::Key_Escape);
        });
        WindowUi(w)->actionAbout->trigger();
        QVERIFY(sawIt);
        QVERIFY(!about->isVisible());
    }
}

void tst_MainWindow::exitClosesWindow()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Ctrl+X closes the last window, which ends the event loop with code 0.
    QTimer::singleShot(0, &w, [&w] { QTest::keyClick(&w, Qt::Key_X, Qt::ControlModifier); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); }); // not closed: fail, don't hang
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!w.isVisible());
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
