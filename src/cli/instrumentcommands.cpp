#include "cli/instrumentcommands.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include <signal.h>

#include "cli/fitcommand.h"
#include "cli/jsonline.h"
#include "cli/progress.h"
#include "data/counttext.h"
#include "data/frequencytext.h"
#include "data/pointfile.h"
#include "instrument/commandset.h"
#include "instrument/instrumentlist.h"
#include "instrument/instrumentsession.h"
#include "instrument/reading.h"
#include "measure/measurementrun.h"
#include "measure/stopsignals.h"
#include "measure/sweep.h"

namespace {

// One command on the instruments, driven by the event loop. Whatever ends it (done,
// a failure, SIGINT or SIGTERM) goes through finish(), which leaves the loop.
class InstrumentCommand : public QObject
{
public:
    InstrumentCommand(const CliOptions &options, FILE *out, FILE *err)
        : options(options),
          out(out),
          err(err),
          progress(err, options.quiet),
          analyser(new InstrumentSession(this)),
          run(new MeasurementRun(analyser, this))
    {
        connect(analyser, &InstrumentSession::failed, this, &InstrumentCommand::report);
        connect(&stopSignals, &StopSignals::stopRequested, this, &InstrumentCommand::stopRequested);
    }

    int exec()
    {
        if (!stopSignals.install())
            say(QStringLiteral("cannot catch SIGINT and SIGTERM; an interrupt loses the points in flight"));
        if (!prepare())
            return exitCode;
        QTimer::singleShot(0, this, [this] { begin(); });
        QCoreApplication::exec();
        progress.finish();
        return exitCode;
    }

private:
    // Everything that can fail before an instrument is touched.
    bool prepare()
    {
        Resource resource;
        parseResource(options.analyser, &resource, nullptr);
        analyser->setResource(resource);
        commands = analyserCommands(options.commands);
        if (!commands.isUsable()) {
            say(QStringLiteral("the analyser's commands need a marker X query, a marker Y query and a peak search"));
            exitCode = CliExit::Usage;
            return false;
        }
        if (options.commands.freshSweep && !commands.canFreshSweep()) {
            say(QStringLiteral("a fresh sweep needs a query that answers when the sweep is done (--sweep-query)"));
            exitCode = CliExit::Usage;
            return false;
        }
        run->setCommands(commands);
        run->setFreshSweep(options.commands.freshSweep);
        if (options.commands.sweepWaitS > 0)
            run->setSweepWaitMs(int(options.commands.sweepWaitS * 1000));
        if (resource.kind == Resource::Gpib) {
            analyser->loadDriver();
            if (analyser->isSimulated())
                say(QStringLiteral("the analyser is simulated: its readings are not measured ones"));
        }
        run->setReadingsPerPoint(options.readings);
        if (options.command == CliCommand::Sweep)
            return prepareSweep();
        return true;
    }

    void begin()
    {
        switch (options.command) {
        case CliCommand::Identify:
            identify(commands.identify.isEmpty() ? AnalyserCommands::preset(AnalyserCommands::Scpi).identify
                                                 : commands.identify,
                     true);
            break;
        case CliCommand::Point:
            connect(run, &MeasurementRun::pointReady, this, &InstrumentCommand::pointMade);
            connect(run, &MeasurementRun::runFailed, this, &InstrumentCommand::runFailed);
            connect(run, &MeasurementRun::runStopped, this, [this](int readings) {
                say(stoppedWithoutPointText(readings));
                finish(CliExit::Failure);
            });
            connect(run, &MeasurementRun::runRefused, this, &InstrumentCommand::runRefused);
            connect(run, &MeasurementRun::progress, this, [this] {
                if (run->tickCount() == 0)
                    return; // the run is over: its end says how
                progress.show(options.readings > 0 ? double(run->tickCount()) / options.readings : 1.0,
                              QStringLiteral("reading %1 of %2").arg(run->tickCount()).arg(qMax(1, options.readings)));
            });
            if (options.peak) {
                pending = analyser->exchange({commands.peakSearch}, {}, this,
                                             [this](const ExchangeResult &result) { peakFound(result); });
            } else {
                run->start();
            }
            break;
        case CliCommand::Sweep:
            sweep->start(options.sweep);
            break;
        default:
            finish(CliExit::Usage);
        }
    }

