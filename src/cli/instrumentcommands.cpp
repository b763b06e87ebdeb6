#include "cli/instrumentcommands.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QTimer>

#include "cli/clioutput.h"
#include "cli/clirecord.h"
#include "cli/jsonline.h"
#include "data/frequencytext.h"
#include "instrument/instrumentlist.h"
#include "measure/bench.h"
#include "measure/stopsignals.h"

namespace {

// One command on the bench, driven by the event loop: the bench measures, this shows
// what comes back. Whatever ends it (done, a failure, SIGINT or SIGTERM) goes through
// finish(), which leaves the loop, and then through the bench's shutdown.
class InstrumentCommand : public QObject
{
public:
    InstrumentCommand(const CliOptions &options, FILE *out, FILE *err)
        : options(options),
          output(out, err, options.quiet),
          sweepOutput(options, output)
    {
        connect(&bench, &Bench::instrumentFailed, this,
                [this](const QString &title, const QString &text) { output.report(title, text); });
        connect(&bench, &Bench::analyserNotice, this, [this](const QString &text) { output.say(text); });
        connect(&stopSignals, &StopSignals::stopRequested, this, &InstrumentCommand::stopRequested);
    }

    int exec()
    {
        if (!stopSignals.install())
            output.say(QStringLiteral("cannot catch SIGINT and SIGTERM; an interrupt loses the points in flight"));
        if (prepare()) {
            QTimer::singleShot(0, this, [this] { begin(); });
            QCoreApplication::exec();
        }
        // Nothing the instruments are owed stays unsent: the end commands, the output off.
        bench.shutdown();
        output.progress.finish();
        return exitCode;
    }

private:
    // Everything that can fail before an instrument is touched.
    bool prepare()
    {
        Resource resource;
        parseResource(options.analyser, &resource, nullptr);
        bench.setAnalyserResource(resource);
        const AnalyserCommands commands = analyserCommands(options.commands);
        if (!commands.isUsable())
            return usage(QStringLiteral("the analyser's commands need a marker X query, a marker Y query and a peak search"));
        if (options.commands.freshSweep && !commands.canFreshSweep())
            return usage(QStringLiteral("a fresh sweep needs a query that answers when the sweep is done (--sweep-query)"));
        if (options.command == CliCommand::Trace && !commands.canReadTrace())
            return usage(QStringLiteral("a trace needs a trace query and the span's start and stop queries "
                                        "(--trace-query, --start-query, --stop-query)"));
        if (options.command == CliCommand::Trace && options.traces > 1 && !commands.canFreshSweep())
            return usage(QStringLiteral("more than one trace needs a fresh sweep: a query that answers when the sweep "
                                        "is done (--sweep-query)"));
        bench.setAnalyserCommands(commands);
        QString why;
        if (!options.reference.isEmpty() && !bench.setReferenceFromFile(options.reference, &why))
            return usage(QStringLiteral("--reference: %1").arg(why));
        BenchSettings settings;
        settings.readingsPerPoint = options.command == CliCommand::Trace ? options.traces : options.readings;
        settings.freshSweep = options.commands.freshSweep;
        if (options.commands.sweepWaitS > 0)
            settings.sweepWaitMs = int(options.commands.sweepWaitS * 1000);
        settings.sweep = options.sweep;
        bench.setSettings(settings);
        // The record of FILE names the instruments: each is asked who it is before the
        // sweep measures. A point writes no record, so nothing is asked for it.
        // A sweep's and a trace's files name the instruments they were measured with.
        bench.setIdentifyFirst(options.command == CliCommand::Sweep || options.command == CliCommand::Trace);
        bench.loadDriver();
        if (bench.isSimulated())
            output.say(QStringLiteral("the analyser is simulated: its readings are not measured ones"));
        if (options.command != CliCommand::Sweep)
            return true;
        const QString outside = bench.sweepRefusal(settings.sweep);
        if (!outside.isEmpty())
            return usage(QStringLiteral("Sweep refused: %1").arg(outside));
        Resource generator;
        parseResource(options.generator, &generator, nullptr);
        bench.setGeneratorResource(generator);
        if (!sweepOutput.open()) {
            exitCode = CliExit::Usage;
            return false;
        }
        return true;
    }

    bool usage(const QString &text)
    {
        output.say(text);
        exitCode = CliExit::Usage;
        return false;
    }

