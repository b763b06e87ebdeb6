#ifndef KESTRAME_CLIOUTPUT_H
#define KESTRAME_CLIOUTPUT_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <cstdio>

#include "cli/clioptions.h"
#include "cli/clirecord.h"
#include "cli/progress.h"
#include "data/pointfile.h"

// Where an instrument command writes: its results on stdout, its notes and progress on
// stderr. Each write is flushed, so that a script sees it at once.
class CliOutput
{
public:
    CliOutput(FILE *out, FILE *err, bool quiet)
        : out(out),
          err(err),
          progress(err, quiet)
    {
    }

    // "kestrame-cli: <text>" on stderr.
    void say(const QString &text);
    // A link's failure report, as the window's box shows it: "<title>: <text>".
    void report(const QString &title, const QString &text);
    // One line on stdout.
    void print(const QByteArray &line);
    // Text whose lines end in LF as they are, on `stream`.
    void write(FILE *stream, const QByteArray &text);

    FILE *const out;
    FILE *const err;
    CliProgress progress;
};

// The points of a sweep as they come, and once it ends: FILE, the JSON object, the fit.
class SweepOutput
{
public:
    SweepOutput(const CliOptions &options, CliOutput &output)
        : options(options),
          output(output)
    {
    }

    // Opens FILE.part for --output; false, and said why, when it cannot.
    bool open();
    // A point, and the setup it was made under.
    void add(const cPoint &point, const SetupRef &setup);
    // The sweep ended with exit code `code`: FILE written, and the band fitted when it
    // was measured whole. The exit code with theirs.
    int end(int code);

private:
    bool writeFile(const MeasurementRecord &record);

    const CliOptions &options;
    CliOutput &output;
    QFile part;
    bool partFailed = false;
    QVector<cPoint> points;
    CliRecord record;
};

#endif
