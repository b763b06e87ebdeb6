#ifndef KESTRAME_FOLDERS_H
#define KESTRAME_FOLDERS_H

// The folder each kind of file dialog was last used in, so that the next one starts there.

#include <QHash>
#include <QObject>
#include <QString>

class Folders : public QObject
{
    Q_OBJECT

public:
    enum Folder { Open, Save, Export };
    static constexpr int kCount = 3;

    using QObject::QObject;

    // fileName in the folder last used for that kind; as before anything was
    // remembered, in the working folder.
    QString dialogPath(Folder folder, const QString &fileName = QString()) const;
    // The folder of a file chosen in a dialog; nothing for a dialog cancelled.
    void remember(Folder folder, const QString &chosenFile);
    QString folder(Folder folder) const { return folders.value(folder); }
    void setFolder(Folder folder, const QString &path);

signals:
    void changed(Folders::Folder folder);

private:
    QHash<int, QString> folders;
};

#endif
