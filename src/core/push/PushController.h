#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QElapsedTimer>

#include <deque>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/Globals.h"
#include "bean/PushRecord.h"
#include "push/PushMessage.h"

class AddressUpdateToastManager;
class ApiService;
class EventBus;
class LatestWriteQueue;
class PlatformWebSocket;
class QTimer;

// Intervals of the push connection. The defaults are the operator-facing
// ones; tests shorten them.
struct PushTimings
{
    int heartbeatMs = 5000;
    int retryMs = 3000;
};

// The push connection to the host as the main window owns it: the push
// switch, connect / heartbeat / drop / reconnect, the handling of pushed
// messages and the push record list. It draws nothing; the window turns its
// signals into snack bars, overlay notifications and the disconnect banner.
class DeviceStore;

class PushController : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxRecords = 500;
    // A pushed message larger than this (in UTF-8 bytes, as it came over
    // the wire) is dropped unread.
    static constexpr qsizetype MaxMessageBytes = push::MaxMessageBytes;

    // Pushed samples are fired on `bus`, the one the device list listens to;
    // the push switch is read through `api` and written through `writes`.
    PushController(EventBus &bus, ApiService &api, LatestWriteQueue &writes, QObject *parent = nullptr);
    ~PushController() override;

    void setTimings(const PushTimings &timings);
    PushTimings timings() const { return _timings; }
    // What makes a retry wait `retryMs` before `due` runs. By default a
    // single-shot timer; a test hands in its own to decide when, and see
    // whether, a retry comes due.
    using RetryScheduler = std::function<void(int delayMs, std::function<void()> due)>;
    void setRetryScheduler(RetryScheduler scheduler) { _retryScheduler = std::move(scheduler); }

    bool pushEnabled() const { return _pushEnabled; }
    bool isConnected() const { return _connected; }
    QString url() const { return _url; }
    void setUrl(const QString &url);
    static QString urlFor(const QString &lanIp);
    int missedHeartbeats() const { return _missedHeartbeats; }
    int reconnectAttempts() const { return _reconnectAttempts; }
    bool heartbeatRunning() const;
    // One heartbeat now, as if its timer had fired: tests drive the beats
    // instead of racing a short interval on a loaded machine.
    void heartbeatTick() { _onHeartbeat(); }
    const QList<PushRecord> &records() const { return _records; }
    // The list that names the device of an alarm notice; without one the
    // notice names the device by its number.
    void setDevices(const DeviceStore *devices);
    // Long enough to read a device name and a message, and the same for
    // every alarm of a burst (each notice replaces the one before).
    static constexpr int AlarmNoticeMs = 5000;
    // Another host was chosen: its predecessor's records would read as its own.
    void clearRecords();
    PlatformWebSocket &socket() { return *_socket; }
    // Gathers the addresses of arriving samples into one log line.
    AddressUpdateToastManager &addressUpdates() { return *_addressUpdates; }

    // Reads the switch from the host and applies it.
    QCoro::Task<void> loadPushStateFromLocalStorage();
    // Applies the switch as the host holds it (read elsewhere), without
    // writing it back.
    void applyHostPushState(bool enabled);
    void togglePushNotification(std::optional<bool> value);
    void reConnectWebSocket();
    void sendMessage(const QString &text);
    // Handles one message at once, as the current host's (tests; the socket's
    // messages go through the inbox below).
    void handleWebSocketMessage(const QString &text);

    // The inbox. A host may push far faster than samples can be handled
    // (tens of thousands of alarms in one burst). Received texts wait here in
    // arrival order and are handled a slice at a time, each slice bounded by
    // a count and by its own time, then the event loop gets its turn (timers,
    // the heartbeat, painting, the bus delivering what the slice fired).
    static constexpr int DefaultSliceMessages = 128;
    static constexpr int DefaultSliceMs = 4;
    // Held host text is bounded: past this the arriving messages are let go
    // unread and said through `messagesDropped`. A queued sample of a few
    // hundred bytes costs about two and a half times its wire size here; 64
    // MiB holds about 170,000 of them.
    static constexpr qint64 DefaultInboxLimitBytes = 64LL * 1024 * 1024;
    void setSliceLimits(int maxMessages, int maxMs);
    void setInboxLimitBytes(qint64 bytes) { _inboxLimitBytes = bytes; }
    qsizetype pendingMessages() const { return qsizetype(_inbox.size()); }
    qint64 pendingBytes() const { return _inboxBytes; }
    // The push side of a LAN address change.
    void updateLanIp(const QString &address);
    // Removes the disconnect banner and starts the attempt count again; also
    // what the operator closing the banner does.
    void closeDisconnectAlert();
    // The window is closing: no more notifications, heartbeat stopped, an
    // open socket closed with 1000.
    void dispose();
    bool isDisposed() const { return _disposed; }

