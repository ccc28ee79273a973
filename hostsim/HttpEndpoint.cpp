#include "HttpEndpoint.h"

#include <atomic>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace hostsim {

HttpEndpoint::HttpEndpoint(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent), _handler(std::move(handler))
{
}

bool HttpEndpoint::open(const QHostAddress &address, quint16 port, QString *error)
{
    const bool firstOpen = !_listener;
    if (firstOpen)
        _listener = new QTcpServer(this);
    if (_listener->isListening())
        _listener->close();
    if (!_listener->listen(address, port)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(address.toString())
                         .arg(port)
                         .arg(_listener->errorString());
        return false;
    }
    if (firstOpen)
        bind(_listener); // after listen(), which bind() expects
    _address = address;
    _port = _listener->serverPort();
    return true;
}

void HttpEndpoint::shut()
{
    if (!_listener)
        return;
    _listener->close();
    // Accepted connections are children of the listener; a client that kept
    // one alive must see it die, as it would when the host goes away.
    const auto sockets = _listener->findChildren<QTcpSocket *>();
    for (QTcpSocket *socket : sockets)
        socket->abort();
}

bool HttpEndpoint::reopen(QString *error)
{
    if (!_listener)
        return false;
    if (_listener->isListening())
        return true;
    return open(_address, _port, error);
}

bool HttpEndpoint::isOpen() const
{
    return _listener && _listener->isListening();
}

bool HttpEndpoint::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    _handler(request, makeResponder(request, socket));
    return true;
}

void HttpEndpoint::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Every request is routed in handleRequest; nothing reaches this.
    Q_UNUSED(request);
    Q_UNUSED(socket);
}

namespace {

void writeNow(QHttpServerResponder &responder, const Reply &reply)
{
    QTcpSocket *socket = responder.socket();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const auto status = static_cast<QHttpServerResponder::StatusCode>(reply.status);
    if (reply.location.isEmpty())
        responder.write(reply.body, {{QByteArrayLiteral("Content-Type"), reply.contentType}}, status);
    else
        responder.write(reply.body,
                        {{QByteArrayLiteral("Content-Type"), reply.contentType}, {QByteArrayLiteral("Location"), reply.location}},
                        status);
}

std::atomic<int> g_delayedPending{0};

// Keeps a responder alive until its delayed reply is due. It is a child of
// the connection so that a connection that closes early takes it along.
class DelayedReply : public QObject
{
public:
    DelayedReply(QHttpServerResponder &&responder, Reply reply, QObject *parent)
        : QObject(parent), _responder(std::move(responder)), _reply(std::move(reply))
    {
        ++g_delayedPending;
    }
    ~DelayedReply() override { --g_delayedPending; }
    void fire()
    {
        writeNow(_responder, _reply);
        deleteLater();
    }

private:
    QHttpServerResponder _responder;
    Reply _reply;
};

} // namespace

int delayedRepliesPending()
{
    return g_delayedPending.load();
}

void sendReply(QHttpServerResponder &&responder, const Reply &reply, int delayMs)
{
    if (delayMs <= 0) {
        QHttpServerResponder local(std::move(responder));
        writeNow(local, reply);
        return;
    }
    QTcpSocket *socket = responder.socket();
    auto *pending = new DelayedReply(std::move(responder), reply, socket);
    QTimer::singleShot(delayMs, pending, [pending] { pending->fire(); });
}

} // namespace hostsim
