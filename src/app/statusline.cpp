#include "app/statusline.h"

#include <QStatusBar>

StatusLine::StatusLine(QStatusBar *bar, QObject *parent)
    : QObject(parent),
      bar(bar)
{
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString &text) {
        if (!hintShown || text == shownHint)
            return;
        hintShown = false;
        // The hint's time is up (another message would not be empty): what it covered,
        // a fit's parameters for instance, comes back.
        if (text.isEmpty() && !underHint.isEmpty())
            this->bar->showMessage(underHint);
    });
}

void StatusLine::show(const QString &text)
{
    bar->showMessage(text);
}

void StatusLine::clear()
{
    bar->clearMessage();
}

void StatusLine::showHint(const QString &hint, int hintMs)
{
    // Each keystroke while the comma is in the field shows it anew; it goes a few
    // seconds after the comma did.
    if (!hintShown)
        underHint = bar->currentMessage();
    hintShown = true;
    shownHint = hint;
    bar->showMessage(hint, hintMs);
}

void StatusLine::rewrite(const std::function<QString(const QString &)> &change)
{
    if (hintShown) {
        underHint = change(underHint);
        return;
    }
    const QString shown = bar->currentMessage();
    const QString now = change(shown);
    if (now == shown)
        return;
    if (now.isEmpty())
        bar->clearMessage();
    else
        bar->showMessage(now);
}

QString StatusLine::current() const
{
    return bar->currentMessage();
}
