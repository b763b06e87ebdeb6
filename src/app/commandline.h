#ifndef KESTRAME_COMMANDLINE_H
#define KESTRAME_COMMANDLINE_H

#include <QString>
#include <QStringList>

// What the command line asks for. It is read before QApplication exists, so that
// --help and --version work without a display.
struct CommandLine
{
    enum class Action { Run, ShowHelp, ShowVersion, ListInstruments, Fail };

    Action action = Action::Run;
    // --resource: the analyser to talk to, e.g. GPIB0::21::INSTR or
    // TCPIP0::127.0.0.1::5025::SOCKET. Empty: the GPIB address from the Controls panel.
    QString analyserResource;
    // Point files to open at start, in order, as Open Data does.
    QStringList files;
    // With Action::Fail: what was wrong, for stderr.
    QString error;
};

// arguments[0] is the program, as in argv. Qt's own options (-platform, -style, ...)
// are accepted and left for QApplication to act on.
CommandLine parseCommandLine(const QStringList &arguments);

QString commandLineHelp();
QString commandLineVersion();

#endif
