// A tool that journals a table and is then killed: writes the points it is given
// (x y dY triples) as measured ones, one change each, says "ready" and waits for its end.
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "data/pointjournal.h"

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2)
        return 2;
    PointJournal journal(arguments.at(1));
    if (!journal.isOpen()) {
        std::fprintf(stderr, "%s\n", qPrintable(journal.errorString()));
        return 1;
    }
    int row = 0;
    for (int i = 2; i + 2 < arguments.size(); i += 3) {
        const cPoint point{std::strtod(qPrintable(arguments.at(i)), nullptr),
                           std::strtod(qPrintable(arguments.at(i + 1)), nullptr),
                           std::strtod(qPrintable(arguments.at(i + 2)), nullptr)};
        journal.inserted(row++, {point});
        journal.sync();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
