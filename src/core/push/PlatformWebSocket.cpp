#include "push/PlatformWebSocket.h"

#include <limits>

#include <QTimer>
#include <QWebSocket>

#include "app/Globals.h"

namespace {
// The operator's words for a socket failure; the toolkit's own text (English
// only) for failures without words of their own.
QString socketErrorText(QAbstractSocket::SocketError error, const QString &toolkitText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return globals::tr(QStringLiteral("连接被拒绝"), QStringLiteral("Connection refused"));
    case QAbstractSocket::RemoteHostClosedError:
        return globals::tr(QStringLiteral("主机关闭了连接"), QStringLiteral("Host closed the connection"));
    case QAbstractSocket::HostNotFoundError:
        return globals::tr(QStringLiteral("找不到主机"), QStringLiteral("Host not found"));
    case QAbstractSocket::SocketTimeoutError:
        return globals::tr(QStringLiteral("连接超时"), QStringLiteral("Connection timed out"));
    case QAbstractSocket::NetworkError:
        return globals::tr(QStringLiteral("网络不可用"), QStringLiteral("Network unavailable"));
    default:
        return toolkitText;
    }
}
} // namespace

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
        // Without a bound the socket takes in all a sender offers as fast as
        // it comes, so a message far over the limit would sit in memory whole
        // before the limit is even looked at. Less than a whole frame of the
        // largest allowed size would stall the socket, so the bound is that
        // frame and its header.
        socket->setReadBufferSize(readAheadFor(maxMessageBytes));
    }
    static qint64 readAheadFor(quint64 maxMessageBytes)
    {
        constexpr quint64 kLargestFrameHeader = 14;   // 2 + 8 bytes of length + 4 of mask
        constexpr quint64 kCeiling = quint64(std::numeric_limits<qint64>::max()) - kLargestFrameHeader;
        return qint64(qMin(maxMessageBytes, kCeiling) + kLargestFrameHeader);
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
    // Whoever waits in ready() hears that the handshake failed and finishes
    // now: a wake-up queued to this object would be dropped with it. A
    // waiter resumed here may call back in, so nothing new starts.
    _tearingDown = true;
    _channel = nullptr;
    for (Channel *channel : findChildren<Channel *>(Qt::FindDirectChildrenOnly)) {
        if (channel->handshake == Channel::Handshake::Pending) {
            channel->handshake = Channel::Handshake::Failed;
            channel->error = QStringLiteral("WebSocket closed before the connection was established");
        }
        // Let a close frame already queued reach the host before the sockets go.
        channel->socket->flush();
    }
    _resumeWaiters();
}

// Suspends the caller of ready() until the next settled handshake.
struct PlatformWebSocket::Settled
{
    PlatformWebSocket *socket;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { socket->_waiters.push_back(waiter); }
    void await_resume() const noexcept {}
};

void PlatformWebSocket::_handshakeSettled()
{
    // From the event loop, never from inside the socket's own signal or
    // close(): the waiter may open or close channels.
    if (_wakeQueued)
        return;
    _wakeQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        _wakeQueued = false;
        _resumeWaiters();
    }, Qt::QueuedConnection);
}

void PlatformWebSocket::_resumeWaiters()
{
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(_waiters);
    for (std::coroutine_handle<> waiter : waiters)
        waiter.resume();
}

void PlatformWebSocket::connect(const QUrl &url)
{
    if (_tearingDown)
        return;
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
            _handshakeSettled();
        }
    });
    QObject::connect(socket, &QWebSocket::aboutToClose, channel, [channel] { channel->closeFrameSeen = true; });
    const auto frame = [this, channel, id] {
        if (!channel->released)
            emit frameReceived(id);
    };
    QObject::connect(socket, &QWebSocket::textFrameReceived, this, frame);
    QObject::connect(socket, &QWebSocket::binaryFrameReceived, this, frame);
    QObject::connect(socket, &QWebSocket::pong, this, frame);
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, channel, id](const QString &text) {
        if (!channel->released)
            emit textReceived(id, text);
    });
    // Qt 6.4 still calls the signal error().
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, channel, id](QAbstractSocket::SocketError error) {
        const QString text = socketErrorText(error, channel->socket->errorString());
        if (channel->handshake == Channel::Handshake::Pending) {
            channel->handshake = Channel::Handshake::Failed;
            channel->error = text;
            _handshakeSettled();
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
                channel->error = socketErrorText(channel->socket->error(), channel->socket->errorString());
            _handshakeSettled();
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
        _handshakeSettled();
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
        _handshakeSettled();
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
        co_await Settled{this};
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

qint64 PlatformWebSocket::readAheadBytes() const
{
    return _channel ? _channel->socket->readBufferSize() : 0;
}

int PlatformWebSocket::releasedChannelCount() const
{
    int n = 0;
    for (Channel *channel : findChildren<Channel *>(Qt::FindDirectChildrenOnly))
        n += channel->released ? 1 : 0;
    return n;
}
