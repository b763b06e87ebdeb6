// libFuzzer target for HiSLIP message reading: an instrument that sets up its session
// as it should, takes our query, then sends the input (grown to a flood of up to a
// megabyte) on the synchronous channel and hangs up. "MID!" in the input stands for the
// query's message id, so that Data can belong to it. Checks, besides the sanitizers'
// own findings:
//  - the read never outlives its limit (and the device clear's after it) by more than a
//    second;
//  - the reply is never longer than what the instrument sent (nor than a reply may be),
//    and a reading that comes of it is a finite number.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <memory>

#include "fuzz_peer.h"
#include "instrument/hisliptransport.h"

namespace {

constexpr int limitMs = 200;

QByteArray message(quint8 type, quint32 parameter, const QByteArray &payload = {})
{
    QByteArray m(16, '\0');
    m[0] = 'H';
    m[1] = 'S';
    m[2] = char(type);
    qToBigEndian<quint32>(parameter, m.data() + 4);
    qToBigEndian<quint64>(quint64(payload.size()), m.data() + 8);
    return m + payload;
}

// One message's type, or -1.
int readMessage(QTcpSocket &socket)
{
    const QByteArray head = fuzzpeer::readExactly(socket, 16);
    if (head.size() < 16)
        return -1;
    fuzzpeer::readExactly(socket, int(qFromBigEndian<quint64>(head.constData() + 8)));
    return quint8(head[2]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_hislipread";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QByteArray sent = fuzzpeer::flood(data, size);
    fuzzpeer::Peer peer([sent](QTcpServer &server, const std::atomic<bool> &done) {
        std::unique_ptr<QTcpSocket> sync(fuzzpeer::accept(server, done));
        if (!sync || readMessage(*sync) != 0 || !fuzzpeer::writeAll(*sync, message(1, 0x01000001u), done))
            return;
        std::unique_ptr<QTcpSocket> async(fuzzpeer::accept(server, done));
        if (!async || readMessage(*async) != 17 || !fuzzpeer::writeAll(*async, message(18, 0), done)
            || readMessage(*async) != 15
            || !fuzzpeer::writeAll(*async, message(16, 0, QByteArray::fromHex("0000000000100000")), done)
            || readMessage(*sync) != 7)
            return;
        QByteArray id(4, '\0');
        qToBigEndian<quint32>(0xffffff00u, id.data());
        QByteArray bytes = sent;
        bytes.replace("MID!", id);
        fuzzpeer::writeAll(*sync, bytes, done);
        sync->disconnectFromHost();
        async->disconnectFromHost();
        if (sync->state() != QAbstractSocket::UnconnectedState)
            sync->waitForDisconnected(limitMs);
    });
    if (peer.port() == 0)
        return 0;

    HislipTransport transport(QStringLiteral("127.0.0.1"), peer.port(), QStringLiteral("hislip0"), lookupHost, limitMs);
    TransportFailure failure;
    if (!transport.open(&failure) || !transport.write("*IDN?", &failure))
        return 0;
    QElapsedTimer clock;
    clock.start();
    const RawReply reply = transport.read(limitMs, &failure);
    fuzzpeer::check(clock.elapsed() < 2 * limitMs + 1000, "the read outlived its limit by more than a second");
    fuzzpeer::check(reply.bytes.size() <= replyLimit, "a reply longer than a reply may be");
    fuzzpeer::check(reply.bytes.size() <= sent.size() + 1, "a reply longer than what the instrument sent");
    const Reading reading = readingFromReply(reply, ReadingKind::Level);
    fuzzpeer::check(!reading.ok || std::isfinite(reading.value), "a reading that is no finite number");
    return 0;
}