    // As the window's Identify: an analyser that does not know the query stays silent,
    // so the other preset's query is asked once.
    void identify(const QByteArray &query, bool mayTryOther)
    {
        pending = analyser->queryText(query, this, [this, query, mayTryOther](const ExchangeResult &result) {
            const QByteArray other = fallbackIdentifyQuery(query);
            if (!result.ok && result.reason == ReadingReason::noAnswer() && mayTryOther && !other.isEmpty()
                && !stopping) {
                identify(other, false);
                return;
            }
            identified(result);
        });
    }

    void identified(const ExchangeResult &result)
    {
        pending = false;
        if (!result.ok) {
            say(QStringLiteral("Instrument: no reply (%1)").arg(result.reason));
            finish(CliExit::Failure);
            return;
        }
        if (options.json)
            print(JsonObject().add("identification", result.text).text());
        else
            print(result.text.toUtf8());
        finish(CliExit::Done);
    }

    void peakFound(const ExchangeResult &result)
    {
        pending = false;
        if (!result.ok) {
            say(QStringLiteral("Search Peak: %1").arg(result.reason));
            finish(CliExit::Failure);
            return;
        }
        if (stopping) {
            finish(CliExit::Failure);
            return;
        }
        run->start();
    }

    void pointMade(double x, double y, double dY, int readings, int total)
    {
        progress.finish();
        if (readings < total) // stopped early: the line alone would pass for a whole point
            say(pointAddedText(x, y, dY, readings, total));
        if (options.json)
            print(JsonObject().add("x", x).add("y", y).add("dy", dY).text());
        else
            print(pointLine(x, y, dY).chopped(1));
        finish(stopping ? CliExit::Failure : CliExit::Done);
    }

    void runFailed(int reading, int total, const QString &reason)
    {
        say(QStringLiteral("Run stopped: reading %1 of %2 failed (%3); no point added").arg(reading).arg(total).arg(reason));
        finish(CliExit::Failure);
    }

    // The readings do not make a point (the marker moved, the spread is not finite).
    void runRefused(const QString &why)
    {
        progress.finish();
        say(QStringLiteral("Run stopped: %1; no point added").arg(why));
        finish(CliExit::Failure);
    }

    // ---- sweep ----

    bool prepareSweep()
    {
        generator = new InstrumentSession(this);
        generator->setRole(InstrumentRole::Generator);
        Resource resource;
        parseResource(options.generator, &resource, nullptr);
        generator->setResource(resource);
        connect(generator, &InstrumentSession::failed, this, &InstrumentCommand::report);
        sweep = new Sweep(generator, analyser, run, this);
        connect(sweep, &Sweep::pointReady, this, &InstrumentCommand::sweepPoint);
        connect(sweep, &Sweep::stepStarted, this, [this](int step, int steps, double frequency) {
            progress.show(double(step - 1) / steps,
                          QStringLiteral("point %1 of %2 at %3").arg(step).arg(steps).arg(frequencyText(frequency, 4)));
        });
        connect(sweep, &Sweep::finished, this, [this](int points) {
            progress.show(1.0, QStringLiteral("Sweep done: %1").arg(pointCount(points)));
            sweepEnded(CliExit::Done);
        });
        connect(sweep, &Sweep::stopped, this, [this](int step, int steps, const QString &reason, int kept) {
            progress.finish();
            say(QStringLiteral("Sweep stopped at point %1 of %2 (%3); %4 kept").arg(step).arg(steps).arg(reason).arg(pointCount(kept)));
            sweepEnded(CliExit::Failure);
        });
        if (!options.output.isEmpty()) {
            // The points go to FILE.part as they come, so an end the program does not
            // survive still leaves them on disk.
            part.setFileName(options.output + QStringLiteral(".part"));
            if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                say(QStringLiteral("%1: %2").arg(part.fileName(), part.errorString()));
                exitCode = CliExit::Usage;
                return false;
            }
        }
        return true;
    }

    void sweepPoint(double x, double y, double dY)
    {
        if (!sweep->isRunning())
            return;
        points.append(cPoint{x, y, dY});
        const QByteArray line = pointLine(x, y, dY);
        if (part.isOpen()) {
            if (part.write(line) != line.size() || !part.flush())
                partFailed = true;
        } else if (!options.json) {
            progress.finish();
            print(line.chopped(1));
        }
    }

