#ifndef KESTRAME_RESOURCE_H
#define KESTRAME_RESOURCE_H

#include <QString>

// Which instrument to talk to, named by a VISA-style resource string:
//   GPIB[board]::<address>[::INSTR]        GPIB through the driver table
//   TCPIP[board]::<host>::<port>::SOCKET   raw SCPI over TCP, LF-terminated
//   TCPIP[board]::<host>[::<device>][::INSTR]
//                                          VXI-11; the device is inst<N> or gpib<N>,<address>
//                                          (a LAN-to-GPIB gateway), inst0 when left out
// Keywords are case-insensitive, as in VISA.
struct Resource
{
    enum Kind { Gpib, Socket, Vxi11 };
    Kind kind = Gpib;
    int board = 0;
    int address = 21; // GPIB primary address, 0 to 30
    QString host;     // socket
    quint16 port = 0; // socket
    QString device;   // VXI-11 device name, lower case

    bool operator==(const Resource &o) const
    {
        return kind == o.kind && board == o.board && address == o.address && host == o.host && port == o.port
               && device == o.device;
    }
};

// Reads a resource string. On failure returns false and puts into *error a message
// for the user that says what is wrong and what to write instead.
bool parseResource(const QString &text, Resource *resource, QString *error);

// The canonical text of a GPIB resource: GPIB<board>::<address>::INSTR.
QString gpibResourceText(int address, int board = 0);

#endif
