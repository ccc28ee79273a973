/*
 * Runs the push link to the host and turns what the host sends into records, notices and bus
 * events. Each connection attempt awaits PlatformWebSocket::ready(). The channel's done or error,
 * or two unanswered heartbeats, mark the link lost and lead to a reconnect or a timed retry while
 * push is on. Arriving texts wait in an inbox bounded by bytes, which posted slices drain through
 * _handleMessage. Texts refused while the inbox is full are reported as runs of drops. Once
 * dispose() sets _disposed, most paths return early and no further snack bars are sent.
 */
#include "push/PushController.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "bean/PcTHSensorData.h"
#include "device/DeviceStore.h"
#include "event/EventBus.h"
#include "event/Events.h"
#include "net/GatewayLanApi.h"
#include "net/LatestWriteQueue.h"
#include "push/AddressUpdateToastManager.h"
#include "push/PlatformWebSocket.h"
#include "push/PushMessage.h"
#include "push/ToastUtil.h"
#include "util/Log.h"

namespace {
QString pushFailedText()
{
    return globals::tr(QStringLiteral("推送连接失败"), QStringLiteral("Push connection failed"));
}

// What a waiting text costs: its characters, its entry and the string's
// header (the host's string is shared with the controller's).
qint64 waitingCost(const QString &text)
{
    // A text of 100 characters costs 100 × 2 + 96 = 296 bytes against the inbox limit. The same
    // amount is subtracted when the text leaves the inbox.
    return qint64(text.size()) * qint64(sizeof(QChar)) + 96;
}

} // namespace

PushController::PushController(EventBus &bus, ApiService &api, LatestWriteQueue &writes, QObject *parent)
    : QObject(parent)
    , _socket(new PlatformWebSocket(this))
    , _heartbeat(new QTimer(this))
    , _bus(bus)
    , _api(api)
    , _writes(writes)
    , _addressUpdates(new AddressUpdateToastManager(this))
{
    _heartbeat->setInterval(_timings.heartbeatMs);
    connect(_heartbeat, &QTimer::timeout, this, &PushController::_onHeartbeat);
    // The channel number is not checked here, because PlatformWebSocket emits texts only from
    // channels it has not released, and it releases every channel it stops holding.
    connect(_socket, &PlatformWebSocket::textReceived, this,
            [this](quint64, const QString &text) { _onTextReceived(text); });
    connect(_socket, &PlatformWebSocket::frameReceived, this, &PushController::_onFrameReceived);
    connect(_socket, &PlatformWebSocket::done, this, &PushController::_onDone);
    connect(_socket, &PlatformWebSocket::errorOccurred, this, &PushController::_onError);
}

PushController::~PushController()
{
    dispose();
}

void PushController::setTimings(const PushTimings &timings)
{
    _timings = timings;
    // Only the heartbeat interval is pushed to the timer; retryMs is read afresh each time a retry
    // is scheduled.
    _heartbeat->setInterval(timings.heartbeatMs);
}

QString PushController::urlFor(const QString &lanIp)
{
    // The LAN address is placed between the ws scheme and port 8887, with no check of its form.
    return QStringLiteral("ws://") + lanIp + QStringLiteral(":8887");
}

bool PushController::heartbeatRunning() const
{
    return _heartbeat->isActive();
}

void PushController::setUrl(const QString &url)
{
    _url = url;
    // Queued texts and records are tagged with this host, so messages that waited through an
    // address change can be told apart from the current host's.
    _urlHost = QUrl(url).host();
}

QString PushController::_hostSource() const
{
    return globals::tr(QStringLiteral("动环主机"), QStringLiteral("Host"));
}

void PushController::setDevices(const DeviceStore *devices)
{
    _devices = devices;
}

QString PushController::_alarmDeviceLabel(const QString &deviceId, const QString &address) const
{
    // Falls back to the address when no store is set, the id is empty or unknown, or the stored
    // device has no name.
    if (_devices && !deviceId.isEmpty()) {
        const qsizetype i = _devices->indexOf(deviceId);
        if (i >= 0 && !_devices->at(i).deviceDetail.name.isEmpty())
            return _devices->at(i).deviceDetail.name;
    }
    return globals::tr(QStringLiteral("设备 "), QStringLiteral("Device ")) + address;
}

