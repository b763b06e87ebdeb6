#include "app/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

// QApplication and the xcb platform plugin take these out of argv themselves, in the
// -name and --name spellings. The parser must know them: an unknown option would be an
// error, and the value of -platform would be taken for a stray argument.
const char *const qtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
    "qwindowgeometry", "geometry", "qwindowtitle", "title", "qwindowicon", "icon",
    "display", "name", "visual", "session", "style", "stylesheet"};
const char *const qtFlags[] = {
    "reverse", "testability", "widgetcount", "nograb", "dograb", "sync"};

QCommandLineOption hidden(QCommandLineOption option)
{
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's options are single-dash words; read -platform as one option, not -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption resource(QStringLiteral("resource"), QString(), QStringLiteral("string"));
    const QCommandLineOption list(QStringLiteral("list-instruments"), QString());
    const QCommandLineOption report(QStringLiteral("report"), QString(), QStringLiteral("file"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("file"));
    const QCommandLineOption method(QStringLiteral("method"), QString(), QStringLiteral("name"));
    parser.addOption(report);
    parser.addOption(output);
    parser.addOption(method);
    parser.addOption(help);
    parser.addOption(list);
    parser.addOption(version);
    parser.addOption(resource);
    for (const char *name : qtOptionsWithValue)
        parser.addOption(hidden(QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("value"))));
    for (const char *name : qtFlags)
        parser.addOption(hidden(QCommandLineOption(QLatin1String(name))));

    CommandLine result;
    auto fail = [&result](const QString &error) {
        result.action = CommandLine::Action::Fail;
        result.error = error;
        return result;
    };
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::ShowHelp;
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::ShowVersion;
        return result;
    }
    if (parser.isSet(list)) {
        result.action = CommandLine::Action::ListInstruments;
        return result;
    }
    if (parser.isSet(report)) {
        result.action = CommandLine::Action::Report;
        result.reportFile = parser.value(report);
        result.reportOutput = parser.value(output);
        if (parser.isSet(method))
            result.reportMethod = parser.value(method);
        if (result.reportOutput.isEmpty())
            return fail(QStringLiteral("--report needs -o OUT.pdf, the report to write."));
        if (!parser.positionalArguments().isEmpty())
            return fail(QStringLiteral("--report takes one file; '%1' is one too many.")
                            .arg(parser.positionalArguments().first()));
        return result;
    }
    if (parser.isSet(output) || parser.isSet(method))
        return fail(QStringLiteral("--output and --method go with --report."));
    if (parser.isSet(resource)) {
        result.analyserResource = parser.value(resource);
        if (result.analyserResource.trimmed().isEmpty())
            return fail(QStringLiteral("--resource needs a resource string, e.g. GPIB0::21::INSTR."));
    }
    result.files = parser.positionalArguments();
    return result;
}

QString commandLineHelp()
{
    return QStringLiteral(
        "Usage: kestrame [options] [FILE...]\n"
        "Measures an IF band with a spectrum analyser and fits its roll-off.\n"
        "Each FILE, a point file, is opened at start as Open Data does, after\n"
        "any question about recovering a table.\n"
        "\n"
        "Options:\n"
        "  --resource <string>  the analyser to talk to, e.g. GPIB0::21::INSTR,\n"
        "                       TCPIP0::<host>::<port>::SOCKET (raw socket) or\n"
        "                       TCPIP0::<host>::inst0::INSTR (VXI-11),\n"
        "                       TCPIP0::<host>::hislip0[,<port>]::INSTR (HiSLIP) or\n"
        "                       USB0::<vendor>::<product>::<serial>::INSTR (USBTMC)\n"
        "  --list-instruments   print the USB instruments connected (resource string, TAB,\n"
        "                       *IDN? reply; none: a note on stderr) and exit\n"
        "  --report <file>      write the PDF report of a saved point file and exit, with\n"
        "                       no window (no display needed): needs -o\n"
        "  -o, --output <file>  the report's PDF\n"
        "  --method <name>      the fit the report makes when the file's record has none:\n"
        "                       unweighted, weighted, lm (the default) or lm-weighted\n"
        "                       (exit 2: the file cannot be read; 1: the PDF not written)\n"
        "  -h, --help           show this help and exit\n"
        "  -v, --version        show the version and exit\n"
        "\n"
        "Qt's own options, such as -platform <name> or -style <name>, work as well.\n"
        "KESTRAME_VXI11_PORTMAPPER_PORT asks a VXI-11 instrument's portmapper on another\n"
        "port than 111. KESTRAME_SYSFS_ROOT and KESTRAME_DEV_ROOT replace /sys and /dev\n"
        "where USB instruments are looked for (tests).\n");
}

QString commandLineVersion()
{
    return QStringLiteral("kestrame " KESTRAME_VERSION "\n");
}
