// The session over a raw SCPI socket, against small servers of the test's own on
// 127.0.0.1: replies in pieces, failures of the link, a host that does not resolve, and
// the connection kept between exchanges.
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
    bool closeAfterReply = false; // once the reply is out, as instruments that drop idle links do
    bool closeOnQuery = false;    // without answering, as an instrument that resets
    int connections = 0;
    int closed = 0;     // by this server
    int peerClosed = 0; // by the session
    QList<QByteArray> sent;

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
                ++connections;
                connect(client, &QTcpSocket::readyRead, client, [this, client] { serve(client); });
                connect(client, &QTcpSocket::disconnected, this, [this, client] {
                    if (client->error() == QAbstractSocket::RemoteHostClosedError)
                        ++peerClosed;
                    client->deleteLater();
                });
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
            if (closeOnQuery) {
                ++closed;
                client->disconnectFromHost();
                return;
            }
            // Each piece goes out in a packet of its own, 20 ms after the one before; a
            // piece that starts with "@<ms>:" waits that long instead.
            int delay = 0;
            const QList<QByteArray> pieces = answer(line);
            for (QByteArray piece : pieces) {
                if (piece.startsWith('@')) {
                    delay = piece.mid(1, piece.indexOf(':') - 1).toInt();
                    piece = piece.mid(piece.indexOf(':') + 1);
                }
                QTimer::singleShot(delay, client, [this, client, piece] {
                    client->write(piece);
                    client->flush();
                    sent << piece;
                });
                delay += 20;
            }
            if (closeAfterReply && line.endsWith("Y?") && !pieces.isEmpty()) {
                QTimer::singleShot(delay, client, [this, client] {
                    ++closed;
                    client->disconnectFromHost();
                });
            }
        }
    }

    QTcpServer server;
    QByteArray buffer;
};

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
    void lostMidQuery_data();
    void lostMidQuery();
    void unknownHost();
    void silentHost_data();
    void silentHost();
    void oneConnectionForARun();
    void lateReplyIsNotTaken();
    void idleLinkClosedByInstrument();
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
    // Kept for the next exchange.
    QVERIFY(session.isDeviceOpen());
    QCOMPARE(server.connections, 1);
}

void tst_Session::replyFailures_data()
{
    QTest::addColumn<QList<QByteArray>>("reply");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("linkKept"); // false: a late or left-over reply could follow
    QTest::newRow("silence") << QList<QByteArray>{} << "no answer in time" << false;
    QTest::newRow("no line feed") << QList<QByteArray>{"-30.0"} << "no line feed" << false;
    QTest::newRow("too long") << QList<QByteArray>{QByteArray(1101, '1')} << "reply too long" << false;
    QTest::newRow("text") << QList<QByteArray>{"ERR\n"} << "not a number ('ERR')" << true;
}

void tst_Session::replyFailures()
{
    QFETCH(QList<QByteArray>, reply);
    QFETCH(QString, reason);
    QFETCH(bool, linkKept);
    ScpiServer server;
    server.answer = [reply](const QByteArray &) { return reply; };
    InstrumentSession session;
    session.setResource(socketResource(QStringLiteral("127.0.0.1"), server.port()));

    const ExchangeOutcome o = readMarker(session);

    QVERIFY(!o.result.ok);
    QCOMPARE(o.result.reason, reason);
    QVERIFY(o.reports.isEmpty()); // a reply that fails is no link failure
    QCOMPARE(server.received, QList<QByteArray>{"CALC:MARK:X?"}); // no Y query after a failed X
    QCOMPARE(session.isDeviceOpen(), linkKept);
}

void tst_Session::linkFailures_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("generator");
    QTest::addColumn<QString>("reportHas");
    QTest::newRow("connection refused") << true << false << "refused";
    QTest::newRow("connection lost") << false << false << "the connection was lost";
    QTest::newRow("generator refused") << true << true << "refused";
}

void tst_Session::linkFailures()
{
    QFETCH(bool, refused);
    QFETCH(bool, generator);
    QFETCH(QString, reportHas);
    auto server = std::make_unique<ScpiServer>();
    server->dropOnAccept = true;
    const quint16 port = server->port();
    if (refused)
        server.reset(); // nobody listens on that port any more

    InstrumentSession session;
    if (generator)
        session.setRole(InstrumentRole::Generator);
    session.setResource(socketResource(QStringLiteral("127.0.0.1"), port));
    const ExchangeOutcome o = readMarker(session);

    QVERIFY(!o.result.ok);
    QCOMPARE(o.reports.size(), 1);
    QVERIFY2(o.reports[0].startsWith(QStringLiteral("Instrument Error: The %1 at 127.0.0.1, port %2, cannot be reached:\n")
                                         .arg(generator ? "generator" : "analyser")
                                         .arg(port)),
             qPrintable(o.reports[0]));
    // The reason alone, for a status line, is the box's last line.
    QVERIFY(!o.result.failure.reason.isEmpty());
    QVERIFY2(o.reports[0].endsWith(QLatin1Char('\n') + o.result.failure.reason), qPrintable(o.reports[0]));
    QVERIFY2(o.reports[0].contains(reportHas, Qt::CaseInsensitive), qPrintable(o.reports[0]));
}

void tst_Session::lostMidQuery_data()
{
    QTest::addColumn<bool>("freshSweep");
    QTest::newRow("marker query") << false;
    // A lost link is no sign that the sweep is done.
    QTest::newRow("sweep query") << true;
}

