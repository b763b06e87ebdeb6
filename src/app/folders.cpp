#include "app/folders.h"

#include <QDir>
#include <QFileInfo>

QString Folders::dialogPath(Folder folder, const QString &fileName) const
{
    const QString dir = folders.value(folder);
    if (dir.isEmpty())
        return fileName.isEmpty() ? QString() : QStringLiteral("./") + fileName;
    return fileName.isEmpty() ? dir : QDir(dir).filePath(fileName);
}

void Folders::remember(Folder folder, const QString &chosenFile)
{
    if (chosenFile.isEmpty())
        return;
    folders.insert(folder, QFileInfo(chosenFile).absolutePath());
    emit changed(folder);
}

void Folders::setFolder(Folder folder, const QString &path)
{
    if (!path.isEmpty())
        folders.insert(folder, path);
}
