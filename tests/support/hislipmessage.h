#ifndef KESTRAME_TESTS_HISLIPMESSAGE_H
#define KESTRAME_TESTS_HISLIPMESSAGE_H

// A HiSLIP message made by hand, for peers that speak the protocol without the tool's code.

#include <QByteArray>
#include <QtEndian>

// The layout of IVI-6.1: "HS", type, control code, a 32-bit parameter and a 64-bit
// payload length, all big-endian, then the payload.
inline QByteArray hislipMessage(quint8 type, quint8 control, quint32 parameter, const QByteArray &payload = {})
{
    QByteArray m(16, '\0');
    m[0] = 'H';
    m[1] = 'S';
    m[2] = char(type);
    m[3] = char(control);
    qToBigEndian<quint32>(parameter, m.data() + 4);
    qToBigEndian<quint64>(quint64(payload.size()), m.data() + 8);
    return m + payload;
}

#endif