void PushController::_snack(const QString &text, int durationMs, SnackTone tone)
{
    if (_disposed)
        return;
    emit snackBarRequested(SnackBarRequest{text, durationMs, tone});
}

void PushController::_setConnected(bool connected)
{
    // Emits only on a change. Dropping the link also clears _connectedChannel, so a later done or
    // error from that channel no longer matches and is ignored.
    if (_connected == connected)
        return;
    _connected = connected;
    if (!connected)
        _connectedChannel = 0;
    emit connectedChanged(connected);
}

// --- the switch --------------------------------------------------------------

QCoro::Task<void> PushController::loadPushStateFromLocalStorage()
{
    QPointer<PushController> self(this);
    const bool enabled = co_await GatewayLanApi::loadBoolFromLocalStorage(_api);
    // The controller may be destroyed or disposed while the host answers, so both are checked
    // before any state is touched.
    if (!self || _disposed)
        co_return;
    applyHostPushState(enabled);
}

void PushController::applyHostPushState(bool enabled)
{
    if (_disposed)
        return;
    // Unlike togglePushNotification, nothing is written back to the host.
    _pushEnabled = enabled;
    emit pushEnabledChanged(enabled);
    _handlePushStateChange();
}

void PushController::togglePushNotification(std::optional<bool> value)
{
    // An empty value turns push off.
    _pushEnabled = value.value_or(false);
    emit pushEnabledChanged(_pushEnabled);
    // Not awaited; a failed write only means the host remembers the old value.
    // Quick flips reach the host in order, newest last.
    const bool enabled = _pushEnabled;
    ApiService &api = _api;
    _writes.submit(QStringLiteral("set_sp:") + QLatin1String(GatewayLanApi::PushStateKey),
                   [&api, enabled] { return GatewayLanApi::saveDataToLocalStorage(api, enabled); });
    _handlePushStateChange();
}

void PushController::_handlePushStateChange()
{
    // Turning push on always starts a fresh attempt; the socket closes any channel it holds before
    // it opens the new one.
    if (_pushEnabled) {
        _snack(globals::tr(QStringLiteral("推送开启中..."), QStringLiteral("Push enabling...")), 0, SnackTone::Default);
        _connectWebSocket();
    } else {
        // An open socket stays open on purpose: its messages keep coming.
        _snack(globals::tr(QStringLiteral("推送通知已关闭"), QStringLiteral("Push notifications disabled")), 500,
               SnackTone::Red);
    }
}

// --- connection ----------------------------------------------------------------

QCoro::Task<void> PushController::_connectWebSocket()
{
    if (_disposed)
        co_return;
    QPointer<PushController> self(this);
    _socket->connect(QUrl(_url));
    // The new channel's number identifies this attempt across the wait.
    const quint64 attempt = _socket->channelId();
    // A new channel starts its heartbeat count afresh.
    _missedHeartbeats = 0;
    const PlatformWebSocket::ReadyResult result = co_await _socket->ready();
    if (!self || _disposed)
        co_return;
    // A newer attempt replaced this channel; that attempt reports for itself.
    if (_socket->channelId() != attempt)
        co_return;

    if (result.ok) {
        // Set before connectedChanged goes out, so done, error and frame signals from this channel
        // match from then on.
        _connectedChannel = attempt;
        _setConnected(true);
        _addPushRecord(false, _hostSource(), globals::tr(QStringLiteral("推送已连接"), QStringLiteral("Push connected")));
        _missedHeartbeats = 0;
        // A successful attempt resets the attempt count the disconnect banner shows.
        closeDisconnectAlert();
        _snack(globals::tr(QStringLiteral("推送已开启"), QStringLiteral("Push enabled")), 500, SnackTone::Green);
        _startHeartbeat();
        co_return;
    }

    _setConnected(false);
    // Releasing the failed channel leaves no channel held, which reConnectWebSocket and
    // _retryAfterLoss require before they start another attempt.
    _socket->close();
    const QString text = pushFailedText() + globals::tr(QStringLiteral("："), QStringLiteral(": ")) + result.error;
    _addPushRecord(true, _hostSource(), text);
    if (!_disposed && _pushEnabled)
        emit linkLost(result.error);
    _snack(QStringLiteral("❌ ") + text, 2000, SnackTone::Red);
    // The retry is scheduled even with push off; when it comes due it only emits retryDue(false).
    _scheduleRetry();
}

