#ifndef KESTRAME_FITCOMMAND_H
#define KESTRAME_FITCOMMAND_H

#include <QList>
#include <QString>
#include <QVector>

#include <cstdio>

#include "cli/clioptions.h"
#include "data/pointfile.h"
#include "fit/fitresulttext.h"

class JsonObject;

// The fit of one set of points by a named method, run as Calculate runs it.
struct CliFit
{
    QString method;
    int points = 0;
    // The fit ran and gave its results; they may still hold values that are not finite.
    bool completed = false;
    QString error; // why there are no results, or why they are not usable
    double a = 0.0, fc = 0.0, fb = 0.0, ft = 0.0;
    bool lm = false; // the LM methods also give these
    double aError = 0.0, fcError = 0.0, rms = 0.0;
    QVector<cFitResultRow> rows; // the window's results table for this fit
    FitResult result;            // as the fit gave it

    bool usable() const { return completed && error.isEmpty(); }
};

// Fits the points with the method named as --method takes it.
CliFit fitPoints(const QVector<cPoint> &points, const QString &method);

struct CliCheckOutcome
{
    CliCheck check;
    double value = 0.0;
    bool pass = false;
};

// Each check against the fit's value of its name (a value that is not finite fails).
QVector<CliCheckOutcome> applyChecks(const CliFit &fit, const QList<CliCheck> &checks);

// Adds "method", "points" (and "skipped" when skipped >= 0), the results and the
// checks to a JSON object.
void addFitJson(JsonObject &object, const CliFit &fit, const QVector<CliCheckOutcome> &checks, int skipped = -1);

// The fit's results and checks as text lines, each ending in a line feed.
QByteArray fitText(const CliFit &fit, const QVector<CliCheckOutcome> &checks);

// The exit code for a fit and its checks: Failure when the fit is not usable,
// CheckFailed when a check failed, else Done.
int fitExit(const CliFit &fit, const QVector<CliCheckOutcome> &checks);

// kestrame-cli fit: returns the exit code.
int runFitCommand(const CliOptions &options, FILE *out, FILE *err);

#endif
