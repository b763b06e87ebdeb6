#ifndef KESTRAME_COMMANDLINE_H
#define KESTRAME_COMMANDLINE_H

#include <QString>
#include <QStringList>

// What the command line asks for. It is read before QApplication exists, so that
// --help and --version work without a display.
struct CommandLine
{
    enum class Action { Run, ShowHelp, ShowVersion, ListInstruments, Report, Fail };

    Action action = Action::Run;
    // --resource: the analyser to talk to, e.g. GPIB0::21::INSTR or
    // TCPIP0::127.0.0.1::5025::SOCKET. Empty: the GPIB address from the Controls panel.
    QString analyserResource;
    // Point files to open at start, in order, as Open Data does.
    QStringList files;
    // With Action::Report (--report FILE -o OUT.pdf [--method NAME]): the saved point file,
    // the PDF to write, and the method of a fit the record does not give.
    QString reportFile;
    QString reportOutput;
    QString reportMethod = QStringLiteral("lm");
    // With Action::Fail: what was wrong, for stderr.
    QString error;
};

// arguments[0] is the program, as in argv. Qt's own options (-platform, -style, ...)
// are accepted and left for QApplication to act on.
CommandLine parseCommandLine(const QStringList &arguments);

QString commandLineHelp();
QString commandLineVersion();

#endif
