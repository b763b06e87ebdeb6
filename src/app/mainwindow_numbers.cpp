// Typed numbers: every field reads them by the same rules, and a comma, which would
// be taken for a decimal separator, keeps the text from being one and says why.
#include "app/mainwindow.h"

#include <QStatusBar>

#include "widgets/numberspinbox.h"
#include "widgets/qdoubledelegate.h"
#include "ui_mainwindow.h"

void MainWindow::initNumberEntry(qDoubleDelegate *delegate)
{
    connect(delegate, &qDoubleDelegate::commaTyped, this, &MainWindow::showCommaHint);
    for (qDecimalSpinBox *box : findChildren<qDecimalSpinBox *>())
        connect(box, &qDecimalSpinBox::commaTyped, this, &MainWindow::showCommaHint);
    for (qIntegerSpinBox *box : findChildren<qIntegerSpinBox *>())
        connect(box, &qIntegerSpinBox::commaTyped, this, &MainWindow::showCommaHint);
}

void MainWindow::showCommaHint()
{
    // Each keystroke while the comma is in the field shows it anew; it goes a few
    // seconds after the comma did.
    ui->statusBar->showMessage(QStringLiteral("Use a point as the decimal separator"), 4000);
}
