// libFuzzer target for the ONC RPC reply path (VXI-11's transport): the input, grown to
// a flood of up to a megabyte, is what the server sends after our call, then it hangs
// up. "XID!" in the input stands for the call's xid, so that replies can match. Checks,
// besides the sanitizers' own findings:
//  - the call never outlives its time limit by more than a second;
//  - results are never longer than what the server sent.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>

#include "fuzz_peer.h"
#include "instrument/oncrpc.h"

namespace {

constexpr int limitMs = 200;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_rpcreply";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    const QByteArray sent = fuzzpeer::flood(data, size);
    fuzzpeer::Peer peer([sent](QTcpServer &server, const std::atomic<bool> &done) {
        std::unique_ptr<QTcpSocket> socket(fuzzpeer::accept(server, done));
        if (!socket)
            return;
        const QByteArray head = fuzzpeer::readExactly(*socket, 8);
        if (head.size() < 8)
            return;
        QByteArray bytes = sent;
        bytes.replace("XID!", head.mid(4, 4));
        fuzzpeer::writeAll(*socket, bytes, done);
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(limitMs);
    });
    if (peer.port() == 0)
        return 0;

    RpcClient client;
    QString error;
    if (!client.connectTo(QHostAddress::LocalHost, peer.port(), 2000, &error))
        return 0;
    QElapsedTimer clock;
    clock.start();
    QByteArray results;
    const RpcClient::Outcome outcome =
        client.call(0x0607AF, 1, 12, QByteArray(24, '\0'), limitMs, &results, &error);
    fuzzpeer::check(clock.elapsed() < limitMs + 1000, "the call outlived its limit by more than a second");
    fuzzpeer::check(results.size() <= sent.size(), "results longer than what the server sent");
    fuzzpeer::check(outcome == RpcClient::Outcome::Done || results.isEmpty(), "results of a failed call");
    return 0;
}
