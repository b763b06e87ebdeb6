#include "instrument/gpibdriver.h"

#include <QLibrary>

QStringList gpibLibraryCandidates()
{
    const QString named = qEnvironmentVariable(gpibLibraryVariable);
    if (!named.isEmpty())
        return {named};
#if defined(_WIN32)
    // Older installs ship gpib-32.dll; newer NI-488.2 releases only ni4882.dll.
    return {QStringLiteral("gpib-32.dll"), QStringLiteral("ni4882.dll")};
#else
    return {QStringLiteral("libgpib.so.0")};
#endif
}

namespace {

template<typename Fn>
bool resolveCall(QLibrary &library, const char *name, Fn &target, QString *error)
{
    target = reinterpret_cast<Fn>(library.resolve(name));
    if (target)
        return true;
    if (error)
        *error = QStringLiteral("The GPIB driver %1 lacks the function %2: %3")
                     .arg(library.fileName(), QLatin1String(name), library.errorString());
    return false;
}

} // namespace

bool loadGpibDriver(const QString &fileName, GpibDriver &driver, QString *error)
{
    // The library stays loaded for the rest of the process: QLibrary does not unload
    // on destruction, and the table's pointers must stay valid.
    QLibrary library(fileName);
    if (!library.load()) {
        if (error)
            *error = QStringLiteral("Cannot load the GPIB driver %1: %2").arg(fileName, library.errorString());
        return false;
    }
    GpibDriver loaded;
    if (!resolveCall(library, "ibdev", loaded.ibdev, error)
        || !resolveCall(library, "ibclr", loaded.ibclr, error)
        || !resolveCall(library, "ibwrt", loaded.ibwrt, error)
        || !resolveCall(library, "ibrd", loaded.ibrd, error)
        || !resolveCall(library, "ibonl", loaded.ibonl, error)
        || !resolveCall(library, "ThreadIbsta", loaded.ThreadIbsta, error)
        || !resolveCall(library, "ThreadIberr", loaded.ThreadIberr, error)
        || !resolveCall(library, "ThreadIbcnt", loaded.ThreadIbcnt, error))
        return false;
    if (!resolveCall(library, "ibtmo", loaded.ibtmo, &loaded.ibtmoMissing))
        loaded.ibtmo = nullptr;
    if (!resolveCall(library, "ibwait", loaded.ibwait, nullptr) || !resolveCall(library, "ibrsp", loaded.ibrsp, nullptr)) {
        loaded.ibwait = nullptr;
        loaded.ibrsp = nullptr;
    }
    loaded.simulated = library.resolve(gpibSimulatorIdentitySymbol) != nullptr;
    driver = loaded;
    return true;
}

bool loadGpibDriver(GpibDriver &driver, QString *error)
{
    QStringList reasons;
    for (const QString &candidate : gpibLibraryCandidates()) {
        QString reason;
        if (loadGpibDriver(candidate, driver, &reason))
            return true;
        reasons << reason;
    }
    if (error)
        *error = reasons.join(QStringLiteral("\r\n"));
    return false;
}
