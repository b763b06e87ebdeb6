#ifndef KESTRAME_RESOURCE_H
#define KESTRAME_RESOURCE_H

#include <QString>

// Which instrument to talk to, named by a VISA-style resource string:
//   GPIB[board]::<address>[::INSTR]        GPIB through the driver table
//   TCPIP[board]::<host>::<port>::SOCKET   raw SCPI over TCP, LF-terminated
//   TCPIP[board]::<host>[::<device>][::INSTR]
//                                          VXI-11; the device is inst<N> or gpib<N>,<address>
//                                          (a LAN-to-GPIB gateway), inst0 when left out
//   TCPIP[board]::<host>::hislip<N>[,<port>][::INSTR]
//                                          HiSLIP, port 4880 unless given
//   USB[board]::<vendor>::<product>::<serial>[::<interface>][::INSTR]
//                                          USBTMC through Linux's usbtmc driver; ids in
//                                          decimal or 0x hex, interface 0 when left out
// Keywords and hex digits are case-insensitive, as in VISA; a serial number is not.
struct Resource
{
    enum Kind { Gpib, Socket, Vxi11, Hislip, Usb };
    Kind kind = Gpib;
    int board = 0;
    int address = 21; // GPIB primary address, 0 to 30
    QString host;     // LAN
    quint16 port = 0; // socket, HiSLIP
    QString device;   // VXI-11 device name or HiSLIP sub-address, lower case
    quint16 vendor = 0;  // USB
    quint16 product = 0; // USB
    QString serial;      // USB
    int usbInterface = 0; // USB: the interface number of the USBTMC function

    bool operator==(const Resource &o) const
    {
        return kind == o.kind && board == o.board && address == o.address && host == o.host && port == o.port
               && device == o.device && vendor == o.vendor && product == o.product && serial == o.serial
               && usbInterface == o.usbInterface;
    }
};

// Reads a resource string. On failure returns false and puts into *error a message
// for the user that says what is wrong and what to write instead.
bool parseResource(const QString &text, Resource *resource, QString *error);

// The canonical text of a GPIB resource: GPIB<board>::<address>::INSTR.
QString gpibResourceText(int address, int board = 0);

// The canonical text of a USB resource, ids as 0x plus four upper-case hex digits:
// USB0::0x1AB1::0x0960::DSA8A194601374::INSTR (the interface only when not 0).
QString usbResourceText(quint16 vendor, quint16 product, const QString &serial, int usbInterface = 0, int board = 0);

// A USB id as the user reads it: 0x1AB1.
QString usbIdText(quint16 id);

#endif
