#include <cstdio>

#include <QApplication>
#include <QFileInfo>
#include <QSessionManager>
#include <QStringList>

#include "app/commandline.h"
#include "app/mainwindow.h"
#include "report/measurementreport.h"
#include "instrument/instrumentlist.h"
#include "measure/stopsignals.h"

int main(int argc, char *argv[])
{
    // Read the options before QApplication exists: --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = parseCommandLine(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::ShowHelp:
        std::fputs(commandLineHelp().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::ShowVersion:
        std::fputs(commandLineVersion().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::ListInstruments: {
        const QList<ListedInstrument> found = listInstruments();
        if (found.isEmpty())
            std::fputs("No USB instruments found\n", stderr);
        for (const ListedInstrument &i : found) {
            const QString line = i.identity.isEmpty() ? i.resource : i.resource + QLatin1Char('\t') + i.identity;
            std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
        }
        return 0;
    }
    case CommandLine::Action::Report: {
        // No window and no display: the plot is drawn on Qt's offscreen platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        return runReportCommand(commandLine.reportFile, commandLine.reportOutput, commandLine.reportMethod, stderr);
    }
    case CommandLine::Action::Fail:
        std::fprintf(stderr, "kestrame: %s\nTry 'kestrame --help'.\n",
                     commandLine.error.toLocal8Bit().constData());
        return 2;
    case CommandLine::Action::Run:
        break;
    }

    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrame"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrame"));
    MainWindow window;
    // Given on the command line, the instrument wins over the one remembered.
    if (!commandLine.analyserResource.isEmpty())
        window.setResource(commandLine.analyserResource);
    // A kill, Ctrl+C in the terminal, a logout: the instruments are left safe and the
    // journal keeps the table, without a question nobody is there to answer.
    const auto endNow = [&] {
        window.closeWithoutQuestion();
        QCoreApplication::exit(0);
        // Also when it came before the event loop runs (the recovery question).
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    StopSignals stopSignals;
    stopSignals.install();
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &window, endNow);
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window, [&](QSessionManager &) { endNow(); });
#endif
    window.show();
    // After the window is up, so that the question has a window over which to stand.
    window.offerRecovery();
    for (const QString &file : commandLine.files)
        window.openFile(QFileInfo(file).absoluteFilePath());
    return application.exec();
}
