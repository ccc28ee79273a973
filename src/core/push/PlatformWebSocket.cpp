#include "push/PlatformWebSocket.h"

#include <QTimer>
#include <QWebSocket>

#include <qcoro/qcorosignal.h>

// One client channel and what the owner needs to know about it.
class PlatformWebSocket::Channel : public QObject
{
public:
    enum class Handshake { Pending, Open, Failed };

    Channel(quint64 id, QObject *parent)
        : QObject(parent), id(id), socket(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
    {
    }

    void limitIncoming(quint64 maxMessageBytes)
    {
        // The socket refuses (and closes on) a larger message while its
        // frames arrive, before it is assembled in memory.
        socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
        socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    }
    ~Channel() override
    {
        // The socket may still report its end while it is torn down; nobody
        // is listening any more.
        socket->disconnect();
        delete socket;
    }

    quint64 id;
    QWebSocket *socket;
    Handshake handshake = Handshake::Pending;
    QString error;
    bool released = false;
    // QWebSocket reports 1000 for a channel that ended without any close
    // frame; only a frame actually sent or received makes the code real.
    bool closeFrameSeen = false;
};

namespace {
// A released channel whose peer never completes the closing handshake is
// cut after this long.
constexpr int ReleasedChannelGraceMs = 5000;
} // namespace

PlatformWebSocket::PlatformWebSocket(QObject *parent)
    : QObject(parent)
{
}

PlatformWebSocket::~PlatformWebSocket()
{
    // Let a close frame already queued reach the host before the sockets go.
    for (Channel *channel : findChildren<Channel *>(Qt::FindDirectChildrenOnly))
        channel->socket->flush();
}

void PlatformWebSocket::connect(const QUrl &url)
{
    // The replaced channel is closed, not just forgotten: otherwise the host
    // keeps a second client until the grace period cuts it.
    close();

    auto *channel = new Channel(++_nextId, this);
    _channel = channel;
    channel->limitIncoming(_maxIncomingMessageBytes);
    QWebSocket *socket = channel->socket;
    const quint64 id = channel->id;

    QObject::connect(socket, &QWebSocket::connected, this, [this, channel] {
        if (channel->handshake == Channel::Handshake::Pending) {
            channel->handshake = Channel::Handshake::Open;
            emit _handshakeSettled();
        }
    });
    QObject::connect(socket, &QWebSocket::aboutToClose, channel, [channel] { channel->closeFrameSeen = true; });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, channel, id](const QString &text) {
        if (!channel->released)
            emit textReceived(id, text);
    });
    // Qt 6.4 still calls the signal error().
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, channel, id](QAbstractSocket::SocketError error) {
        const QString text = channel->socket->errorString();
        if (channel->handshake == Channel::Handshake::Pending) {
            channel->handshake = Channel::Handshake::Failed;
            channel->error = text;
            emit _handshakeSettled();
            return;
        }
        // The peer going away is the channel's end, which `done` reports.
        if (error == QAbstractSocket::RemoteHostClosedError || channel->released)
            return;
        QMetaObject::invokeMethod(this, [this, id, text] { emit errorOccurred(id, text); }, Qt::QueuedConnection);
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, channel, id] {
        if (channel->handshake == Channel::Handshake::Pending) {
            channel->handshake = Channel::Handshake::Failed;
            if (channel->error.isEmpty())
                channel->error = channel->socket->errorString();
            emit _handshakeSettled();
        }
        // Reported from the event loop, never from inside close(): the owner
        // finishes its own bookkeeping (marking the loss) before it hears of it.
        QMetaObject::invokeMethod(this, [this, id] { emit done(id); }, Qt::QueuedConnection);
        if (channel->released)
            channel->deleteLater();
    });

    QTimer::singleShot(_handshakeTimeoutMs, channel, [this, channel] {
        if (channel->handshake != Channel::Handshake::Pending)
            return;
        channel->handshake = Channel::Handshake::Failed;
        channel->error = QStringLiteral("WebSocket handshake timeout");
        emit _handshakeSettled();
        channel->socket->abort();
    });

    socket->open(url);
}

void PlatformWebSocket::_release(Channel *channel)
{
    if (_channel == channel)
        _channel = nullptr;
    channel->released = true;
    if (channel->handshake == Channel::Handshake::Pending) {
        channel->handshake = Channel::Handshake::Failed;
        channel->error = QStringLiteral("WebSocket closed before the connection was established");
        emit _handshakeSettled();
    }
    if (channel->socket->state() == QAbstractSocket::UnconnectedState) {
        channel->deleteLater();
        return;
    }
    QTimer::singleShot(ReleasedChannelGraceMs, channel, [channel] { channel->deleteLater(); });
}

QCoro::Task<PlatformWebSocket::ReadyResult> PlatformWebSocket::ready()
{
    QPointer<Channel> channel = _channel;
    if (!channel)
        co_return ReadyResult{false, QStringLiteral("WebSocket not initialized")};
    while (channel && channel->handshake == Channel::Handshake::Pending)
        co_await qCoro(this, &PlatformWebSocket::_handshakeSettled);
    if (!channel)
        co_return ReadyResult{false, QStringLiteral("WebSocket closed before the connection was established")};
    if (channel->handshake == Channel::Handshake::Open && !channel->released)
        co_return ReadyResult{true, QString()};
    co_return ReadyResult{false, channel->error.isEmpty() ? QStringLiteral("WebSocket closed") : channel->error};
}

void PlatformWebSocket::send(const QString &text)
{
    if (_channel)
        _channel->socket->sendTextMessage(text);
}

void PlatformWebSocket::close(std::optional<int> code, const QString &reason)
{
    Channel *channel = _channel;
    if (!channel)
        return;
    _channel = nullptr;
    if (code)
        channel->socket->close(static_cast<QWebSocketProtocol::CloseCode>(*code), reason);
    else
        channel->socket->close();
    _release(channel);
}

std::optional<int> PlatformWebSocket::closeCode() const
{
    if (!_channel || !_channel->closeFrameSeen)
        return std::nullopt;
    return static_cast<int>(_channel->socket->closeCode());
}

std::optional<QString> PlatformWebSocket::closeReason() const
{
    if (!_channel || !_channel->closeFrameSeen)
        return std::nullopt;
    return _channel->socket->closeReason();
}

quint64 PlatformWebSocket::channelId() const
{
    return _channel ? _channel->id : 0;
}

int PlatformWebSocket::releasedChannelCount() const
{
    int n = 0;
    for (Channel *channel : findChildren<Channel *>(Qt::FindDirectChildrenOnly))
        n += channel->released ? 1 : 0;
    return n;
}