void PushController::_scheduleRetry()
{
    // A scheduler handed in may keep `due` past this object's life.
    auto due = [self = QPointer<PushController>(this)] {
        if (!self)
            return;
        const bool attempting = !self->_disposed && self->_pushEnabled;
        // Emitted on every due retry. The value is false when the controller is disposed or push
        // is off, and then no attempt follows.
        emit self->retryDue(attempting);
        if (attempting)
            self->reConnectWebSocket();
    };
    // When a scheduler is set, it decides when due runs. Otherwise a single-shot timer tied to
    // this object is used, and that timer is dropped if the object goes first.
    if (_retryScheduler)
        _retryScheduler(_timings.retryMs, std::move(due));
    else
        QTimer::singleShot(_timings.retryMs, this, std::move(due));
}

// A lost connection whose dead channel is still held would never be retried:
// the console would stay without pushes after every host restart until the
// operator flips the switch. While push is on, let go of the dead channel and
// retry like a failed attempt.
void PushController::_retryAfterLoss(quint64 channel)
{
    // Acts only while push is on and the link is still down. Channel 0 comes from the heartbeat
    // path, which has already closed its channel.
    if (_disposed || !_pushEnabled || _connected)
        return;
    if (channel != 0 && _socket->channelId() == channel)
        _socket->close();
    // If an attempt has already started, a channel is held and no second retry is queued. From
    // _onDone: reConnectWebSocket returns early while the dead channel is still held, the close
    // above lets go of it, and the retry is scheduled here.
    if (!_socket->hasChannel())
        _scheduleRetry();
}

void PushController::reConnectWebSocket()
{
    // A held channel, whether live or still being opened, is left alone here.
    if (_disposed || _connected || _socket->hasChannel())
        return;
    _showDisconnectAlert();
    _connectWebSocket();
}

void PushController::_onDone(quint64 channel)
{
    // Ends of stale channels are ignored. So are ends that arrive after the link was already
    // marked lost, for example by the heartbeat.
    if (!_connected || channel != _connectedChannel)
        return;
    _setConnected(false);
    // When no close frame was seen on the held channel, the code counts as 1006 and the end is
    // reported as a network disconnection.
    const int code = _socket->closeCode().value_or(1006);
    QString text;
    // Code 1000 is shown in orange as a manual close. Any other code is shown in red, with the
    // peer's reason or a generic network-error text.
    if (code != 1000) {
        const QString reason = _socket->closeReason().value_or(QString());
        text = QStringLiteral("⚠️ ") + globals::tr(QStringLiteral("推送连接已断开"), QStringLiteral("Push disconnected"))
               + QStringLiteral("（")
               + (reason.isEmpty() ? globals::tr(QStringLiteral("网络异常"), QStringLiteral("Network error")) : reason)
               + QStringLiteral("）");
    } else {
        text = globals::tr(QStringLiteral("推送已手动关闭"), QStringLiteral("Push manually closed"));
    }
    _addPushRecord(true, _hostSource(), text);
    // Every end clears the marker set by updateLanIp. The channel the marker names ends without a
    // linkLost signal.
    if (!_disposed && channel != std::exchange(_ownCloseChannel, 0))
        emit linkLost(text);
    _snack(text, 2000, code != 1000 ? SnackTone::Red : SnackTone::Orange);
    reConnectWebSocket();
    _retryAfterLoss(channel);
}

void PushController::_onError(quint64 channel, const QString &error)
{
    if (!_connected || channel != _connectedChannel)
        return;
    _setConnected(false);
    const QString text = pushFailedText() + globals::tr(QStringLiteral("："), QStringLiteral(": ")) + error;
    // The overlay carries the full failure text, while linkLost carries only the socket's error.
    if (!_disposed)
        emit overlayRequested(QStringLiteral("❌ ") + text);
    _addPushRecord(true, _hostSource(), text);
    if (!_disposed)
        emit linkLost(error);
    reConnectWebSocket();
    _retryAfterLoss(channel);
}

