#include <QSignalSpy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

#include "TestSupport.h"
#include "app/Globals.h"
#include "push/PlatformWebSocket.h"

namespace {
const QHostAddress kServerAddress(QStringLiteral("127.0.0.51"));

// A bare WebSocket server that remembers how each client's connection ended,
// as the host would see it.
struct Server
{
    struct Client
    {
        bool ended = false;
        int closeCode = -1;
        QString closeReason;
    };

    Server()
        : server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        if (!server.listen(kServerAddress, 0))
            qWarning() << "server did not start:" << server.errorString();
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this] {
            while (QWebSocket *socket = server.nextPendingConnection()) {
                clients.push_back(std::make_shared<Client>());
                sockets.push_back(socket);
                std::shared_ptr<Client> client = clients.back();
                QObject::connect(socket, &QWebSocket::disconnected, socket, [socket, client] {
                    client->ended = true;
                    client->closeCode = socket->closeCode();
                    client->closeReason = socket->closeReason();
                    socket->deleteLater();
                });
            }
        });
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("ws://127.0.0.51:%1").arg(server.serverPort()));
    }

    QWebSocketServer server;
    std::vector<std::shared_ptr<Client>> clients;
    std::vector<QPointer<QWebSocket>> sockets;
};
} // namespace

class TestPushSocket : public QObject
{
    Q_OBJECT
private slots:
    void init() { resetConsoleState(); }

