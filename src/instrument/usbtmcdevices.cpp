#include "instrument/usbtmcdevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString rootFrom(const char *variable, const QString &standard)
{
    const QString root = qEnvironmentVariable(variable);
    return root.isEmpty() ? standard : root;
}

// One line of a sysfs attribute, without its newline; empty when there is none.
QString attribute(const QString &dir, const char *name)
{
    QFile file(dir + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(256)).trimmed();
}

bool hexAttribute(const QString &dir, const char *name, uint max, uint *value)
{
    bool ok = false;
    *value = attribute(dir, name).toUInt(&ok, 16);
    return ok && *value <= max;
}

} // namespace

QString UsbtmcNode::resourceText() const
{
    return usbResourceText(vendor, product, serial, usbInterface);
}

QString sysfsRoot()
{
    return rootFrom("KESTRAME_SYSFS_ROOT", QStringLiteral("/sys"));
}

QString devRoot()
{
    return rootFrom("KESTRAME_DEV_ROOT", QStringLiteral("/dev"));
}

QList<UsbtmcNode> usbtmcNodes()
{
    static const QRegularExpression name(QStringLiteral("^usbtmc(\\d+)$"));
    QList<QPair<int, UsbtmcNode>> found;
    const QDir classDir(sysfsRoot() + QStringLiteral("/class/usbmisc"));
    const QStringList entries = classDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &entry : entries) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch())
            continue;
        // device leads to the USB interface; its parent is the USB device.
        const QString interfaceDir = QFileInfo(classDir.filePath(entry) + QStringLiteral("/device")).canonicalFilePath();
        if (interfaceDir.isEmpty())
            continue;
        const QString deviceDir = QFileInfo(interfaceDir).path();
        uint interfaceNumber = 0, vendor = 0, product = 0;
        if (!hexAttribute(interfaceDir, "bInterfaceNumber", 255, &interfaceNumber)
            || !hexAttribute(deviceDir, "idVendor", 0xFFFF, &vendor) || !hexAttribute(deviceDir, "idProduct", 0xFFFF, &product))
            continue;
        UsbtmcNode node;
        node.path = devRoot() + QLatin1Char('/') + entry;
        node.vendor = static_cast<quint16>(vendor);
        node.product = static_cast<quint16>(product);
        node.serial = attribute(deviceDir, "serial");
        node.usbInterface = static_cast<int>(interfaceNumber);
        found << qMakePair(m.captured(1).toInt(), node);
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<UsbtmcNode> nodes;
    for (const auto &f : found)
        nodes << f.second;
    return nodes;
}

bool findUsbtmcNode(const Resource &resource, QString *path, QString *error)
{
    const QList<UsbtmcNode> nodes = usbtmcNodes();
    for (const UsbtmcNode &n : nodes) {
        if (n.vendor == resource.vendor && n.product == resource.product && n.serial == resource.serial
            && n.usbInterface == resource.usbInterface) {
            *path = n.path;
            return true;
        }
    }
    QString text = QStringLiteral("no USB instrument %1:%2 with serial %3")
                       .arg(usbIdText(resource.vendor), usbIdText(resource.product), resource.serial);
    if (resource.usbInterface)
        text += QStringLiteral(", interface %1,").arg(resource.usbInterface);
    text += QStringLiteral(" is connected");
    if (nodes.isEmpty()) {
        text += QStringLiteral("; no USBTMC instrument is connected");
    } else {
        text += QStringLiteral("; connected:");
        for (const UsbtmcNode &n : nodes)
            text += QStringLiteral("\n  ") + n.resourceText();
    }
    *error = text;
    return false;
}