signals:
    // A scheduled retry came due; `attempting` says whether it connects
    // (push still on). Tests wait for it before asserting that none came.
    void retryDue(bool attempting);
    void snackBarRequested(const SnackBarRequest &request);
    void overlayRequested(const QString &text);
    void disconnectAlertShown(int attempt);
    void disconnectAlertClosed();
    void connectedChanged(bool connected);
    // The link that carries every alarm is down (a failed attempt, a close,
    // an error, a lost heartbeat) while push is on; `reason` as the push
    // record says it. Not sent when the console itself closes the link to
    // go to another host.
    void linkLost(const QString &reason);
    void pushEnabledChanged(bool enabled);
    void recordAdded();
    // Host messages let go unread: `count` of them, received between
    // `firstMs` and `lastMs` (ms since the epoch, this console's clock), from
    // `host`. Whatever they said (alarms among them) is unknown for that
    // period. Sent once per run of drops, when the run ends.
    void messagesDropped(int count, qint64 firstMs, qint64 lastMs, const QString &host, const QString &reason);

private:
    void _handlePushStateChange();
    QCoro::Task<void> _connectWebSocket();
    void _startHeartbeat();
    void _stopHeartbeat();
    void _addPushRecord(bool isAlarm, const QString &address, const QString &message,
                        const QString &deviceId = QString(), bool offline = false);
    void _setConnected(bool connected);
    void _onDone(quint64 channel);
    void _onError(quint64 channel, const QString &error);
    void _onHeartbeat();
    void _onTextReceived(const QString &text);
    void _onFrameReceived(quint64 channel);
    void _scheduleDrain();
    void _drainSlice();
    void _handleMessage(const QString &text, const QString &host, bool inSlice);
    void _flushSliceNotices();
    void _endDropRun();
    void _dropInbox(const QString &reason);
    void _retryAfterLoss(quint64 channel);
    void _scheduleRetry();
    void _showDisconnectAlert();
    void _snack(const QString &text, int durationMs, SnackTone tone);
    QString _alarmDeviceLabel(const QString &deviceId, const QString &address) const;
    QPointer<const DeviceStore> _devices;
    QString _hostSource() const;

    PushTimings _timings;
    RetryScheduler _retryScheduler;
    PlatformWebSocket *_socket;
    QTimer *_heartbeat;
    bool _pushEnabled = false;
    bool _connected = false;
    // The channel whose handshake made the connection "connected": the end
    // of an older channel must not take down a newer connection.
    quint64 _connectedChannel = 0;
    // A channel the console closed itself (to follow an address change).
    quint64 _ownCloseChannel = 0;
    QString _url;
    EventBus &_bus;
    ApiService &_api;
    LatestWriteQueue &_writes;
    AddressUpdateToastManager *_addressUpdates;
    QString _urlHost;   // of _url: every push record names it
    int _missedHeartbeats = 0;
    int _reconnectAttempts = 0;
    bool _disposed = false;
    QList<PushRecord> _records;

    struct Received
    {
        QString text;
        QString host;   // whose message it is: the address may change while it waits
        qint64 atMs = 0;
    };
    std::deque<Received> _inbox;
    qint64 _inboxBytes = 0;
    qint64 _inboxLimitBytes = DefaultInboxLimitBytes;
    int _sliceMessages = DefaultSliceMessages;
    int _sliceMs = DefaultSliceMs;
    bool _drainQueued = false;
    QElapsedTimer _sliceClock;
    // The run of drops not yet reported.
    struct DropRun
    {
        int count = 0;
        qint64 firstMs = 0;
        qint64 lastMs = 0;
        QString host;
        QString reason;
    };
    DropRun _dropRun;
    // Within a slice every alarm notice replaces the one before it; only the
    // slice's last one is worth showing.
    std::optional<SnackBarRequest> _sliceAlarmNotice;
};
