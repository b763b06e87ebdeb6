// Typed numbers: every field reads them by the same rules, and a comma, which would
// be taken for a decimal separator, keeps the text from being one and says why.
#include "app/mainwindow.h"

#include <QStatusBar>

#include "data/pointfile.h"
#include "widgets/numberspinbox.h"
#include "widgets/qdoubledelegate.h"
#include "ui_mainwindow.h"

void MainWindow::initNumberEntry(qDoubleDelegate *delegate)
{
    connect(delegate, &qDoubleDelegate::commaTyped, this, &MainWindow::showCommaHint);
    connect(delegate, &qDoubleDelegate::entryRefused, this, &MainWindow::showHint);
    for (qDecimalSpinBox *box : findChildren<qDecimalSpinBox *>())
        connect(box, &qDecimalSpinBox::commaTyped, this, &MainWindow::showCommaHint);
    for (qIntegerSpinBox *box : findChildren<qIntegerSpinBox *>())
        connect(box, &qIntegerSpinBox::commaTyped, this, &MainWindow::showCommaHint);
    connect(ui->statusBar, &QStatusBar::messageChanged, this, [this](const QString &text) {
        if (!hintShown || text == shownHint)
            return;
        hintShown = false;
        // The hint's time is up (another message would not be empty): what it covered,
        // a fit's parameters for instance, comes back.
        if (text.isEmpty() && !messageUnderHint.isEmpty())
            ui->statusBar->showMessage(messageUnderHint);
    });
}

void MainWindow::showCommaHint()
{
    showHint(decimalCommaHint());
}

void MainWindow::showHint(const QString &hint)
{
    // Each keystroke while the comma is in the field shows it anew; it goes a few
    // seconds after the comma did.
    if (!hintShown)
        messageUnderHint = ui->statusBar->currentMessage();
    hintShown = true;
    shownHint = hint;
    ui->statusBar->showMessage(hint, delays.hintMs);
}
