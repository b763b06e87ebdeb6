// The session over a raw SCPI socket, against small servers of the test's own on
// 127.0.0.1: replies in pieces, failures of the link, and a host that does not resolve.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <memory>

#include "instrument/instrumentsession.h"
#include "support/exchange.h"

namespace {

// Answers each line received with what `answer` makes of it (nothing: no reply).
class ScpiServer : public QObject
{
public:
    std::function<QList<QByteArray>(const QByteArray &line)> answer;
    QList<QByteArray> received;
    bool dropOnAccept = false;

    ScpiServer()
    {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = server.nextPendingConnection()) {
                if (dropOnAccept) {
                    client->close();
                    client->deleteLater();
                    continue;
                }
                connect(client, &QTcpSocket::readyRead, client, [this, client] { serve(client); });
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return server.serverPort(); }

private:
    void serve(QTcpSocket *client)
    {
        buffer += client->readAll();
        int lf;
        while ((lf = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(lf);
            buffer.remove(0, lf + 1);
            received << line;
            // Each piece goes out in a packet of its own, 20 ms after the one before.
            int delay = 0;
            for (const QByteArray &piece : answer(line)) {
                QTimer::singleShot(delay, client, [client, piece] {
                    client->write(piece);
                    client->flush();
                });
                delay += 20;
            }
        }
    }

    QTcpServer server;
    QByteArray buffer;
};

Resource socketResource(const QString &host, quint16 port)
{
    Resource r;
    r.kind = Resource::Socket;
    r.host = host;
    r.port = port;
    return r;
}

} // namespace

class tst_Session : public QObject
{
    Q_OBJECT

private slots:
    void markerOverSocket();
    void replyFailures_data();
    void replyFailures();
    void linkFailures_data();
    void linkFailures();
    void unknownHost();
};

void tst_Session::markerOverSocket()
{
    ScpiServer server;
    server.answer = [](const QByteArray &line) -> QList<QByteArray> {
        if (line == "CALC:MARK:X?")
            return {"7.00125", "00E+07\r\n"}; // in two pieces, CR LF
        if (line == "CALC:MARK:Y?")
            return {"-3.25E+01\n"};
        return {};
    };
    InstrumentSession session;
    session.setResource(socketResource(QStringLiteral("127.0.0.1"), server.port()));

    const ExchangeOutcome o = readMarker(session, true);

    QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    QCOMPARE(o.result.values, (QList<double>{70012500.0, -32.5}));
    QCOMPARE(server.received, (QList<QByteArray>{"CALC:MARK:MAX", "CALC:MARK:X?", "CALC:MARK:Y?"}));
    QVERIFY(o.reports.isEmpty());
    QVERIFY(!session.isDeviceOpen());
}

void tst_Session::replyFailures_data()
{
    QTest::addColumn<QList<QByteArray>>("reply");
    QTest::addColumn<QString>("reason");
    QTest::newRow("silence") << QList<QByteArray>{} << "no answer in time";
    QTest::newRow("no line feed") << QList<QByteArray>{"-30.0"} << "no line feed";
    QTest::newRow("too long") << QList<QByteArray>{QByteArray(1101, '1')} << "reply too long";
    QTest::newRow("text") << QList<QByteArray>{"ERR\n"} << "not a number ('ERR')";
}

void tst_Session::replyFailures()
{
    QFETCH(QList<QByteArray>, reply);
    QFETCH(QString, reason);
    ScpiServer server;
    server.answer = [reply](const QByteArray &) { return reply; };
    InstrumentSession session;
    session.setResource(socketResource(QStringLiteral("127.0.0.1"), server.port()));

    const ExchangeOutcome o = readMarker(session);

    QVERIFY(!o.result.ok);
    QCOMPARE(o.result.reason, reason);
    QVERIFY(o.reports.isEmpty()); // a reply that fails is no link failure
    QCOMPARE(server.received, QList<QByteArray>{"CALC:MARK:X?"}); // no Y query after a failed X
}

void tst_Session::linkFailures_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("reportHas");
    QTest::newRow("connection refused") << true << "refused";
    QTest::newRow("connection lost") << false << "the connection was lost";
}

void tst_Session::linkFailures()
{
    QFETCH(bool, refused);
    QFETCH(QString, reportHas);
    auto server = std::make_unique<ScpiServer>();
    server->dropOnAccept = true;
    const quint16 port = server->port();
    if (refused)
        server.reset(); // nobody listens on that port any more

    InstrumentSession session;
    session.setResource(socketResource(QStringLiteral("127.0.0.1"), port));
    const ExchangeOutcome o = readMarker(session);

    QVERIFY(!o.result.ok);
    QCOMPARE(o.reports.size(), 1);
    QVERIFY2(o.reports[0].startsWith(QStringLiteral("Instrument Error: The instrument at 127.0.0.1, port %1").arg(port)),
             qPrintable(o.reports[0]));
    QVERIFY2(o.reports[0].contains(reportHas, Qt::CaseInsensitive), qPrintable(o.reports[0]));
}

void tst_Session::unknownHost()
{
    InstrumentSession session;
    QStringList asked;
    session.setHostLookup([&asked](const QString &host, int, QString *error) {
        asked << host;
        *error = QStringLiteral("Host not found");
        return QHostAddress();
    });
    session.setResource(socketResource(QStringLiteral("analyser.invalid"), 5025));

    const ExchangeOutcome o = readMarker(session);

    QCOMPARE(asked, QStringList{"analyser.invalid"});
    QCOMPARE(o.result.reason, QStringLiteral("device not open"));
    QCOMPARE(o.reports, QStringList{"Instrument Error: The instrument at analyser.invalid, port 5025, cannot be "
                                    "reached:\nHost not found"});
}

QTEST_MAIN(tst_Session)
#include "tst_session.moc"
