#include "instrument/resource.h"

#include <QRegularExpression>

namespace {

constexpr int maxGpibAddress = 30;
constexpr quint16 hislipDefaultPort = 4880;

// A USB id written in decimal or as 0x hex.
bool parseUsbId(const QString &text, quint16 *id)
{
    bool ok = false;
    const uint value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toUInt(&ok, 16)
                                                                                    : text.toUInt(&ok, 10);
    if (!ok || value > 0xFFFF)
        return false;
    *id = static_cast<quint16>(value);
    return true;
}

} // namespace

QString usbIdText(quint16 id)
{
    return QStringLiteral("0x") + QString::number(id, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString usbResourceText(quint16 vendor, quint16 product, const QString &serial, int usbInterface, int board)
{
    const QString head = QStringLiteral("USB%1::%2::%3::%4").arg(board).arg(usbIdText(vendor), usbIdText(product), serial);
    return usbInterface ? QStringLiteral("%1::%2::INSTR").arg(head).arg(usbInterface) : head + QStringLiteral("::INSTR");
}

QString gpibResourceText(int address, int board)
{
    return QStringLiteral("GPIB%1::%2::INSTR").arg(board).arg(address);
}

bool parseResource(const QString &input, Resource *resource, QString *error)
{
    const QString text = input.trimmed();
    const auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    static const QRegularExpression gpib(QStringLiteral("^GPIB(\\d?)::(\\d+)(::INSTR)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression socket(QStringLiteral("^TCPIP(\\d?)::([^:\\s]+)::(\\d+)::SOCKET$"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression vxi11(
        QStringLiteral("^TCPIP(\\d?)::([^:\\s]+)(?:::(inst\\d+|gpib\\d+,(\\d+)))?(?:::INSTR)?$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression usb(
        QStringLiteral("^USB(\\d?)::([^:\\s]+)::([^:\\s]+)::([^:\\s]+)(?:::(\\d+))?(?:::INSTR)?$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hislip(QStringLiteral("^TCPIP(\\d?)::([^:\\s]+)::(hislip\\d+)(?:,(\\d+))?(::INSTR)?$"),
                                           QRegularExpression::CaseInsensitiveOption);

    QRegularExpressionMatch m = gpib.match(text);
    if (m.hasMatch()) {
        bool ok = false;
        const int address = m.captured(2).toInt(&ok);
        if (!ok || address > maxGpibAddress)
            return fail(QStringLiteral("\"%1\": a GPIB address runs from 0 to %2").arg(text).arg(maxGpibAddress));
        Resource r;
        r.kind = Resource::Gpib;
        r.board = m.captured(1).isEmpty() ? 0 : m.captured(1).toInt();
        r.address = address;
        *resource = r;
        return true;
    }
    m = socket.match(text);
    if (m.hasMatch()) {
        bool ok = false;
        const int port = m.captured(3).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return fail(QStringLiteral("\"%1\": a port runs from 1 to 65535").arg(text));
        Resource r;
        r.kind = Resource::Socket;
        r.board = m.captured(1).isEmpty() ? 0 : m.captured(1).toInt();
        r.host = m.captured(2);
        r.port = static_cast<quint16>(port);
        *resource = r;
        return true;
    }
    m = hislip.match(text);
    if (m.hasMatch()) {
        Resource r;
        r.kind = Resource::Hislip;
        r.board = m.captured(1).isEmpty() ? 0 : m.captured(1).toInt();
        r.host = m.captured(2);
        r.device = m.captured(3).toLower();
        r.port = hislipDefaultPort;
        if (!m.captured(4).isEmpty()) {
            bool ok = false;
            const int port = m.captured(4).toInt(&ok);
            if (!ok || port < 1 || port > 65535)
                return fail(QStringLiteral("\"%1\": a port runs from 1 to 65535").arg(text));
            r.port = static_cast<quint16>(port);
        }
        *resource = r;
        return true;
    }
    m = vxi11.match(text);
    if (m.hasMatch()) {
        if (m.capturedLength(4) && m.captured(4).toInt() > maxGpibAddress)
            return fail(QStringLiteral("\"%1\": a GPIB address runs from 0 to %2").arg(text).arg(maxGpibAddress));
        Resource r;
        r.kind = Resource::Vxi11;
        r.board = m.captured(1).isEmpty() ? 0 : m.captured(1).toInt();
        r.host = m.captured(2);
        r.device = m.capturedLength(3) ? m.captured(3).toLower() : QStringLiteral("inst0");
        *resource = r;
        return true;
    }
    m = usb.match(text);
    const auto usbForm = QStringLiteral("write USB0::<vendor>::<product>::<serial>::INSTR, e.g. "
                                        "USB0::0x1AB1::0x0960::DSA8A194601374::INSTR");
    if (m.hasMatch() && m.captured(4).compare(QLatin1String("INSTR"), Qt::CaseInsensitive) != 0) {
        Resource r;
        r.kind = Resource::Usb;
        r.board = m.captured(1).isEmpty() ? 0 : m.captured(1).toInt();
        if (!parseUsbId(m.captured(2), &r.vendor) || !parseUsbId(m.captured(3), &r.product))
            return fail(QStringLiteral("\"%1\": a USB vendor or product id runs from 0 to 0xFFFF, in decimal or 0x hex")
                            .arg(text));
        r.serial = m.captured(4);
        if (!m.captured(5).isEmpty()) {
            bool ok = false;
            r.usbInterface = m.captured(5).toInt(&ok);
            if (!ok || r.usbInterface < 0 || r.usbInterface > 255)
                return fail(QStringLiteral("\"%1\": a USB interface number runs from 0 to 255").arg(text));
        }
        *resource = r;
        return true;
    }
    if (text.startsWith(QLatin1String("USB"), Qt::CaseInsensitive))
        return fail(QStringLiteral("\"%1\" is not a USB resource: %2").arg(text, usbForm));
    return fail(QStringLiteral("\"%1\" is not an instrument resource: write GPIB0::<address>::INSTR, "
                               "TCPIP0::<host>::<port>::SOCKET, TCPIP0::<host>::inst0::INSTR or "
                               "TCPIP0::<host>::hislip0::INSTR or USB0::<vendor>::<product>::<serial>::INSTR")
                    .arg(text));
}
