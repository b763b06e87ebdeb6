#ifndef KESTRAME_TESTS_JOURNALFILES_H
#define KESTRAME_TESTS_JOURNALFILES_H

// The recovery journals in the folder the window keeps them in (under the suite's own
// XDG_DATA_HOME, which CTest sets).

#include <QDir>
#include <QStringList>

#include "data/pointjournal.h"

inline QStringList journalFiles()
{
    return QDir(PointJournal::defaultFolder()).entryList({QStringLiteral("*.journal")}, QDir::Files);
}

#endif
