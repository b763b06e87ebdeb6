#include "instrument/resource.h"

#include <QRegularExpression>

namespace {

constexpr int maxGpibAddress = 30;
const QString socketHint = QStringLiteral("use the instrument's raw socket port (usually 5025): TCPIP0::%1::5025::SOCKET");

} // namespace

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
    static const QRegularExpression hislip(QStringLiteral("^TCPIP\\d?::([^:\\s]+)::hislip\\d*(::INSTR)?$"),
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
    if (m.hasMatch())
        return fail(QStringLiteral("\"%1\": HiSLIP is not supported; ").arg(text) + socketHint.arg(m.captured(1)));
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
    if (text.startsWith(QLatin1String("USB"), Qt::CaseInsensitive))
        return fail(QStringLiteral("\"%1\": USB instruments are not supported; use GPIB or the instrument's "
                                   "raw socket port on the LAN (usually 5025)")
                        .arg(text));
    return fail(QStringLiteral("\"%1\" is not an instrument resource: write GPIB0::<address>::INSTR, "
                               "TCPIP0::<host>::<port>::SOCKET or TCPIP0::<host>::inst0::INSTR")
                    .arg(text));
}