void PushController::updateLanIp(const QString &address)
{
    setUrl(urlFor(address));
    // Only a connected channel is closed here. When push is on, a channel still being opened is
    // closed by the connect that follows.
    if (_connected) {
        // Our own close: the end of this channel is no loss of the link.
        _ownCloseChannel = _connectedChannel;
        _socket->close(1000, globals::tr(QStringLiteral("IP 变更重连"), QStringLiteral("IP changed, reconnecting")));
    }
    if (_pushEnabled)
        _connectWebSocket();
}

void PushController::sendMessage(const QString &text)
{
    _socket->send(text);
}

// --- heartbeat -------------------------------------------------------------------

void PushController::_startHeartbeat()
{
    _heartbeat->start(_timings.heartbeatMs);
}

void PushController::_stopHeartbeat()
{
    _heartbeat->stop();
}

void PushController::_onHeartbeat()
{
    // The timer keeps running after a loss; ticks while disconnected only hold the miss count at
    // zero.
    if (!_connected) {
        _missedHeartbeats = 0;
        return;
    }
    _socket->send(QStringLiteral("ping"));
    // Any frame or the ping's echo resets the count. On the first tick without a reply the count
    // becomes 1; on the second it becomes 2 and the link is declared lost.
    ++_missedHeartbeats;
    if (_missedHeartbeats >= 2) {
        _addPushRecord(true, _hostSource(),
                       globals::tr(QStringLiteral("心跳丢失超过阈值，判定为断连"),
                                   QStringLiteral("Heartbeat lost, marked as disconnected")));
        // The channel is closed before the state drops. Its done arrives queued, finds _connected
        // false and is ignored, so this loss is reported only once.
        _socket->close(3001, globals::tr(QStringLiteral("心跳超时"), QStringLiteral("Heartbeat timeout")));
        _setConnected(false);
        if (!_disposed)
            emit linkLost(globals::tr(QStringLiteral("心跳超时"), QStringLiteral("Heartbeat timeout")));
        // The channel is already released, so this only schedules a retry.
        _retryAfterLoss(0);
    }
}

// --- banner ------------------------------------------------------------------------

void PushController::_showDisconnectAlert()
{
    // Counts reconnect attempts since the last successful connection; closeDisconnectAlert sets
    // the count back to zero.
    ++_reconnectAttempts;
    if (!_disposed)
        emit disconnectAlertShown(_reconnectAttempts);
}

void PushController::closeDisconnectAlert()
{
    _reconnectAttempts = 0;
    emit disconnectAlertClosed();
}

// --- messages and records ------------------------------------------------------------

void PushController::handleWebSocketMessage(const QString &text)
{
    // Handled at once instead of queued, so an alarm notice from here is shown immediately, tagged
    // with the current host.
    _handleMessage(text, _urlHost, false);
}

// Any frame from the host says it is there: a host busy pushing a burst is
// not dead, even while its answer to the last ping still waits behind the
// burst on the wire.
void PushController::_onFrameReceived(quint64 channel)
{
    if (_connected && channel == _connectedChannel)
        _missedHeartbeats = 0;
}

