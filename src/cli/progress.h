#ifndef KESTRAME_PROGRESS_H
#define KESTRAME_PROGRESS_H

#include <QString>

#include <cstdio>

// Progress on stderr: on a terminal one line with a bar, redrawn in place; otherwise
// (a log file, a pipe) one plain line per change, so logs stay readable.
class CliProgress
{
public:
    // quiet: show nothing at all.
    CliProgress(FILE *stream, bool quiet);
    ~CliProgress();

    // fraction in [0, 1] fills the bar; the text follows it.
    void show(double fraction, const QString &text);
    // Ends an in-place line, so that what is written next starts on a line of its own.
    void finish();

private:
    FILE *stream;
    bool quiet;
    bool terminal;
    bool lineOpen = false;
    QString last;
};

#endif