void tst_Session::lostMidQuery()
{
    QFETCH(bool, freshSweep);
    ScpiServer server;
    server.closeOnQuery = true;
    InstrumentSession session;
    session.setResource(socketResource(QStringLiteral("127.0.0.1"), server.port()));

    const ExchangeOutcome o =
        freshSweep ? runRequest(session, ExchangeRequest().sweep("INIT:IMM;*OPC?", 5000).number("CALC:MARK:X?"))
                   : readMarker(session);

    QVERIFY(!o.result.ok);
    QCOMPARE(o.result.reason, QStringLiteral("connection lost"));
    QCOMPARE(o.reports.size(), 1);
    QVERIFY2(o.reports[0].endsWith(QStringLiteral("the connection was lost")), qPrintable(o.reports[0]));
    QVERIFY(!session.isDeviceOpen());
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
    QCOMPARE(o.reports, QStringList{"Instrument Error: The analyser at analyser.invalid, port 5025, cannot be "
                                    "reached:\nHost not found"});
}

void tst_Session::silentHost_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<bool>("generator");
    QTest::addColumn<QString>("reason");
    // The portmapper's port is the one VXI-11 is told of; HiSLIP's Initialize goes unanswered.
    QTest::newRow("VXI-11 portmapper") << "TCPIP0::127.0.0.1::inst0::INSTR" << false
                                       << "the portmapper: no reply within 1000 ms";
    QTest::newRow("HiSLIP generator") << "TCPIP0::127.0.0.1::hislip0,%1::INSTR" << true
                                      << "no HiSLIP answer within 1000 ms";
}

// A host that takes the connection and then says nothing did not answer in time; it is
// not one that cannot be reached.
void tst_Session::silentHost()
{
    QFETCH(QString, resource);
    QFETCH(bool, generator);
    QFETCH(QString, reason);
    QTcpServer silent; // takes connections (the system does) and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    qputenv("KESTRAME_VXI11_PORTMAPPER_PORT", QByteArray::number(silent.serverPort()));
    Resource r;
    QVERIFY(parseResource(resource.replace(QLatin1String("%1"), QString::number(silent.serverPort())), &r, nullptr));
    InstrumentSession session;
    if (generator)
        session.setRole(InstrumentRole::Generator);
    session.setResource(r);

    const ExchangeOutcome o = readMarker(session);
    qunsetenv("KESTRAME_VXI11_PORTMAPPER_PORT");

    QCOMPARE(o.result.reason, QStringLiteral("device not open"));
    QCOMPARE(o.reports, QStringList{QStringLiteral("Instrument Error: The %1 at 127.0.0.1, port %2, did not answer in "
                                                   "time:\n%3")
                                        .arg(generator ? "generator" : "analyser")
                                        .arg(silent.serverPort())
                                        .arg(reason)});
}

void tst_Session::oneConnectionForARun()
{
    ScpiServer server;
    server.answer = [](const QByteArray &line) -> QList<QByteArray> {
        return {line == "CALC:MARK:X?" ? "1E6\n" : "-20\n"};
    };
    InstrumentSession session;
    session.setResource(socketResource(QStringLiteral("127.0.0.1"), server.port()));

    for (int reading = 0; reading < 10; ++reading) {
        const ExchangeOutcome o = readMarker(session);
        QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    }
    QCOMPARE(server.connections, 1);
    QCOMPARE(server.received.size(), 20);

    // Another instrument: the link goes at once, not with the next exchange.
    session.setResource(socketResource(QStringLiteral("127.0.0.1"), 1));
    QTRY_VERIFY_WITH_TIMEOUT(!session.isDeviceOpen(), 5000);
}

void tst_Session::lateReplyIsNotTaken()
{
    ScpiServer server;
    int xQueries = 0;
    server.answer = [&xQueries](const QByteArray &line) -> QList<QByteArray> {
        if (line != "CALC:MARK:X?")
            return {"-20\n"};
        // The first X comes a second after the 1 s time limit has passed.
        return {++xQueries == 1 ? "@2000:111\n" : "222\n"};
    };
    InstrumentSession session;
    session.setResource(socketResource(QStringLiteral("127.0.0.1"), server.port()));

    const ExchangeOutcome late = readMarker(session);
    QCOMPARE(late.result.reason, QStringLiteral("no answer in time"));
    QVERIFY(late.reports.isEmpty());
    // The session gave up the link; a session that kept it would get the late reply now.
    QTRY_VERIFY_WITH_TIMEOUT(server.peerClosed == 1 || server.sent.contains("111\n"), 5000);

    const ExchangeOutcome next = readMarker(session);
    QVERIFY2(next.result.ok, qPrintable(next.result.reason));
    QCOMPARE(next.result.values, (QList<double>{222.0, -20.0}));
    QCOMPARE(server.connections, 2);
}

void tst_Session::idleLinkClosedByInstrument()
{
    ScpiServer server;
    server.closeAfterReply = true;
    server.answer = [](const QByteArray &line) -> QList<QByteArray> {
        return {line == "CALC:MARK:X?" ? "1E6\n" : "-20\n"};
    };
    InstrumentSession session;
    session.setResource(socketResource(QStringLiteral("127.0.0.1"), server.port()));

    QVERIFY(readMarker(session).result.ok);
    QTRY_COMPARE(server.closed, 1);
    QTest::qWait(100); // the end of stream reaches the session's socket

    const ExchangeOutcome o = readMarker(session);
    QVERIFY2(o.result.ok, qPrintable(o.result.reason));
    QVERIFY(o.reports.isEmpty());
    QCOMPARE(server.connections, 2);
    // Nothing was sent twice.
    QCOMPARE(server.received, (QList<QByteArray>{"CALC:MARK:X?", "CALC:MARK:Y?", "CALC:MARK:X?", "CALC:MARK:Y?"}));
}

QTEST_MAIN(tst_Session)
#include "tst_session.moc"