    void sweepEnded(int code)
    {
        progress.finish();
        if (part.isOpen() && !writeOutput())
            code = combinedExit(code, CliExit::Failure);
        // A fit of a band that was not measured whole would pass for the band's.
        CliFit fit;
        QVector<CliCheckOutcome> checks;
        const bool fitted = !options.method.isEmpty() && code == CliExit::Done;
        if (fitted) {
            fit = fitPoints(points, options.method);
            checks = applyChecks(fit, options.checks);
            code = combinedExit(code, fitExit(fit, checks));
            if (!fit.error.isEmpty())
                say(fit.error);
        }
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
            print(object.text());
        } else if (fitted) {
            // With --output, stdout carries nothing else; without it, the points do.
            const QByteArray text = fitText(fit, checks);
            FILE *stream = options.output.isEmpty() ? err : out;
            std::fwrite(text.constData(), 1, size_t(text.size()), stream);
            std::fflush(stream);
        }
        finish(code);
    }

    // FILE gets the points kept, whole or not at all; FILE.part goes once FILE is there.
    bool writeOutput()
    {
        part.close();
        QSaveFile file(options.output);
        if (!partFailed && file.open(QIODevice::WriteOnly) && writePoints(file, points) && file.commit()) {
            part.remove();
            return true;
        }
        say(QStringLiteral("%1: the points could not be written (%2); those written so far are in %3")
                .arg(options.output, partFailed ? part.errorString() : file.errorString(), part.fileName()));
        return false;
    }

    // ---- common ----

    void stopRequested(int signal)
    {
        if (stopping)
            return;
        stopping = true;
        progress.finish();
        say(QStringLiteral("%1: stopping").arg(StopSignals::name(signal)));
        switch (options.command) {
        case CliCommand::Sweep:
            if (sweep->isRunning())
                sweep->stop();
            else
                sweepEnded(CliExit::Failure);
            break;
        case CliCommand::Point:
            // As Stop does: the reading in flight, or the next, ends the run with its point.
            if (!run->isIdle())
                run->stop();
            else if (!pending)
                finish(CliExit::Failure);
            break;
        default:
            finish(CliExit::Failure);
        }
    }

    void report(const QString &title, const QString &text)
    {
        progress.finish();
        std::fprintf(err, "%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(err);
    }

    void say(const QString &text)
    {
        progress.finish();
        std::fprintf(err, "kestrame-cli: %s\n", text.toUtf8().constData());
        std::fflush(err);
    }

    void print(const QByteArray &line)
    {
        std::fwrite(line.constData(), 1, size_t(line.size()), out);
        std::fputc('\n', out);
        std::fflush(out);
    }

    void finish(int code)
    {
        if (finished)
            return;
        finished = true;
        exitCode = code;
        QCoreApplication::exit(code);
    }

    const CliOptions &options;
    FILE *out;
    FILE *err;
    CliProgress progress;
    StopSignals stopSignals;
    AnalyserCommands commands;
    InstrumentSession *analyser;
    MeasurementRun *run;
    InstrumentSession *generator = nullptr;
    Sweep *sweep = nullptr;
    QFile part;
    bool partFailed = false;
    QVector<cPoint> points;
    bool pending = false; // an exchange of this command's own is in flight
    bool stopping = false;
    bool finished = false;
    int exitCode = CliExit::Failure;
};

} // namespace

int runInstrumentCommand(const CliOptions &options, FILE *out, FILE *err)
{
    if (options.command == CliCommand::List) {
        // As kestrame --list-instruments: the USB instruments connected, each with its
        // *IDN? reply when it gives one in time; none found is no failure, only a note.
        const QList<ListedInstrument> instruments = listInstruments();
        if (instruments.isEmpty())
            std::fputs("No USB instruments found\n", err);
        for (const ListedInstrument &found : instruments) {
            QByteArray line;
            if (options.json) {
                JsonObject object;
                object.add("resource", found.resource);
                if (found.identity.isEmpty())
                    object.addRaw("identification", "null");
                else
                    object.add("identification", found.identity);
                line = object.text();
            } else {
                line = (found.identity.isEmpty() ? found.resource : found.resource + QLatin1Char('\t') + found.identity)
                           .toUtf8();
            }
            std::fwrite(line.constData(), 1, size_t(line.size()), out);
            std::fputc('\n', out);
        }
        std::fflush(out);
        return CliExit::Done;
    }
    InstrumentCommand command(options, out, err);
    return command.exec();
}
