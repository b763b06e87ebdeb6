// kestrame-cli: fits point files, measures a point or a band, from a script. Runs
// under QCoreApplication: no display, no settings.
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

#include "cli/clioptions.h"
#include "cli/fitcommand.h"
#include "cli/instrumentcommands.h"

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // The name Qt would use for settings; none are ever read or written.
    QCoreApplication::setApplicationName(QStringLiteral("kestrame-cli"));

    const CliParse parse = parseCliArguments(QCoreApplication::arguments());
    switch (parse.outcome) {
    case CliParse::Outcome::Help:
    case CliParse::Outcome::Version:
        std::fputs(parse.text.toLocal8Bit().constData(), stdout);
        return CliExit::Done;
    case CliParse::Outcome::Fail:
        std::fprintf(stderr, "kestrame-cli: %s\nTry 'kestrame-cli --help'.\n", parse.text.toLocal8Bit().constData());
        return CliExit::Usage;
    case CliParse::Outcome::Run:
        break;
    }
    if (parse.options.command == CliCommand::Fit)
        return runFitCommand(parse.options, stdout, stderr);
    return runInstrumentCommand(parse.options, stdout, stderr);
}
