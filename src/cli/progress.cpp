#include "cli/progress.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>

#include <unistd.h>

CliProgress::CliProgress(FILE *stream, bool quiet)
    : stream(stream),
      quiet(quiet),
      terminal(::isatty(::fileno(stream)) == 1)
{
}

CliProgress::~CliProgress()
{
    finish();
}

void CliProgress::show(double fraction, const QString &text)
{
    // The same news twice (a step announced again as it begins) is said once.
    if (quiet || text == last)
        return;
    last = text;
    if (!terminal) {
        std::fprintf(stream, "%s\n", text.toUtf8().constData());
        std::fflush(stream);
        return;
    }
    constexpr int width = 24;
    const int filled = int(std::lround(std::clamp(fraction, 0.0, 1.0) * width));
    const QByteArray bar = QByteArray(filled, '#') + QByteArray(width - filled, '-');
    // CR back to the start, ESC [K clears what a longer text left behind.
    std::fprintf(stream, "\r[%s] %s\x1b[K", bar.constData(), text.toUtf8().constData());
    std::fflush(stream);
    lineOpen = true;
}

void CliProgress::finish()
{
    if (!lineOpen)
        return;
    std::fputc('\n', stream);
    std::fflush(stream);
    lineOpen = false;
}
