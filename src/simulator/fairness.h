#ifndef KESTRAME_FAIRNESS_H
#define KESTRAME_FAIRNESS_H

// How the simulator's servers share the one event loop between clients: each client is
// read in bounded chunks, served for a bounded turn, and not read from while it leaves
// more than a bounded amount of replies unread.

#include <QTcpSocket>

#include <chrono>

#include "simulator/simulatedbus.h"

// Replies a client may leave unread before it is no longer read from.
constexpr qint64 maxUnsentBytes = 1 << 20;
// What is taken from a client's socket at a time.
constexpr qint64 readChunk = 64 * 1024;
// How long one client is served before the others get their turn, and how many of its
// commands at most: with 20 clients that flood, a round of turns stays well under the
// 50 ms a client that asks one thing at a time may wait.
constexpr int turnMs = 1;
constexpr int turnCommands = 32;

// Qt stops taking bytes from the network when its buffer is full, so a client that
// sends faster than it is served is held back by TCP itself. Replies go out at once,
// not held back to be joined with later ones: each client waits for its reply.
inline void limitReading(QTcpSocket *socket)
{
    socket->setReadBufferSize(readChunk);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

inline bool connected(const QTcpSocket *socket)
{
    return socket->state() == QAbstractSocket::ConnectedState;
}

// A client that hung up is served no more: what it left unread is dropped.
inline bool caughtUp(const QTcpSocket *socket)
{
    return connected(socket) && socket->bytesToWrite() <= maxUnsentBytes;
}

// Replies go only to a client that is still there (a reply held back for a sweep may
// find it gone).
inline void sendTo(QTcpSocket *socket, const QByteArray &bytes)
{
    if (connected(socket))
        socket->write(bytes);
}

// How long until a busy instrument (a sweep that *OPC? or TS waits for) takes commands
// again and its reply is ready; 0 when it is now.
inline int busyMs(const kestrame::sim::ScpiInstrument &instrument)
{
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(instrument.busyUntil() - kestrame::sim::Clock::now());
    return wait.count() > 0 ? int(wait.count()) : 0;
}

#endif
