#ifndef KESTRAME_USBTMCDEVICES_H
#define KESTRAME_USBTMCDEVICES_H

#include <QList>
#include <QString>

#include "instrument/resource.h"

// One USBTMC function the kernel's usbtmc driver made a device node for.
struct UsbtmcNode
{
    QString path; // /dev/usbtmc<N>
    quint16 vendor = 0;
    quint16 product = 0;
    QString serial;
    int usbInterface = 0;

    QString resourceText() const;
};

// Where sysfs and the device nodes are: /sys and /dev, or KESTRAME_SYSFS_ROOT and
// KESTRAME_DEV_ROOT (tests put a fake tree there).
QString sysfsRoot();
QString devRoot();

// The USBTMC instruments connected now, as sysfs shows them (/sys/class/usbmisc/usbtmc<N>),
// in the order of their numbers. Reads a few small files; asks no instrument anything.
QList<UsbtmcNode> usbtmcNodes();

// The node of a USB resource; false, with the reason in *error, when none matches:
// "no USB instrument 0x1AB1:0x0960 with serial X is connected", then those that are.
bool findUsbtmcNode(const Resource &resource, QString *path, QString *error);

#endif
