#include "cli/clioptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cmath>
#include <tuple>

#include "data/frequencytext.h"
#include "data/numbertext.h"
#include "instrument/resource.h"

namespace {

const QString program = QStringLiteral("kestrame-cli");

struct Command
{
    CliCommand command;
    const char *name;
    const char *synopsis;
    const char *brief;
    const char *summary;
};

const Command commands[] = {
    {CliCommand::Fit, "fit", "fit [--method NAME] [--json] [--check NAME=LOW..HIGH]... FILE...",
     "fit point files, check the results",
     "Reads each point file and fits L(x) = A - 10*log10(1 + (x/Fc)^2) to its points;\n"
     "prints A, Fc, Fb and Ft (and the errors of A and Fc and the RMS for the LM methods)."},
    {CliCommand::List, "list", "list [--json]", "list the instruments found",
     "Lists the instruments the tool can find by itself, with their identification."},
    {CliCommand::Identify, "identify", "identify --analyser R [instrument options]", "identify the analyser",
     "Prints the analyser's identification."},
    {CliCommand::Point, "point", "point --analyser R [--readings N] [--peak] [instrument options]",
     "measure one averaged point",
     "Measures one averaged point, as the Controls dock's Start does, and prints it as a\n"
     "line of the point file: X, the mean of the levels read and their spread."},
    {CliCommand::Sweep, "sweep",
     "sweep --analyser R --generator R [--start F] [--stop F] [--points N] [--linear]\n"
     "                   [--level DBM] [--settle MS] [--readings N] [--output FILE]\n"
     "                   [--plain] [--fit METHOD] [--check NAME=LOW..HIGH]... [instrument options]",
     "measure a band with a signal generator, fit it",
     "Measures a band unattended, as the Sweep dock does: the generator steps the tone,\n"
     "the analyser's marker is read at each step, and each point is printed as it comes."},
    {CliCommand::Trace, "trace",
     "trace --analyser R [--traces N] [--fresh-sweep|--no-fresh-sweep] [--output FILE [--plain]]\n"
     "                   [--json] [--quiet] [--reference FILE] [instrument options]",
     "capture the analyser's whole trace as points",
     "Reads the analyser's whole trace N times, each from a fresh sweep, and prints one\n"
     "point per bin: X the bin's frequency, the mean of its levels and their spread."},
};

const Command *findCommand(const QString &name)
{
    for (const Command &c : commands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

QString generalHelp()
{
    QString text = QStringLiteral("Usage: %1 COMMAND [options]\n\n"
                                  "Kestrame without the window: fits point files, measures a point or a band.\n\n"
                                  "Commands:\n")
                       .arg(program);
    for (const Command &c : commands)
        text += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(c.name).leftJustified(10), QString::fromLatin1(c.brief));
    text += QStringLiteral("\n'%1 COMMAND --help' describes a command's options.\n"
                           "Exit status: 0 done and every check passed, 1 an instrument or fit failure,\n"
                           "2 bad usage, 3 a check failed.\n")
                .arg(program);
    return text;
}

// Reads a number as the point file reads it; a value that is not finite is none here.
bool finiteNumber(const QString &text, double *value)
{
    double v = 0.0;
    if (!readNumber(text, &v) || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool wholeNumber(const QString &text, int low, int high, int *value)
{
    double v = 0.0;
    if (!finiteNumber(text, &v) || v != std::floor(v) || v < low || v > high)
        return false;
    *value = int(v);
    return true;
}

class Reader
{
public:
    Reader(const Command &command, const QStringList &arguments)
        : command(command)
    {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
        args = arguments;
        args.removeAt(1); // the command's name
    }

    QCommandLineOption add(const QStringList &names, const QString &help, const QString &value = QString())
    {
        QCommandLineOption option(names, help, value);
        parser.addOption(option);
        return option;
    }

    QCommandLineParser parser;
    const Command &command;
    QStringList args;
};

} // namespace

int combinedExit(int a, int b)
{
    for (const int code : {CliExit::Usage, CliExit::Failure, CliExit::CheckFailed})
        if (a == code || b == code)
            return code;
    return CliExit::Done;
}

AnalyserCommands analyserCommands(const AnalyserCommandOptions &options)
{
    if (options.preset == QLatin1String("hp8560"))
        return AnalyserCommands::preset(AnalyserCommands::Hp856x);
    if (options.preset != QLatin1String("custom"))
        return AnalyserCommands::preset(AnalyserCommands::Scpi);
    // The Custom set starts from the SCPI commands, as in the window, and waits by its
    // own sweep query.
    AnalyserCommands set = AnalyserCommands::preset(AnalyserCommands::Custom);
    const std::pair<const QString *, QByteArray *> fields[] = {
        {&options.markerX, &set.markerX},       {&options.markerY, &set.markerY},
        {&options.peak, &set.peakSearch},       {&options.sweepStart, &set.sweepStart},
        {&options.sweepQuery, &set.sweepWait},  {&options.sweepEnd, &set.sweepEnd},
    };
    for (const auto &[given, command] : fields) {
        if (!given->isNull())
            *command = given->trimmed().toLatin1();
    }
    const std::pair<const QString *, QByteArray *> traceFields[] = {
        {&options.traceQuery, &set.traceQuery}, {&options.startQuery, &set.startQuery},
        {&options.stopQuery, &set.stopQuery},   {&options.pointsQuery, &set.pointsQuery},
    };
    for (const auto &[given, command] : traceFields) {
        if (!given->isNull())
            *command = given->trimmed().toLatin1();
    }
    if (options.traceFormatGiven) {
        QStringList lines;
        for (const QString &line : options.traceFormat)
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        set.traceFormat = lines.join(QLatin1Char('\n')).toLatin1();
    }
    return set;
}

bool parseFrequency(const QString &text, double *hz)
{
    double v = 0.0;
    if (!readFrequency(text, &v) || !std::isfinite(v))
        return false;
    *hz = v;
    return true;
}

bool parseCheck(const QString &text, CliCheck *check, QString *error)
{
    const int equals = text.indexOf(QLatin1Char('='));
    const QString name = text.left(equals).trimmed();
    const QString range = equals < 0 ? QString() : text.mid(equals + 1);
    const int dots = range.indexOf(QLatin1String(".."));
    if (equals < 0 || dots < 0) {
        *error = QStringLiteral("--check %1: write NAME=LOW..HIGH, e.g. Fc=4.5e6..5.5e6").arg(text);
        return false;
    }
    static const QStringList names = {QStringLiteral("A"), QStringLiteral("Fc"), QStringLiteral("Fb"),
                                      QStringLiteral("Ft")};
    if (!names.contains(name)) {
        *error = QStringLiteral("--check %1: '%2' is none of A, Fc, Fb, Ft").arg(text, name);
        return false;
    }
    const bool frequency = name != QLatin1String("A");
    const QString lowText = range.left(dots), highText = range.mid(dots + 2);
    CliCheck c;
    c.name = name;
    for (const auto &[part, value] : {std::pair<QString, double *>{lowText, &c.low}, {highText, &c.high}}) {
        if (!(frequency ? parseFrequency(part, value) : finiteNumber(part, value))) {
            *error = QStringLiteral("--check %1: '%2' is not a %3").arg(text, part,
                                                                      frequency ? QStringLiteral("frequency")
                                                                                : QStringLiteral("number"));
            return false;
        }
    }
    if (c.low > c.high) {
        *error = QStringLiteral("--check %1: the low limit is above the high one").arg(text);
        return false;
    }
    *check = c;
    return true;
}

CliParse parseCliArguments(const QStringList &arguments)
{
    CliParse result;
    const QString first = arguments.value(1);
    if (first.isEmpty() || first == QLatin1String("--help") || first == QLatin1String("-h")
        || first == QLatin1String("help")) {
        result.outcome = first.isEmpty() ? CliParse::Outcome::Fail : CliParse::Outcome::Help;
        result.text = first.isEmpty() ? QStringLiteral("no command given") : generalHelp();
        if (first == QLatin1String("help") && findCommand(arguments.value(2)))
            return parseCliArguments({arguments.value(0), arguments.value(2), QStringLiteral("--help")});
        return result;
    }
    if (first == QLatin1String("--version")) {
        result.outcome = CliParse::Outcome::Version;
        result.text = QStringLiteral("%1 %2\n").arg(program, QStringLiteral(KESTRAME_VERSION));
        return result;
    }
    const Command *command = findCommand(first);
    if (!command) {
        result.text = QStringLiteral("unknown command '%1'").arg(first);
        return result;
    }

    Reader r(*command, arguments);
    CliOptions &o = result.options;
    o.command = command->command;
    const CliCommand c = command->command;
    const bool instrument = c == CliCommand::Identify || c == CliCommand::Point || c == CliCommand::Sweep
                            || c == CliCommand::Trace;
    const bool measures = c == CliCommand::Point || c == CliCommand::Sweep || c == CliCommand::Trace;

    const auto help = r.add({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    const auto json = r.add({QStringLiteral("json")},
                            QStringLiteral("Print JSON Lines, numbers at full precision (null when not finite)."));
    QCommandLineOption quiet(QStringLiteral("quiet"));
    if (measures)
        quiet = r.add({QStringLiteral("q"), QStringLiteral("quiet")}, QStringLiteral("Show no progress on stderr."));
    QCommandLineOption method(QStringLiteral("method")), check(QStringLiteral("check")), fit(QStringLiteral("fit"));
    const QString methods = fitMethodNames().join(QStringLiteral(", "));
    if (c == CliCommand::Fit)
        method = r.add({QStringLiteral("method")}, QStringLiteral("Fit method: %1 (default lm).").arg(methods),
                       QStringLiteral("NAME"));
    if (c == CliCommand::Sweep)
        fit = r.add({QStringLiteral("fit")}, QStringLiteral("Fit the points at the end with this method: %1.").arg(methods),
                    QStringLiteral("METHOD"));
    if (c == CliCommand::Fit || c == CliCommand::Sweep)
        check = r.add({QStringLiteral("check")},
                      QStringLiteral("After the fit, NAME (A, Fc, Fb or Ft) must lie in LOW..HIGH; repeatable."),
                      QStringLiteral("NAME=LOW..HIGH"));

    QCommandLineOption analyser(QStringLiteral("analyser")), generator(QStringLiteral("generator"));
    QCommandLineOption readings(QStringLiteral("readings")), peak(QStringLiteral("peak"));
    QCommandLineOption presets(QStringLiteral("commands")), freshSweep(QStringLiteral("fresh-sweep")),
        noFreshSweep(QStringLiteral("no-fresh-sweep")), sweepWait(QStringLiteral("sweep-wait"));
    QList<std::pair<QCommandLineOption, QString *>> customFields;
    QCommandLineOption traceFormat(QStringLiteral("trace-format")), traces(QStringLiteral("traces")),
        reference(QStringLiteral("reference")), output(QStringLiteral("output")), plain(QStringLiteral("plain"));
    if (instrument) {
        analyser = r.add({QStringLiteral("analyser"), QStringLiteral("resource")},
                         QStringLiteral("The analyser's resource string, e.g. GPIB0::21::INSTR, "
                                        "TCPIP0::host::5025::SOCKET, TCPIP0::host::inst0::INSTR, "
                                        "TCPIP0::host::hislip0::INSTR or "
                                        "USB0::0x1AB1::0x0960::<serial>::INSTR."),
                         QStringLiteral("R"));
        presets = r.add({QStringLiteral("commands")}, QStringLiteral("The analyser's command set: scpi or hp8560."),
                        QStringLiteral("SET"));
        const std::tuple<const char *, const char *, QString *> fields[] = {
            {"marker-x", "the marker's X query", &o.commands.markerX},
            {"marker-y", "the marker's Y query", &o.commands.markerY},
            {"peak-command", "the peak search command", &o.commands.peak},
            {"sweep-start", "the command that starts a fresh sweep", &o.commands.sweepStart},
            {"sweep-query", "the query that answers when the sweep is done", &o.commands.sweepQuery},
            {"sweep-end", "the commands sent at the end", &o.commands.sweepEnd},
            {"trace-query", "the query that answers with the trace", &o.commands.traceQuery},
            {"start-query", "the query of the span's first frequency", &o.commands.startQuery},
            {"stop-query", "the query of the span's last frequency", &o.commands.stopQuery},
            {"points-query", "the query of the trace's point count (empty: the trace tells)", &o.commands.pointsQuery},
        };
        for (const auto &[name, what, target] : fields)
            customFields.append({r.add({QString::fromLatin1(name)},
                                       QStringLiteral("Custom command set: %1.").arg(QString::fromLatin1(what)),
                                       QStringLiteral("TEXT")),
                                 target});
        traceFormat = r.add({QStringLiteral("trace-format")},
                            QStringLiteral("Custom command set: a command sent before each trace; repeatable, one "
                                           "line each."),
                            QStringLiteral("TEXT"));
        const bool freshByDefault = c == CliCommand::Sweep || c == CliCommand::Trace;
        freshSweep = r.add({QStringLiteral("fresh-sweep")},
                           QStringLiteral("Take a fresh sweep before each %1%2.")
                               .arg(c == CliCommand::Trace ? QStringLiteral("trace") : QStringLiteral("reading"),
                                    freshByDefault ? QStringLiteral(" (the default)") : QString()));
        noFreshSweep = r.add({QStringLiteral("no-fresh-sweep")},
                             QStringLiteral("Read the %1 as it is%2.")
                                 .arg(c == CliCommand::Trace ? QStringLiteral("trace") : QStringLiteral("marker on the trace"),
                                      freshByDefault ? QString() : QStringLiteral(" (the default)")));
        sweepWait = r.add({QStringLiteral("sweep-wait")},
                          QStringLiteral("How long a fresh sweep may take, in seconds."), QStringLiteral("S"));
    }
    if (measures)
        reference = r.add({QStringLiteral("reference")},
                          QStringLiteral("Take every point measured relative to the points of FILE (a point file)."),
                          QStringLiteral("FILE"));
    if (c == CliCommand::Trace) {
        traces = r.add({QStringLiteral("traces")}, QStringLiteral("Traces averaged, 1 to 999 (default 10)."),
                       QStringLiteral("N"));
        output = r.add({QStringLiteral("output")},
                       QStringLiteral("Also write the points to FILE, whole, once the capture succeeded, after the\n"
                                      "measurement record (# lines: how they were measured)."),
                       QStringLiteral("FILE"));
        plain = r.add({QStringLiteral("plain")},
                      QStringLiteral("Write FILE as the bare points, without the measurement record."));
    }
    if (c == CliCommand::Point || c == CliCommand::Sweep)
        readings = r.add({QStringLiteral("readings")},
                         QStringLiteral("Readings averaged into each point, 0 to 999 (default 10)."),
                         QStringLiteral("N"));
    if (c == CliCommand::Point)
        peak = r.add({QStringLiteral("peak")}, QStringLiteral("Search the peak first (the marker moves to it)."));

    QCommandLineOption start(QStringLiteral("start")), stop(QStringLiteral("stop")), points(QStringLiteral("points")),
        linear(QStringLiteral("linear")), level(QStringLiteral("level")), settle(QStringLiteral("settle"));
    if (c == CliCommand::Sweep) {
        generator = r.add({QStringLiteral("generator")}, QStringLiteral("The signal generator's resource string."),
                          QStringLiteral("R"));
        start = r.add({QStringLiteral("start")}, QStringLiteral("First frequency (default 1MHz)."), QStringLiteral("F"));
        stop = r.add({QStringLiteral("stop")}, QStringLiteral("Last frequency (default 25MHz)."), QStringLiteral("F"));
        points = r.add({QStringLiteral("points")}, QStringLiteral("Frequencies, 2 to 1001 (default 11)."),
                       QStringLiteral("N"));
        linear = r.add({QStringLiteral("linear")}, QStringLiteral("Space them linearly (default: logarithmically)."));
        level = r.add({QStringLiteral("level")}, QStringLiteral("Generator level, -150 to 30 dBm (default -10)."),
                      QStringLiteral("DBM"));
        settle = r.add({QStringLiteral("settle")}, QStringLiteral("Wait after each tone change, 0 to 60000 ms (default 200)."),
                       QStringLiteral("MS"));
        output = r.add({QStringLiteral("output")},
                       QStringLiteral("Write the points to FILE (FILE.part while the sweep runs) instead of stdout,\n"
                                      "after the measurement record (# lines: how they were measured)."),
                       QStringLiteral("FILE"));
        plain = r.add({QStringLiteral("plain")},
                      QStringLiteral("Write FILE as the bare points, without the measurement record."));
    }
    if (c == CliCommand::Fit)
        r.parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Point files to fit."),
                                       QStringLiteral("FILE..."));

    const auto fail = [&result](const QString &why) {
        result.outcome = CliParse::Outcome::Fail;
        result.text = why;
        return result;
    };
    if (!r.parser.parse(r.args))
        return fail(r.parser.errorText());
    if (r.parser.isSet(help)) {
        QString text = r.parser.helpText();
        text = text.mid(text.indexOf(QLatin1Char('\n')) + 1); // Qt's own usage line
        result.outcome = CliParse::Outcome::Help;
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        result.text = QStringLiteral("Usage: %1 %2\n\n%3\n%4")
                          .arg(program, QString::fromLatin1(command->synopsis), QString::fromLatin1(command->summary),
                               text);
        return result;
    }

    const QCommandLineParser &p = r.parser;
    o.json = p.isSet(json);
    o.quiet = measures && p.isSet(quiet);
    if (c != CliCommand::Fit && !p.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));

    if (c == CliCommand::Fit) {
        o.files = p.positionalArguments();
        if (o.files.isEmpty())
            return fail(QStringLiteral("no file to fit"));
        if (p.isSet(method))
            o.method = p.value(method);
    }
    if (c == CliCommand::Sweep)
        o.method = p.value(fit);
    if (!o.method.isEmpty() && !fitMethodNames().contains(o.method))
        return fail(QStringLiteral("unknown fit method '%1'; the methods are %2").arg(o.method, methods));
    if (c == CliCommand::Fit || c == CliCommand::Sweep) {
        for (const QString &text : p.values(check)) {
            CliCheck one;
            QString error;
            if (!parseCheck(text, &one, &error))
                return fail(error);
            o.checks.append(one);
        }
        if (!o.checks.isEmpty() && o.method.isEmpty())
            return fail(QStringLiteral("--check needs --fit METHOD"));
    }

    if (instrument) {
        o.analyser = p.value(analyser);
        if (o.analyser.isEmpty())
            return fail(QStringLiteral("--analyser is needed"));
        QString error;
        Resource resource;
        if (!parseResource(o.analyser, &resource, &error))
            return fail(QStringLiteral("--analyser: %1").arg(error));
        if (p.isSet(presets)) {
            o.commands.preset = p.value(presets);
            if (o.commands.preset != QLatin1String("scpi") && o.commands.preset != QLatin1String("hp8560"))
                return fail(QStringLiteral("--commands %1: the command sets are scpi and hp8560").arg(o.commands.preset));
        }
        bool custom = false;
        for (const auto &[option, target] : customFields) {
            if (p.isSet(option)) {
                // Given, even empty ("send nothing"), is not the same as left out.
                *target = p.value(option).isNull() ? QStringLiteral("") : p.value(option);
                custom = true;
            }
        }
        if (p.isSet(traceFormat)) {
            o.commands.traceFormat = p.values(traceFormat);
            o.commands.traceFormatGiven = true;
            custom = true;
        }
        if (custom && p.isSet(presets))
            return fail(QStringLiteral("--commands and the Custom command fields exclude each other"));
        if (custom)
            o.commands.preset = QStringLiteral("custom");
        if (p.isSet(freshSweep) && p.isSet(noFreshSweep))
            return fail(QStringLiteral("--fresh-sweep and --no-fresh-sweep exclude each other"));
        o.commands.freshSweep =
            c == CliCommand::Sweep || c == CliCommand::Trace ? !p.isSet(noFreshSweep) : p.isSet(freshSweep);
        o.sweep.freshSweep = o.commands.freshSweep;
        if (p.isSet(sweepWait) && (!finiteNumber(p.value(sweepWait), &o.commands.sweepWaitS) || o.commands.sweepWaitS <= 0))
            return fail(QStringLiteral("--sweep-wait %1: give the seconds as a positive number").arg(p.value(sweepWait)));
    }
    if (measures)
        o.reference = p.value(reference);
    if (c == CliCommand::Trace) {
        if (p.isSet(traces) && !wholeNumber(p.value(traces), 1, 999, &o.traces))
            return fail(QStringLiteral("--traces %1: give a whole number from 1 to 999").arg(p.value(traces)));
        if (o.traces > 1 && !o.commands.freshSweep)
            return fail(QStringLiteral("--no-fresh-sweep with more than one trace: each trace needs a sweep of its own"));
        o.output = p.value(output);
        o.plain = p.isSet(plain);
        if (o.plain && o.output.isEmpty())
            return fail(QStringLiteral("--plain needs --output FILE"));
    }
    if ((c == CliCommand::Point || c == CliCommand::Sweep) && p.isSet(readings)
        && !wholeNumber(p.value(readings), 0, 999, &o.readings))
        return fail(QStringLiteral("--readings %1: give a whole number from 0 to 999").arg(p.value(readings)));
    o.peak = c == CliCommand::Point && p.isSet(peak);

    if (c == CliCommand::Sweep) {
        o.generator = p.value(generator);
        if (o.generator.isEmpty())
            return fail(QStringLiteral("--generator is needed"));
        QString error;
        Resource resource;
        if (!parseResource(o.generator, &resource, &error))
            return fail(QStringLiteral("--generator: %1").arg(error));
        for (const auto &[option, target] : {std::pair<QCommandLineOption, double *>{start, &o.sweep.start},
                                             {stop, &o.sweep.stop}}) {
            if (!p.isSet(option))
                continue;
            if (!parseFrequency(p.value(option), target) || *target < 1 || *target > 1e12)
                return fail(QStringLiteral("--%1 %2: give a frequency from 1 Hz to 1e12 Hz, e.g. 2.5e7")
                                .arg(option.names().first(), p.value(option)));
        }
        if (p.isSet(points) && !wholeNumber(p.value(points), 2, 1001, &o.sweep.points))
            return fail(QStringLiteral("--points %1: give a whole number from 2 to 1001").arg(p.value(points)));
        o.sweep.logSpacing = !p.isSet(linear);
        if (p.isSet(level) && (!finiteNumber(p.value(level), &o.sweep.level) || o.sweep.level < -150 || o.sweep.level > 30))
            return fail(QStringLiteral("--level %1: give dBm from -150 to 30").arg(p.value(level)));
        if (p.isSet(settle) && !wholeNumber(p.value(settle), 0, 60000, &o.sweep.settleMs))
            return fail(QStringLiteral("--settle %1: give a whole number of ms from 0 to 60000").arg(p.value(settle)));
        o.output = p.value(output);
        o.plain = p.isSet(plain);
        if (o.plain && o.output.isEmpty())
            return fail(QStringLiteral("--plain needs --output FILE"));
    }
    result.outcome = CliParse::Outcome::Run;
    return result;
}