    // A host that takes the connection but never answers the upgrade must
    // not hold the attempt for ever: the handshake gives up and is retried.
    void silentHostFailsTheHandshake()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(kServerAddress, 0));
        QList<QTcpSocket *> accepted;   // kept open, never answered
        QObject::connect(&silent, &QTcpServer::newConnection, &silent,
                         [&] { accepted.append(silent.nextPendingConnection()); });
        PlatformWebSocket socket;
        socket.setHandshakeTimeoutMs(300);
        socket.connect(QUrl(QStringLiteral("ws://127.0.0.51:%1").arg(silent.serverPort())));
        const PlatformWebSocket::ReadyResult result = QCoro::waitFor(socket.ready());
        QVERIFY(!result.ok);
        QCOMPARE(result.error, QStringLiteral("WebSocket handshake timeout"));
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(PlatformWebSocket().handshakeTimeoutMs(), PlatformWebSocket::DefaultHandshakeTimeoutMs);
    }

    // A host whose push port is closed: the operator reads why in the
    // console's language, not in the toolkit's English.
    void refusedConnectionIsToldInTheOperatorsLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("error");
        QTest::newRow("CN") << "CN" << QStringLiteral("连接被拒绝");
        QTest::newRow("EN") << "EN" << QStringLiteral("Connection refused");
    }

    void refusedConnectionIsToldInTheOperatorsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, error);
        globals::setLanguage(language);
        QTcpServer closed;   // a port just freed: nobody listens on it
        QVERIFY(closed.listen(kServerAddress, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        PlatformWebSocket socket;
        socket.connect(QUrl(QStringLiteral("ws://127.0.0.51:%1").arg(port)));
        const PlatformWebSocket::ReadyResult result = QCoro::waitFor(socket.ready());
        QVERIFY(!result.ok);
        QCOMPARE(result.error, error);
    }

    // A message above the limit is refused while its frames arrive: it never
    // reaches the owner, and the channel ends with "message too big".
    void oversizedMessageIsRefusedAsItArrives()
    {
        Server server;
        QVERIFY(server.server.isListening());
        PlatformWebSocket socket;
        socket.setMaxIncomingMessageBytes(1000);
        QSignalSpy received(&socket, &PlatformWebSocket::textReceived);
        QSignalSpy done(&socket, &PlatformWebSocket::done);
        socket.connect(server.url());
        QVERIFY(QCoro::waitFor(socket.ready()).ok);
        QTRY_COMPARE(server.sockets.size(), size_t(1));

        server.sockets.back()->sendTextMessage(QStringLiteral("small"));
        QTRY_COMPARE(received.size(), 1);
        server.sockets.back()->sendTextMessage(QString(5000, QLatin1Char('x')));
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 10000);
        QCOMPARE(received.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(server.clients.at(0)->ended, 10000);
        QCOMPARE(server.clients.at(0)->closeCode, int(QWebSocketProtocol::CloseCodeTooMuchData));
    }

    // A message far over the limit must cost about the limit: the socket
    // may take in no more than one frame of the largest allowed size ahead,
    // and no less, or it could never assemble such a frame.
    void readAheadIsBoundedByTheLimit_data()
    {
        QTest::addColumn<quint64>("limit");
        QTest::newRow("default limit") << quint64(PlatformWebSocket::DefaultMaxIncomingMessageBytes);
        QTest::newRow("small limit") << quint64(1000);
    }

    void readAheadIsBoundedByTheLimit()
    {
        QFETCH(quint64, limit);
        Server server;
        QVERIFY(server.server.isListening());
        PlatformWebSocket socket;
        socket.setMaxIncomingMessageBytes(limit);
        socket.connect(server.url());
        QVERIFY(QCoro::waitFor(socket.ready()).ok);
        QVERIFY(socket.readAheadBytes() >= qint64(limit));
        QVERIFY(socket.readAheadBytes() <= qint64(limit) + 14);
    }

    // Messages up to the limit still arrive whole, in frames of any size the
    // sender chooses.
    void messagesAtTheLimitArriveInAnyFraming_data()
    {
        QTest::addColumn<quint64>("frameBytes");
        QTest::newRow("one frame") << quint64(64 * 1024);
        QTest::newRow("small frames") << quint64(1000);
    }

    void messagesAtTheLimitArriveInAnyFraming()
    {
        QFETCH(quint64, frameBytes);
        Server server;
        QVERIFY(server.server.isListening());
        PlatformWebSocket socket;
        socket.setMaxIncomingMessageBytes(64 * 1024);
        QSignalSpy received(&socket, &PlatformWebSocket::textReceived);
        socket.connect(server.url());
        QVERIFY(QCoro::waitFor(socket.ready()).ok);
        QTRY_COMPARE(server.sockets.size(), size_t(1));
        server.sockets.back()->setOutgoingFrameSize(frameBytes);
        const QString message(64 * 1024, QLatin1Char('m'));
        server.sockets.back()->sendTextMessage(message);
        server.sockets.back()->sendTextMessage(message);
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 10000);
        QCOMPARE(received.at(1).at(1).toString(), message);
    }

    // A message over the limit in frames each under it still ends the
    // channel with "message too big", however much more the sender has.
    void oversizedMessageInSmallFramesEndsTheChannel()
    {
        Server server;
        QVERIFY(server.server.isListening());
        PlatformWebSocket socket;
        socket.setMaxIncomingMessageBytes(64 * 1024);
        QSignalSpy received(&socket, &PlatformWebSocket::textReceived);
        QSignalSpy done(&socket, &PlatformWebSocket::done);
        socket.connect(server.url());
        QVERIFY(QCoro::waitFor(socket.ready()).ok);
        QTRY_COMPARE(server.sockets.size(), size_t(1));
        server.sockets.back()->setOutgoingFrameSize(32 * 1024);
        server.sockets.back()->sendTextMessage(QString(4 * 1024 * 1024, QLatin1Char('x')));
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 30000);
        QCOMPARE(received.size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(server.clients.at(0)->ended, 30000);
        QCOMPARE(server.clients.at(0)->closeCode, int(QWebSocketProtocol::CloseCodeTooMuchData));
    }

    // The window closing while the host is unreachable tears the socket
    // down mid-handshake: everyone waiting for it must hear that it failed
    // and finish, not stay suspended for ever.
    void destroyedWhileHandshakePendingReleasesWaiters()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(kServerAddress, 0));
        int accepted = 0;
        QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            silent.nextPendingConnection();   // kept open, never answered
            ++accepted;
        });
        auto *socket = new PlatformWebSocket;
        socket->connect(QUrl(QStringLiteral("ws://127.0.0.51:%1").arg(silent.serverPort())));

        struct Outcome
        {
            bool finished = false;
            PlatformWebSocket::ReadyResult result;
        };
        const auto wait = [](PlatformWebSocket *s, Outcome *out) -> QCoro::Task<void> {
            out->result = co_await s->ready();
            out->finished = true;
        };
        Outcome first, second;
        wait(socket, &first);
        wait(socket, &second);
        QTRY_COMPARE(accepted, 1);   // the handshake is under way, and stuck
        QVERIFY(!first.finished && !second.finished);

        delete socket;
        QTRY_VERIFY(first.finished && second.finished);
        for (const Outcome *outcome : {&first, &second}) {
            QVERIFY(!outcome->result.ok);
            QCOMPARE(outcome->result.error, QStringLiteral("WebSocket closed before the connection was established"));
        }
    }

    // connect() on a socket that already holds a channel must end that
    // channel with a close frame, not leave it open beside the new one.
    void replacingAChannelClosesIt_data()
    {
        QTest::addColumn<bool>("firstEstablished");
        QTest::newRow("established channel replaced") << true;
        QTest::newRow("pending channel replaced") << false;
    }

    void replacingAChannelClosesIt()
    {
        QFETCH(bool, firstEstablished);
        Server server;
        QVERIFY(server.server.isListening());
        PlatformWebSocket socket;
        QSignalSpy done(&socket, &PlatformWebSocket::done);

        socket.connect(server.url());
        const quint64 first = socket.channelId();
        if (firstEstablished) {
            QVERIFY(QCoro::waitFor(socket.ready()).ok);
            QTRY_COMPARE(server.clients.size(), size_t(1));
        }

        socket.connect(server.url());
        const quint64 second = socket.channelId();
        QVERIFY(second > first);
        QVERIFY(QCoro::waitFor(socket.ready()).ok);

        // The old channel's end is reported, tagged with its own number.
        QTRY_VERIFY(!done.isEmpty());
        QCOMPARE(done.first().at(0).value<quint64>(), first);

        if (firstEstablished) {
            // The host saw a regular close frame for the first client (no
            // code given means the normal one, no reason), well before the
            // released channel would have been cut.
            QTRY_VERIFY_WITH_TIMEOUT(server.clients.at(0)->ended, 10000);
            QCOMPARE(server.clients.at(0)->closeCode, 1000);
            QCOMPARE(server.clients.at(0)->closeReason, QString());
        }
        // Only the new channel is still open at the host.
        QTRY_VERIFY(!server.clients.empty() && !server.clients.back()->ended);
        int open = 0;
        for (const auto &client : server.clients)
            open += client->ended ? 0 : 1;
        QCOMPARE(open, 1);
        QTRY_COMPARE(socket.releasedChannelCount(), 0);

        // The held channel still works after the replacement.
        QVERIFY(socket.hasChannel());
        QCOMPARE(socket.channelId(), second);
    }
};

QTEST_GUILESS_MAIN(TestPushSocket)
#include "tst_push_socket.moc"
