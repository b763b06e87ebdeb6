#include "cli/clioutput.h"

#include <QSaveFile>

#include "cli/fitcommand.h"
#include "cli/jsonline.h"

void CliOutput::say(const QString &text)
{
    write(err, "kestrame-cli: " + text.toUtf8() + '\n');
}

void CliOutput::report(const QString &title, const QString &text)
{
    write(err, title.toUtf8() + ": " + text.toUtf8() + '\n');
}

void CliOutput::print(const QByteArray &line)
{
    write(out, line + '\n');
}

void CliOutput::write(FILE *stream, const QByteArray &text)
{
    progress.finish(); // a progress line left open would run into the text
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    std::fflush(stream);
}

bool SweepOutput::open()
{
    if (options.output.isEmpty())
        return true;
    // The points go to FILE.part as they come, so an end the program does not survive
    // still leaves them on disk.
    part.setFileName(options.output + QStringLiteral(".part"));
    if (part.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return true;
    output.say(QStringLiteral("%1: %2").arg(part.fileName(), part.errorString()));
    return false;
}

void SweepOutput::add(const cPoint &point, const SetupRef &setup)
{
    points.append(point);
    record.add(setup);
    const QByteArray line = pointLine(point.x, point.y, point.dY);
    if (part.isOpen()) {
        if (part.write(line) != line.size() || !part.flush())
            partFailed = true;
    } else if (!options.json) {
        output.print(line.chopped(1));
    }
}

int SweepOutput::end(int code)
{
    output.progress.finish();
    // A fit of a band that was not measured whole would pass for the band's.
    CliFit fit;
    QVector<CliCheckOutcome> checks;
    const bool fitted = !options.method.isEmpty() && code == CliExit::Done;
    if (fitted) {
        fit = fitPoints(points, options.method);
        checks = applyChecks(fit, options.checks);
        if (!fit.error.isEmpty())
            output.say(fit.error);
    }
    // The record holds the fit only where it gave usable results.
    const MeasurementRecord made = record.record(fitted && fit.usable() ? &fit.result : nullptr);
    if (part.isOpen() && !writeFile(made))
        code = combinedExit(code, CliExit::Failure);
    if (fitted)
        code = combinedExit(code, fitExit(fit, checks));
    if (options.json) {
        QVector<QByteArray> rows;
        for (const cPoint &p : qAsConst(points))
            rows << jsonArray({jsonNumber(p.x), jsonNumber(p.y), jsonNumber(p.dY)});
        JsonObject object;
        object.addRaw("points", jsonArray(rows));
        if (fitted) {
            JsonObject fitObject;
            addFitJson(fitObject, fit, checks);
            object.addRaw("fit", fitObject.text());
        }
        object.addRaw("record", recordGeneralJson(made, true));
        output.print(object.text());
    } else if (fitted) {
        // With --output, stdout carries nothing else; without it, the points do.
        output.write(options.output.isEmpty() ? output.err : output.out, fitText(fit, checks));
    }
    return code;
}

// FILE gets the points kept, whole or not at all; FILE.part goes once FILE is there.
bool SweepOutput::writeFile(const MeasurementRecord &made)
{
    part.close();
    QSaveFile file(options.output);
    const auto written = [&] {
        return options.plain ? writePoints(file, points) : writeRecordedPoints(file, made, points);
    };
    if (!partFailed && file.open(QIODevice::WriteOnly) && written() && file.commit()) {
        part.remove();
        return true;
    }
    output.say(QStringLiteral("%1: the points could not be written (%2); those written so far are in %3")
                   .arg(options.output, partFailed ? part.errorString() : file.errorString(), part.fileName()));
    return false;
}
