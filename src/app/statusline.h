#ifndef KESTRAME_STATUSLINE_H
#define KESTRAME_STATUSLINE_H

// The status bar's line as every dock uses it: a message, and a hint about a typed
// value that covers it for a few seconds and then gives it back, as the line stands
// by then (a fit's parameters may have gone out of date meanwhile).

#include <QObject>
#include <QString>

#include <functional>

class QStatusBar;

class StatusLine : public QObject
{
    Q_OBJECT

public:
    StatusLine(QStatusBar *bar, QObject *parent = nullptr);

    void show(const QString &text);
    void clear();
    QString current() const;
    // Shown for hintMs, then the line it covered comes back.
    void showHint(const QString &hint, int hintMs);
    // The line shown, or the one under a hint, rewritten: how a fit's line follows it.
    void rewrite(const std::function<QString(const QString &)> &change);

private:
    QStatusBar *bar;
    QString underHint;
    QString shownHint;
    bool hintShown = false;
};

#endif