    void begin()
    {
        if (finished) // a signal came first
            return;
        switch (options.command) {
        case CliCommand::Identify:
            if (!bench.identify(this, [this](const InstrumentAnswer<Identity> &answer) { identified(answer); }))
                finish(CliExit::Failure);
            break;
        case CliCommand::Point:
            connect(&bench, &Bench::runEnded, this, &InstrumentCommand::runEnded);
            connect(&bench, &Bench::readingProgress, this, [this] {
                const int readings = bench.run()->tickCount();
                if (readings == 0)
                    return; // the run is over: its end says how
                output.progress.show(options.readings > 0 ? double(readings) / options.readings : 1.0,
                                     QStringLiteral("reading %1 of %2").arg(readings).arg(qMax(1, options.readings)));
            });
            bench.startRun(options.peak);
            break;
        case CliCommand::Sweep:
            connect(&bench, &Bench::pointMeasuredUnder, this,
                    [this](const cPoint &point, const SetupRef &setup) { sweepOutput.add(point, setup); });
            connect(&bench, &Bench::sweepStepStarted, this, [this](int step, int steps, double frequency) {
                const QString text =
                    QStringLiteral("point %1 of %2 at %3").arg(step).arg(steps).arg(frequencyText(frequency, 4));
                output.progress.show(double(step - 1) / steps, text);
            });
            connect(&bench, &Bench::sweepEnded, this, [this](const SweepOutcome &outcome) {
                if (outcome.done())
                    output.progress.show(1.0, outcome.statusText());
                else
                    output.say(outcome.statusText());
                finish(sweepOutput.end(outcome.done() ? CliExit::Done : CliExit::Failure));
            });
            bench.startSweep();
            break;
        case CliCommand::Trace:
            connect(&bench, &Bench::traceStarted, this, [this](int trace, int traces) {
                output.progress.show(double(trace - 1) / traces, traceProgressText(trace, traces));
            });
            connect(&bench, &Bench::captureEnded, this, &InstrumentCommand::captureEnded);
            bench.startCapture();
            break;
        default:
            finish(CliExit::Usage);
        }
    }

    void identified(const InstrumentAnswer<Identity> &answer)
    {
        if (!answer.ok) {
            output.say(QStringLiteral("Instrument: no reply (%1)").arg(answer.reason));
            finish(CliExit::Failure);
            return;
        }
        if (options.json)
            output.print(JsonObject().add("identification", answer.value.reply).text());
        else
            output.print(answer.value.reply.toUtf8());
        finish(CliExit::Done);
    }

    void runEnded(const RunOutcome &outcome)
    {
        output.progress.finish();
        if (outcome.kind != RunOutcome::Point) {
            output.say(outcome.statusText());
            finish(CliExit::Failure);
            return;
        }
        if (outcome.readings < outcome.total) // stopped early: the line alone would pass for a whole point
            output.say(outcome.statusText());
        const cPoint &p = outcome.point;
        if (options.json)
            output.print(JsonObject().add("x", p.x).add("y", p.y).add("dy", p.dY).text());
        else
            output.print(pointLine(p.x, p.y, p.dY).chopped(1));
        finish(stopping ? CliExit::Failure : CliExit::Done);
    }

    void captureEnded(const CaptureOutcome &outcome)
    {
        output.progress.finish();
        if (outcome.kind != CaptureOutcome::Captured) {
            output.say(outcome.statusText());
            finish(outcome.kind == CaptureOutcome::Refused ? CliExit::Usage : CliExit::Failure);
            return;
        }
        if (outcome.belowZero > 0 || outcome.outsideReference > 0)
            output.say(outcome.statusText());
        QByteArray text;
        text.reserve(outcome.points.size() * 40);
        for (const cPoint &p : outcome.points) {
            if (options.json)
                text += JsonObject().add("x", p.x).add("y", p.y).add("dy", p.dY).text() + '\n';
            else
                text += pointLine(p.x, p.y, p.dY);
        }
        output.write(output.out, text);
        if (!options.output.isEmpty() && !writePointFile(options.output, outcome.points, outcome.setup)) {
            finish(CliExit::Failure);
            return;
        }
        finish(CliExit::Done);
    }

    bool writePointFile(const QString &path, const QVector<cPoint> &points, const SetupRef &setup)
    {
        CliRecord record;
        for (int i = 0; i < points.size(); ++i)
            record.add(setup);
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)
            && (options.plain ? writePoints(file, points) : writeRecordedPoints(file, record.record(nullptr), points))
            && file.commit())
            return true;
        output.say(QStringLiteral("%1: the points could not be written (%2)").arg(path, file.errorString()));
        return false;
    }

    void stopRequested(int signal)
    {
        if (stopping)
            return;
        stopping = true;
        output.say(QStringLiteral("%1: stopping").arg(StopSignals::name(signal)));
        // As Stop does: the run ends with a point from the readings so far, the sweep
        // after the exchange in flight; either says how it ended.
        if (options.command == CliCommand::Point && bench.isMeasuring())
            bench.stopRun();
        else if (options.command == CliCommand::Sweep && bench.isSweeping())
            bench.stopSweep();
        else if (options.command == CliCommand::Sweep)
            finish(sweepOutput.end(CliExit::Failure));
        else if (options.command == CliCommand::Trace && bench.isCapturing())
            bench.stopCapture(); // after the trace in flight; its end says so, with no points
        else if (options.command == CliCommand::Trace)
            finish(CliExit::Failure);
        else
            finish(CliExit::Failure);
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
    CliOutput output;
    SweepOutput sweepOutput;
    StopSignals stopSignals;
    Bench bench;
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
