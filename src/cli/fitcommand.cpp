#include "cli/fitcommand.h"

#include <QFile>

#include <cmath>
#include <exception>
#include <memory>
#include <new>

#include "cli/clirecord.h"
#include "cli/jsonline.h"
#include "data/pointfileloader.h"
#include "data/numbertext.h"
#include "fit/fitband.h"

namespace {

void write(FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QByteArray line(const QString &text) { return text.toUtf8() + '\n'; }

double checkedValue(const CliFit &fit, const QString &name)
{
    if (name == QLatin1String("A"))
        return fit.a;
    if (name == QLatin1String("Fc"))
        return fit.fc;
    if (name == QLatin1String("Fb"))
        return fit.fb;
    return fit.ft;
}

} // namespace

CliFit fitPoints(const QVector<cPoint> &points, const QString &method)
{
    CliFit fit;
    fit.method = method;
    fit.points = points.size();
    if (points.isEmpty()) {
        fit.error = QStringLiteral("no points to fit");
        return fit;
    }
    const std::optional<FitMethod> fitMethod = fitMethodFromName(method);
    if (!fitMethod) {
        fit.error = QStringLiteral("unknown fit method '%1'").arg(method);
        return fit;
    }
    QVector<double> x, y, dy;
    x.reserve(points.size());
    y.reserve(points.size());
    dy.reserve(points.size());
    for (const cPoint &p : points) {
        x << p.x;
        y << p.y;
        dy << p.dY;
    }
    const FitResult result = fitBand(*fitMethod, cFitPoints::fromColumns(x, y, dy));
    if (!result.ok) {
        fit.error = result.statusMessage();
        return fit;
    }
    if (result.aError && result.fcError && result.rms) {
        fit.lm = true;
        fit.aError = *result.aError;
        fit.fcError = *result.fcError;
        fit.rms = *result.rms;
    }
    fit.a = result.a;
    fit.fc = result.fc;
    fit.fb = result.fb;
    fit.ft = result.ft;
    fit.completed = true;
    fit.result = result;
    fit.rows = fitResultRows(result, method);
    bool finite = std::isfinite(fit.a) && std::isfinite(fit.fc) && std::isfinite(fit.fb) && std::isfinite(fit.ft);
    if (fit.lm)
        finite = finite && std::isfinite(fit.aError) && std::isfinite(fit.fcError) && std::isfinite(fit.rms);
    if (!finite)
        fit.error = QStringLiteral("Fit failed: a result is not finite");
    return fit;
}

QVector<CliCheckOutcome> applyChecks(const CliFit &fit, const QList<CliCheck> &checks)
{
    QVector<CliCheckOutcome> outcomes;
    if (!fit.completed)
        return outcomes;
    for (const CliCheck &check : checks) {
        CliCheckOutcome o;
        o.check = check;
        o.value = checkedValue(fit, check.name);
        o.pass = std::isfinite(o.value) && o.value >= check.low && o.value <= check.high;
        outcomes.append(o);
    }
    return outcomes;
}

void addFitJson(JsonObject &object, const CliFit &fit, const QVector<CliCheckOutcome> &checks, int skipped)
{
    object.add("method", fit.method).add("points", fit.points);
    if (skipped >= 0)
        object.add("skipped", skipped);
    if (!fit.completed) {
        object.add("error", fit.error);
        return;
    }
    object.add("A", fit.a).add("Fc", fit.fc).add("Fb", fit.fb).add("Ft", fit.ft);
    if (fit.lm)
        object.add("A_error", fit.aError).add("Fc_error", fit.fcError).add("rms", fit.rms);
    if (!checks.isEmpty()) {
        QVector<QByteArray> items;
        for (const CliCheckOutcome &c : checks) {
            JsonObject item;
            item.add("name", c.check.name)
                .add("low", c.check.low)
                .add("high", c.check.high)
                .add("value", c.value)
                .add("pass", c.pass);
            items << item.text();
        }
        object.addRaw("checks", jsonArray(items));
    }
    if (!fit.error.isEmpty())
        object.add("error", fit.error);
}

QByteArray fitText(const CliFit &fit, const QVector<CliCheckOutcome> &checks)
{
    QByteArray text;
    for (const cFitResultRow &row : fit.rows)
        text += line(QStringLiteral("%1 %2").arg(row.name + QLatin1Char(':'), -10).arg(row.value));
    for (const CliCheckOutcome &c : checks)
        text += line(QStringLiteral("%1 %2 = %3 in %4..%5")
                         .arg(c.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"), c.check.name,
                              numberText(c.value), numberText(c.check.low), numberText(c.check.high)));
    return text;
}

int fitExit(const CliFit &fit, const QVector<CliCheckOutcome> &checks)
{
    if (!fit.usable())
        return CliExit::Failure;
    for (const CliCheckOutcome &c : checks)
        if (!c.pass)
            return CliExit::CheckFailed;
    return CliExit::Done;
}

int runFitCommand(const CliOptions &options, FILE *out, FILE *err)
{
    int exit = CliExit::Done;
    const bool several = options.files.size() > 1;
    for (const QString &name : options.files) {
        // The window's memory guard, before anything is read.
        qint64 pointsFit = 0;
        const QString refusal = pointsThatCannotFit(name, name, &pointsFit);
        if (!refusal.isEmpty()) {
            exit = combinedExit(exit, CliExit::Usage);
            write(err, line(QStringLiteral("kestrame-cli: %1").arg(refusal)));
            if (options.json)
                write(out, JsonObject().add("file", name).add("error", refusal).text() + '\n');
            continue;
        }
        // Binary mode: the reader itself ends lines at LF, CR LF and a lone CR.
        QFile file;
        QString error;
        bool ok = openPointFile(file, name, &error);
        cSkippedLines skipped;
        QVector<cPoint> points;
        QList<QByteArray> comments;
        if (ok) {
            try {
                bool tooMany = false;
                ok = readPoints(file, [&points](double x, double y, double dY) {
                    points.append(cPoint{x, y, dY});
                }, &skipped, pointsFit, &tooMany, &comments);
                error = tooMany ? tooManyPointsReason(pointsFit) : file.errorString();
            } catch (const std::bad_alloc &) {
                ok = false;
                error = QStringLiteral("there is not enough memory to read it");
            }
            if (!ok)
                points = QVector<cPoint>(); // its memory back before the next file
        }
        if (!ok) {
            const QString reason = QStringLiteral("cannot read the points: %1").arg(error);
            exit = combinedExit(exit, CliExit::Usage);
            write(err, line(QStringLiteral("kestrame-cli: %1: %2").arg(name, reason)));
            if (options.json)
                write(out, JsonObject().add("file", name).add("error", reason).text() + '\n');
            continue;
        }
        if (skipped.count > 0) {
            const QString count = skipped.count == 1
                                      ? QStringLiteral("1 line is not a point and was skipped:")
                                      : QStringLiteral("%1 lines are not points and were skipped; the first:")
                                            .arg(skipped.count);
            write(err, line(QStringLiteral("kestrame-cli: %1: %2 %3").arg(name, count, firstSkippedLine(skipped))));
        }
        if (skipped.extraFields > 0)
            write(err, line(QStringLiteral("kestrame-cli: %1: %2").arg(name, extraFieldsNote(skipped.extraFields))));

        CliFit fit;
        try {
            fit = fitPoints(points, options.method);
        } catch (const std::bad_alloc &) {
            fit = CliFit();
            fit.method = options.method;
            fit.points = points.size();
            fit.error = QStringLiteral("there is not enough memory to fit the points");
        }
        const QVector<CliCheckOutcome> checks = applyChecks(fit, options.checks);
        exit = combinedExit(exit, fitExit(fit, checks));
        if (!fit.error.isEmpty())
            write(err, line(QStringLiteral("kestrame-cli: %1: %2").arg(name, fit.error)));
        if (options.json) {
            JsonObject object;
            object.add("file", name);
            if (fit.completed)
                addFitJson(object, fit, checks, skipped.count);
            else
                object.add("error", fit.error);
            MeasurementRecord record;
            if (parseRecord(comments, &record))
                object.addRaw("record", recordGeneralJson(record)).addRaw("setups", recordSetupsJson(record));
            write(out, object.text() + '\n');
        } else if (fit.completed) {
            write(out, (several ? line(QStringLiteral("%1:").arg(name)) : QByteArray()) + fitText(fit, checks));
        }
    }
    return exit;
}