void PushController::_onTextReceived(const QString &text)
{
    if (_disposed)
        return;
    // The heartbeat's answer is read here and now, never behind a backlog.
    if (text == QLatin1String("Echo: ping")) {
        // The echo skips the inbox and its byte limit.
        _missedHeartbeats = 0;
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 cost = waitingCost(text);
    // Example: with a limit of 10000 bytes and 9900 waiting, a 10-character text costing 116 bytes
    // would bring the total to 10016, so it is dropped.
    if (_inboxBytes + cost > _inboxLimitBytes) {
        // The newest are let go, so what was kept stays in order and the
        // period lost is one span of arrival times.
        if (_dropRun.count > 0 && _dropRun.host != _urlHost)
            _endDropRun();
        // Any earlier run from another host has just ended, so this opens a new run. The inbox
        // state is logged once per run, not once per text.
        if (_dropRun.count == 0) {
            _dropRun.firstMs = now;
            _dropRun.host = _urlHost;
            _dropRun.reason = globals::tr(QStringLiteral("待处理的推送消息超过上限"),
                                          QStringLiteral("Too many pushed messages waiting"));
            logLine(QStringLiteral("Push: inbox full (%1 bytes waiting, limit %2): dropping arriving messages")
                        .arg(_inboxBytes)
                        .arg(_inboxLimitBytes));
        }
        ++_dropRun.count;
        _dropRun.lastMs = now;
        // Nothing waiting (a single text over the whole bound): no slice will
        // end the run, so it ends here.
        if (_inbox.empty())
            _endDropRun();
        return;
    }
    // An accepted text ends any run of drops, so the run is reported before this text is handled.
    _endDropRun();
    _inbox.push_back(Received{text, _urlHost, now});
    _inboxBytes += cost;
    _scheduleDrain();
}

void PushController::setSliceLimits(int maxMessages, int maxMs)
{
    // Each slice handles at least one message; a time of 0 removes the time cap.
    _sliceMessages = qMax(1, maxMessages);
    _sliceMs = qMax(0, maxMs);
}

void PushController::_scheduleDrain()
{
    // At most one drain is posted at a time. _drainSlice clears the flag before it works, so it
    // can post the next one.
    if (_drainQueued || _inbox.empty())
        return;
    _drainQueued = true;
    // A posted call: events posted while the event loop delivers posted
    // events wait for its next pass, so the socket, timers and painting get
    // their turn between two slices.
    QMetaObject::invokeMethod(this, &PushController::_drainSlice, Qt::QueuedConnection);
}

void PushController::_drainSlice()
{
    _drainQueued = false;
    if (_disposed)
        return;
    _sliceClock.start();
    int handled = 0;
    // Example: with 50 messages per slice, no time cap and 120 waiting, three slices handle 50, 50
    // and 20. The clock is checked after each message, so every slice handles at least one.
    while (!_inbox.empty() && handled < _sliceMessages) {
        Received next = std::move(_inbox.front());
        _inbox.pop_front();
        _inboxBytes -= waitingCost(next.text);
        _handleMessage(next.text, next.host, true);
        ++handled;
        if (_sliceMs > 0 && _sliceClock.elapsed() >= _sliceMs)
            break;
        // A handler may dispose the controller; the remaining texts then stay waiting and no
        // notice is sent.
        if (_disposed)
            return;
    }
    // The slice's alarms appear as a single snack bar showing its last alarm.
    _flushSliceNotices();
    if (_inbox.empty()) {
        // With the inbox empty, its byte count is zero and any drop run still open is reported
        // now.
        _inboxBytes = 0;
        _endDropRun();
        return;
    }
    // Leftover texts go to the next posted slice, after other events have had their turn.
    _scheduleDrain();
}

void PushController::_flushSliceNotices()
{
    if (!_sliceAlarmNotice)
        return;
    // Taken out before it is sent, so each notice is shown at most once.
    const SnackBarRequest notice = *std::exchange(_sliceAlarmNotice, std::nullopt);
    _snack(notice.text, notice.durationMs, notice.tone);
}

void PushController::_endDropRun()
{
    if (_dropRun.count == 0)
        return;
    // The run is reset before it is logged and signalled, so a call made during the signal finds
    // nothing to report twice.
    const DropRun run = std::exchange(_dropRun, DropRun{});
    logLine(QStringLiteral("Push: %1 messages from %2 dropped unread, received %3 to %4 ms: %5")
                .arg(run.count)
                .arg(run.host)
                .arg(run.firstMs)
                .arg(run.lastMs)
                .arg(run.reason));
    emit messagesDropped(run.count, run.firstMs, run.lastMs, run.host, run.reason);
}

// Texts still waiting when the controller stops are never handled: said as
// a drop, like any other.
void PushController::_dropInbox(const QString &reason)
{
    // An open drop run is reported first, which keeps the runs in arrival order.
    _endDropRun();
    if (_inbox.empty())
        return;
    DropRun run;
    for (const Received &r : _inbox) {
        // Waiting texts are grouped by consecutive host: hosts A, A, B, A give runs of 2, 1 and 1,
        // each logged and signalled with the given reason.
        if (run.count > 0 && r.host != run.host) {
            _dropRun = run;
            _endDropRun();
            run = DropRun{};
        }
        if (run.count == 0) {
            run.firstMs = r.atMs;
            run.host = r.host;
            run.reason = reason;
        }
        ++run.count;
        run.lastMs = r.atMs;
    }
    _inbox.clear();
    _inboxBytes = 0;
    _dropRun = run;
    _endDropRun();
}

void PushController::_handleMessage(const QString &text, const QString &host, bool inSlice)
{
    const push::PushMessage message = push::readPushMessage(text);
    switch (message.kind) {
    case push::PushMessage::Kind::TooLarge:
        logLine(QStringLiteral("Push: message of %1 characters dropped (limit %2 bytes)").arg(text.size()).arg(MaxMessageBytes));
        return;
    case push::PushMessage::Kind::HeartbeatEcho:
        _missedHeartbeats = 0;
        return;
    case push::PushMessage::Kind::PlainText:
        // Plain text is shown only when it came from the current host.
        if (host == _urlHost)
            _snack(text, 1000, SnackTone::BlackOnWhite);
        return;
    case push::PushMessage::Kind::NotAnObject:
        logLine(QStringLiteral("Push: message dropped: not a JSON object"));
        return;
    case push::PushMessage::Kind::BadSample:
        logLine(QStringLiteral("Push: message dropped: ") + message.error);
        return;
    case push::PushMessage::Kind::Sample:
        break;
    }

    const std::optional<PcTHSensorData> &sample = message.sample;
    // Fired with the host it came from: a sample that waited through an
    // address change is the old host's, and the alarm side tells them apart.
    _bus.fire(SonavelEvent{*sample, host});
    // Records and notices are the shown host's; those of the host left
    // behind were cleared with the change.
    if (host != _urlHost)
        return;
    // The state matches offline in any letter case.
    const bool offline = sample->state.compare(QLatin1String("offline"), Qt::CaseInsensitive) == 0;
    _addPushRecord(sample->isAlarm, sample->address, sample->message, sample->id, offline);
    if (sample->isAlarm) {
        const QString notice = QStringLiteral("⚠") + globals::tr(QStringLiteral("报警提醒"), QStringLiteral("Alarm"))
                               + globals::tr(QStringLiteral("："), QStringLiteral(": "))
                               + _alarmDeviceLabel(sample->id, sample->address) + QStringLiteral(" ") + sample->message;
        // Inside a slice, the notice waits for _flushSliceNotices, and any later alarm in the same
        // slice replaces it.
        if (inSlice)
            _sliceAlarmNotice = SnackBarRequest{notice, AlarmNoticeMs, SnackTone::Red};
        else
            _snack(notice, AlarmNoticeMs, SnackTone::Red);
    }
    // An offline device gets its own toast at once; other addresses are batched by
    // AddressUpdateToastManager.
    if (offline)
        ToastUtil::show(globals::tr(QStringLiteral("设备"), QStringLiteral("Device")) + sample->address + QStringLiteral(" ")
                        + globals::tr(QStringLiteral("已断开连接"), QStringLiteral("disconnected")));
    else
        _addressUpdates->showAddressUpdateToast(sample->address);
}

void PushController::clearRecords()
{
    // No signal is sent when nothing changes; recordAdded also announces that the records were
    // cleared.
    if (_records.isEmpty())
        return;
    _records.clear();
    emit recordAdded();
}

void PushController::_addPushRecord(bool isAlarm, const QString &address, const QString &message,
                                    const QString &deviceId, bool offline)
{
    // Newest first; each record keeps the host that was current when it was added.
    _records.prepend(PushRecord{QDateTime::currentMSecsSinceEpoch(), message, isAlarm, address, deviceId,
                                _urlHost, offline});
    // Past MaxRecords, the oldest record is dropped.
    if (_records.size() > MaxRecords)
        _records.removeLast();
    emit recordAdded();
}

// --- end -----------------------------------------------------------------------------------

void PushController::dispose()
{
    // Runs only once; the destructor calls it as well, so an earlier explicit call is not
    // repeated.
    if (_disposed)
        return;
    // Texts still waiting are reported as dropped with this reason.
    _dropInbox(globals::tr(QStringLiteral("控制台关闭时尚未处理"), QStringLiteral("Not handled before the console closed")));
    _disposed = true;
    _stopHeartbeat();
    if (_connected)
        _socket->close(1000, globals::tr(QStringLiteral("页面销毁"), QStringLiteral("Page destroyed")));
    // Cleared directly rather than through _setConnected, so disposal emits no connectedChanged.
    _connected = false;
    _connectedChannel = 0;
}
