#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <coroutine>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class QWebSocket;

// The push socket: at most one client channel held at a time. A channel
// that is replaced or closed is released at once (no more data from it), but
// its end is still reported through `done`, tagged with the channel's number,
// so the owner can tell a stale channel from the held one.
class PlatformWebSocket : public QObject
{
    Q_OBJECT
public:
    struct ReadyResult
    {
        bool ok = false;
        QString error;
    };

    explicit PlatformWebSocket(QObject *parent = nullptr);
    ~PlatformWebSocket() override;

    // Closes the held channel (no code, no reason) and opens a new one;
    // does not wait for the handshake.
    void connect(const QUrl &url);
    // Completes when the held channel's handshake has succeeded; fails with
    // "WebSocket not initialized" when none is held, with the connection
    // error when the handshake fails, and when the channel is released or
    // the socket destroyed first.
    QCoro::Task<ReadyResult> ready();
    // Dropped silently when no channel is held.
    void send(const QString &text);
    // Closes the held channel with the code and reason when given, then
    // forgets it.
    void close(std::optional<int> code = std::nullopt, const QString &reason = QString());

    // Of the held channel: the code of a close frame it sent or received;
    // nothing when no channel is held or it ended without one.
    std::optional<int> closeCode() const;
    std::optional<QString> closeReason() const;

    bool hasChannel() const { return _channel != nullptr; }
    // 0 when no channel is held; every new channel gets a larger number.
    quint64 channelId() const;

    // A host that accepts the connection but never answers the upgrade would
    // otherwise hold an attempt (and with it every retry) for ever.
    static constexpr int DefaultHandshakeTimeoutMs = 10000;
    void setHandshakeTimeoutMs(int ms) { _handshakeTimeoutMs = ms; }
    int handshakeTimeoutMs() const { return _handshakeTimeoutMs; }

    // Largest incoming message a channel accepts; the host's samples are a
    // few hundred bytes. Applies to channels opened afterwards.
    static constexpr quint64 DefaultMaxIncomingMessageBytes = 1024 * 1024;
    void setMaxIncomingMessageBytes(quint64 bytes) { _maxIncomingMessageBytes = bytes; }
    quint64 maxIncomingMessageBytes() const { return _maxIncomingMessageBytes; }

    // Of the held channel: how much it reads from the network ahead of the
    // message being assembled (0: unbounded, or no channel held).
    qint64 readAheadBytes() const;

    // Tests and diagnostics: channels released but not yet ended.
    int releasedChannelCount() const;

signals:
    void textReceived(quint64 channel, const QString &text);
    // Any frame of an established channel (a part of a message, a whole
    // one, a pong): the host is there. Sent before the message it completes.
    void frameReceived(quint64 channel);
    // An error on an established channel (the end of the channel itself is
    // reported through `done`, not here).
    void errorOccurred(quint64 channel, const QString &error);
    void done(quint64 channel);

private:
    class Channel;
    struct Settled;
    void _release(Channel *channel);
    // A handshake settled: every ready() waiting resumes from the event loop.
    void _handshakeSettled();
    void _resumeWaiters();

    Channel *_channel = nullptr;
    // Coroutines suspended in ready(). Held here rather than in a signal
    // connection, which would vanish with this object and leave them
    // suspended for ever.
    std::vector<std::coroutine_handle<>> _waiters;
    bool _wakeQueued = false;
    bool _tearingDown = false;
    quint64 _nextId = 0;
    int _handshakeTimeoutMs = DefaultHandshakeTimeoutMs;
    quint64 _maxIncomingMessageBytes = DefaultMaxIncomingMessageBytes;
};
