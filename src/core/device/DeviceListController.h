#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "bean/DeviceDetailCustom.h"
#include "device/DeviceCache.h"
#include "event/EventBus.h"
#include "net/ReplyValue.h"
#include "util/OrderedJson.h"

class ApiService;
class LatestWriteQueue;

// Fetching, unwrapping and applying the device list, without a screen.
namespace devicelist {

// Every element must be an object that reads as a DeviceDetailCustom; one
// bad element rejects the whole list.
std::optional<QList<DeviceDetailCustom>> parseDeviceList(const QJsonArray &array, QString *error = nullptr);

// The LAN body: a JSON array of device list elements.
std::optional<QJsonArray> decodeLanBody(const QString &body, QString *error = nullptr);

// The LAN list reply as it arrived: a UTF-8 body (the usual case) is parsed
// from its bytes, anything else as the text its declared charset gives.
// Pure, so a large site's list can be decoded off the UI thread.
struct LanListDecode
{
    std::optional<QList<DeviceDetailCustom>> list;
    qsizetype entries = 0;   // elements in the reply, for the log
    QString error;
};
LanListDecode decodeLanList(const QByteArray &body, const QByteArray &contentType);
// Replies from this size on are decoded on a worker thread: a 2,000-device
// site is several MiB and would hold the window for longer than a frame.
inline constexpr qsizetype OffThreadListBytes = 256 * 1024;

// The cloud reply, unwrapped into the array of elements it carries.
struct CloudUnwrap
{
    enum class Outcome { List, NoList, Failure };
    Outcome outcome = Outcome::NoList;
    QJsonArray list;
    QString error;   // for Failure
};
CloudUnwrap unwrapCloudReply(const ReplyValue &reply);

// GET "/getAllDeviceDetailCustom" on the current LAN address. Nothing on
// failure (logged as "Error: " + error).
QCoro::Task<std::optional<QList<DeviceDetailCustom>>> fetchAllDevicesLan(ApiService &api);
// The callback form: `onList` runs only on success.
void autoGetAllDevicesLan(ApiService &api, std::function<void(QList<DeviceDetailCustom>)> onList, QObject *context);

// A device's two alarm switches as the card and the detail page know them.
enum class AlarmSwitch { Temperature, Humidity };
// The property the host names the switch by.
QString alarmSwitchProperty(AlarmSwitch which);

} // namespace devicelist

class DeviceStore;
class Session;

// The live list's logic: fetch over the current channel, pushed samples,
// address changes, property writes and the device cache. The page owns one
// and stays thin; destroying it cancels its subscriptions and drops any
// reply still on its way.
class DeviceListController : public QObject
{
    Q_OBJECT
public:
    // Fetches and writes through `api` (on its session's route); property
    // writes queue on `writes`.
    DeviceListController(EventBus &eventBus, DeviceStore &store, ApiService &api, LatestWriteQueue &writes,
                         QObject *parent = nullptr);
    ~DeviceListController() override;

    // Subscribes, fetches and reads the device cache (`cachePath` empty:
    // the default location).
    void start(const QString &cachePath = QString());

    QCoro::Task<void> updateDevices();
    // Fire and forget: {"deviceId": id, "properties": JSON text of the map},
    // the map's members in the order they were built.
    void writeProperty(const QString &deviceId, const OrderedJsonObject &properties);
    // One alarm switch of one device, as a property write.
    void writeAlarmSwitch(const QString &deviceId, devicelist::AlarmSwitch which, bool on);
    // Silences the device's audible-visual alarm ("close_voice_alarm"); the
    // host's answer is reported to `screen` while it exists.
    void silenceAlarm(const QString &deviceId, QObject *screen);

    // How the last fetch ended: a new list, an answer that carried no
    // device (the grid is kept), or a failure.
    enum class FetchOutcome { Replaced, NoList, Failed };
    FetchOutcome lastFetchOutcome() const { return _lastOutcome; }

    // How long to wait before fetching again by itself after a failure: a
    // host that keeps refusing (a list past the size limit, garbage, no
    // answer) is asked after `firstMs`, then twice as long after each
    // failure in a row up to MaxRetryFactor times `firstMs` (5 s to 5 min);
    // any answer starts over. Asking a host that sends hundreds of MiB
    // every 5 s would keep the console busy with nothing but refusing it.
    static constexpr int FirstRetryMs = 5000;
    static constexpr int MaxRetryFactor = 60;
    int retryDelayMs(int firstMs = FirstRetryMs) const;
    int failuresInRow() const { return _failuresInRow; }

    const DeviceHierarchy &cacheHierarchy() const { return _hierarchy; }
    bool cacheLoaded() const { return _cacheLoaded; }

signals:
    // Something other than one entry changed (address change, cache read).
    void redrawRequested();
    void fetchFinished(bool replaced);

private:
    QCoro::Task<void> _updateDevicesCloud();
    void _loadCache(const QString &path);
    void _finish(FetchOutcome outcome);

    EventBus &_eventBus;
    DeviceStore &_store;
    ApiService &_api;
    LatestWriteQueue &_writes;
    Session &_session;
    Subscription _sonavelEventSubscription;
    Subscription _lanIpChangedSubscription;
    std::unique_ptr<DeviceCache> _cache;
    DeviceHierarchy _hierarchy;
    bool _cacheLoaded = false;
    FetchOutcome _lastOutcome = FetchOutcome::Failed;
    int _failuresInRow = 0;
};
