/*
 * Fetches the device list from the host over either channel and keeps it current. Over LAN, a GET
 * body is decoded into DeviceDetailCustom entries, on a worker thread once it reaches
 * OffThreadListBytes. Over the cloud, a function reply is first unwrapped to an array and then
 * parsed the same way. DeviceListController notes the route number before each fetch and drops the
 * answer if the route changed meanwhile; otherwise it replaces the DeviceStore's list and records
 * the outcome in _finish, whose failure count drives retryDelayMs. Pushed samples and address
 * changes arrive over the EventBus, property writes go through the LatestWriteQueue, and the
 * device cache is read once per path for the whole process.
 */
#include "device/DeviceListController.h"

#include <QFuture>
#include <QJsonDocument>
#include <QPromise>
#include <QThreadPool>
#include <QUrl>

#include <memory>

#include <qcoro/qcorofuture.h>

#include "app/AppConfig.h"
#include "app/Globals.h"
#include "app/Session.h"
#include "device/DeviceKinds.h"
#include "device/DeviceStore.h"
#include "event/Events.h"
#include "net/ApiService.h"
#include "net/FunctionIds.h"
#include "net/HttpService.h"
#include "net/LatestWriteQueue.h"
#include "util/Log.h"

namespace devicelist {

// Stops at the first bad element, so the error can name its index. For [{...}, 5] nothing is
// returned and the error reads "element 1: element is not an object".
std::optional<QList<DeviceDetailCustom>> parseDeviceList(const QJsonArray &array, QString *error)
{
    QList<DeviceDetailCustom> list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        QString problem;
        std::optional<DeviceDetailCustom> entry;
        if (!element.isObject())
            problem = QStringLiteral("element is not an object");
        else
            entry = DeviceDetailCustom::fromJson(element.toObject(), &problem);
        if (!entry) {
            if (error)
                *error = QStringLiteral("element %1: ").arg(i) + problem;
            return std::nullopt;
        }
        list.append(std::move(*entry));
    }
    return list;
}

// The text is re-encoded as UTF-8 only because QJsonDocument parses bytes. Invalid JSON and valid
// JSON that is not an array fail with different messages.
std::optional<QJsonArray> decodeLanBody(const QString &body, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("FormatException: ") + parseError.errorString();
        return std::nullopt;
    }
    if (!doc.isArray()) {
        if (error)
            *error = QStringLiteral("the device list is not an array");
        return std::nullopt;
    }
    return doc.array();
}

namespace {

// A non-empty array whose first element is itself an array carries the
// list in that first element.
QJsonArray innerList(const QJsonArray &array)
{
    if (!array.isEmpty() && array.first().isArray())
        return array.first().toArray();
    return array;
}

CloudUnwrap list(const QJsonArray &array)
{
    CloudUnwrap u;
    u.outcome = CloudUnwrap::Outcome::List;
    u.list = array;
    return u;
}

CloudUnwrap failure(const QString &error)
{
    CloudUnwrap u;
    u.outcome = CloudUnwrap::Outcome::Failure;
    u.error = error;
    return u;
}

// Text that is itself JSON. An array becomes the list as it stands, without innerList. A literal
// null is NoList, the default outcome of CloudUnwrap. Anything else, including text that does not
// parse, is a Failure.
CloudUnwrap fromText(const QString &text)
{
    QString error;
    const std::optional<QJsonValue> value = parseJsonValue(text, &error);
    if (!value)
        return failure(QStringLiteral("FormatException: ") + error);
    if (value->isArray())
        return list(value->toArray());
    if (value->isNull())
        return CloudUnwrap{};
    return failure(QStringLiteral("the decoded reply is not a list"));
}

} // namespace

// Error and Text replies are settled in the switch; a Json reply falls through and is judged by
// its shape. An array, or an object's "result" array, is unwrapped one level by innerList, and a
// JSON string is parsed as text. Any other shape, including an object without an array "result",
// is NoList rather than Failure.
CloudUnwrap unwrapCloudReply(const ReplyValue &reply)
{
    switch (reply.kind()) {
    case ReplyValue::Kind::Error:
        return failure(reply.errorMessage());
    case ReplyValue::Kind::Text:
        return fromText(reply.rawText());
    case ReplyValue::Kind::Json:
        break;
    }
    const QJsonValue &value = reply.jsonValue();
    if (value.isArray())
        return list(innerList(value.toArray()));
    if (value.isString())
        return fromText(value.toString());
    if (value.isObject()) {
        const QJsonValue result = value.toObject().value(QLatin1String("result"));
        if (result.isArray())
            return list(innerList(result.toArray()));
    }
    return CloudUnwrap{};
}

LanListDecode decodeLanList(const QByteArray &body, const QByteArray &contentType)
{
    LanListDecode result;
    std::optional<QJsonArray> array;
    const QByteArray type = contentType.toLower();
    // The fast path parses the raw bytes when no charset is declared or the charset is UTF-8,
    // quoted or not. This skips turning a large body into text. If that parse fails or gives no
    // array, the body is decoded by its declared charset and parsed again, and only that second
    // attempt's error is reported.
    if (!type.contains("charset=") || type.contains("charset=utf-8") || type.contains("charset=\"utf-8\"")) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error == QJsonParseError::NoError && doc.isArray())
            array = doc.array();
    }
    if (!array)
        array = decodeLanBody(HttpService::decodeBody(body, contentType), &result.error);
    if (!array)
        return result;
    // Counts the array's elements even when parseDeviceList then rejects one of them.
    result.entries = array->size();
    result.list = parseDeviceList(*array, &result.error);
    return result;
}

QCoro::Task<std::optional<QList<DeviceDetailCustom>>> fetchAllDevicesLan(ApiService &api)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    const QString lanIp = api.session().lanIp();
    url.setHost(lanIp);
    url.setPort(8002);
    url.setPath(QStringLiteral("/getAllDeviceDetailCustom"));
    // An empty or malformed session address stops here, before any request is made; the port and
    // path are fixed.
    if (!url.isValid() || url.host().isEmpty()) {
        logLine(QStringLiteral("Error: invalid LAN address \"") + lanIp + QStringLiteral("\""));
        co_return std::nullopt;
    }

    const HttpService::Response response =
        co_await api.http().get(url, {}, api.lanTimeoutMs(), api.lanDeadlineMs());
    if (!response.transportOk) {
        logLine(QStringLiteral("Error: Failed to load data: ") + response.errorString);
        co_return std::nullopt;
    }
    if (response.status != 200) {
        logLine(QStringLiteral("Error: Failed to load data"));
        co_return std::nullopt;
    }
    LanListDecode decoded;
    if (response.body.size() < OffThreadListBytes) {
        decoded = decodeLanList(response.body, response.contentType);
    } else {
        // The promise is shared with the worker, which fills it while this coroutine is suspended.
        // body and contentType are copied into the lambda so the worker needs nothing from
        // response. Awaiting the future resumes here once finish() has run.
        auto promise = std::make_shared<QPromise<LanListDecode>>();
        QFuture<LanListDecode> future = promise->future();
        promise->start();
        const QByteArray body = response.body;
        const QByteArray contentType = response.contentType;
        QThreadPool::globalInstance()->start([promise, body, contentType] {
            promise->addResult(decodeLanList(body, contentType));
            promise->finish();
        });
        decoded = co_await future;
    }
    if (!decoded.list) {
        logLine(QStringLiteral("Error: ") + decoded.error);
        co_return std::nullopt;
    }
    // Sizes only: a whole site's list would flood the log with host text.
    logLine(QStringLiteral("Device list: %1 bytes, %2 entries").arg(response.body.size()).arg(decoded.entries));
    std::optional<QList<DeviceDetailCustom>> list = std::move(decoded.list);
    co_return list;
}

// The coroutine lambda captures nothing and takes everything as parameters. Parameters are copied
// into the coroutine frame, whereas captures would live in the lambda temporary that dies at the
// end of this statement. The QPointer skips the callback once context has been destroyed during
// the fetch.
void autoGetAllDevicesLan(ApiService &api, std::function<void(QList<DeviceDetailCustom>)> onList, QObject *context)
{
    [](ApiService &api, std::function<void(QList<DeviceDetailCustom>)> onList, QPointer<QObject> context) -> QCoro::Task<void> {
        std::optional<QList<DeviceDetailCustom>> list = co_await fetchAllDevicesLan(api);
        if (list && context)
            onList(std::move(*list));
    }(api, std::move(onList), QPointer<QObject>(context));
}

QString alarmSwitchProperty(AlarmSwitch which)
{
    return which == AlarmSwitch::Temperature ? QStringLiteral("temp_alarm_switch") : QStringLiteral("humi_alarm_switch");
}

} // namespace devicelist

DeviceListController::DeviceListController(EventBus &eventBus, DeviceStore &store, ApiService &api,
                                           LatestWriteQueue &writes, QObject *parent)
    : QObject(parent), _eventBus(eventBus), _store(store), _api(api), _writes(writes), _session(api.session())
{
    // The previous host's devices must not stay on screen looking live, nor
    // lend their ids to writes that would now go to another host.
    connect(&_session, &Session::routeChanged, this, [this] { _store.clear(); });
}

DeviceListController::~DeviceListController() = default;

void DeviceListController::start(const QString &cachePath)
{
    // Pushed samples update entries through the store between full fetches.
    _sonavelEventSubscription = _eventBus.on<SonavelEvent>([this](const SonavelEvent &event) {
        _store.applySample(event.data);
    });
    // The session has already switched to the event's address.
    _lanIpChangedSubscription = _eventBus.on<LanIpChangedEvent>([this](const LanIpChangedEvent &) {
        // The redraw is requested before the new fetch starts, so the page reacts to the new
        // address without waiting for the reply.
        emit redrawRequested();
        updateDevices();
    });
    updateDevices();
    _loadCache(cachePath.isEmpty() ? DeviceCache::defaultPath() : cachePath);
}

// The route number is taken before the request, so an answer arriving after the host or channel
// changed cannot replace the new route's list. The QPointer check comes first, because a destroyed
// controller's _session cannot be read.
QCoro::Task<void> DeviceListController::updateDevices()
{
    QPointer<DeviceListController> self(this);
    if (_session.isCloud()) {
        co_await _updateDevicesCloud();
        co_return;
    }
    const quint64 route = _session.routeNumber();
    std::optional<QList<DeviceDetailCustom>> list = co_await devicelist::fetchAllDevicesLan(_api);
    if (!self)
        co_return;
    if (!_session.isCurrent(route)) {
        logLine(QStringLiteral("Device list of a previous route dropped"));
        co_return;
    }
    if (list)
        _store.replaceAll(std::move(*list));
    // A failed LAN fetch leaves the store's list as it was; only the outcome and the failure count
    // change.
    _finish(list ? FetchOutcome::Replaced : FetchOutcome::Failed);
}

// Replaced and NoList both reset the count, so retryDelayMs starts over after any answer; only
// Failed lengthens the run.
void DeviceListController::_finish(FetchOutcome outcome)
{
    _lastOutcome = outcome;
    _failuresInRow = outcome == FetchOutcome::Failed ? _failuresInRow + 1 : 0;
    emit fetchFinished(outcome == FetchOutcome::Replaced);
}

// An empty gateway id fails without sending a request. Unlike on LAN, a reply naming no device is
// NoList and keeps the grid, while a reply that cannot be unwrapped or parsed is Failed.
QCoro::Task<void> DeviceListController::_updateDevicesCloud()
{
    QPointer<DeviceListController> self(this);
    const QString gatewayId = _session.cloudGatewayId();
    if (gatewayId.isEmpty()) {
        logLine(QStringLiteral("Cloud mode: currentCloudGatewayId is empty"));
        _finish(FetchOutcome::Failed);
        co_return;
    }
    const QJsonObject noProperties;
    const quint64 route = _session.routeNumber();
    const ReplyValue reply = co_await _api.invokeFunctions(
        QStringLiteral("getAllDeviceDetailCustom"), noProperties, gatewayId);
    if (!self)
        co_return;
    if (!_session.isCurrent(route)) {
        logLine(QStringLiteral("Device list of a previous route dropped"));
        co_return;
    }

    const auto failed = [this](const QString &error) {
        logLine(QStringLiteral("Cloud updateDevices error: ") + error);
        logLine(QStringLiteral("Stack: DeviceListController::updateDevices (cloud) <- getAllDeviceDetailCustom"));
        _finish(FetchOutcome::Failed);
    };
    const devicelist::CloudUnwrap unwrapped = devicelist::unwrapCloudReply(reply);
    if (unwrapped.outcome == devicelist::CloudUnwrap::Outcome::Failure) {
        failed(unwrapped.error);
        co_return;
    }
    QList<DeviceDetailCustom> list;
    // An empty or absent array skips parsing and reaches the NoList branch with an empty list.
    if (!unwrapped.list.isEmpty()) {
        QString error;
        std::optional<QList<DeviceDetailCustom>> parsed = devicelist::parseDeviceList(unwrapped.list, &error);
        if (!parsed) {
            failed(error);
            co_return;
        }
        list = std::move(*parsed);
        logLine(QStringLiteral("[Cloud] parsed deviceDetailCustoms length: ") + QString::number(list.size()));
    }
    if (list.isEmpty()) {
        // The host answered but named no device: the grid keeps what it has.
        _finish(FetchOutcome::NoList);
        co_return;
    }
    for (const DeviceDetailCustom &entry : list) {
        if (entry.productType == QLatin1String("TEMPERATURE_HUMIDITY"))
            logPayload(QStringLiteral("[AutoRefresh] ") + entry.deviceDetail.name + QStringLiteral(": temp=")
                    + devicekinds::formatLimit(entry.temp) + QStringLiteral(", humi=") + devicekinds::formatLimit(entry.humi));
    }
    _store.replaceAll(std::move(list));
    _finish(FetchOutcome::Replaced);
}

// Doubles the first delay once for each failure after the first, until the cap is reached. With
// 5000 ms the cap is 300000: 0 or 1 failures give 5000 and 3 give 20000. With 8 failures the loop
// stops at 320000, which qMin cuts to 300000. A firstMs below 1 is raised to 1, and the qint64
// arithmetic keeps first * 60 from overflowing int.
int DeviceListController::retryDelayMs(int firstMs) const
{
    const qint64 first = qMax(1, firstMs);
    const qint64 last = first * MaxRetryFactor;
    qint64 delay = first;
    for (int failure = 1; failure < _failuresInRow && delay < last; ++failure)
        delay *= 2;
    return int(qMin(delay, last));
}

// The key joins the device id with the property names in the order they were inserted, for example
// "WRITE_PROPERTY:d1:temp_alarm_switch". Writes of the same property set to the same device
// therefore share one key.
void DeviceListController::writeProperty(const QString &deviceId, const OrderedJsonObject &properties)
{
    OrderedJsonObject request;
    request.insert(QStringLiteral("deviceId"), deviceId);
    request.insert(QStringLiteral("properties"), properties.toJsonText());
    // Not awaited: the outcome is neither shown nor logged. Writes of the
    // same properties of one device reach the host in order, newest last, so
    // a switch flipped twice cannot end up reversed on the host.
    const QString key = QStringLiteral("WRITE_PROPERTY:") + deviceId + QLatin1Char(':')
        + properties.keys().join(QLatin1Char(','));
    ApiService &api = _api;
    // The lambda holds a reference to the ApiService and its own copy of the request, so it can
    // run after this call returns; the host's reply is dropped.
    _writes.submit(key, [&api, request] {
        return LatestWriteQueue::ignoreReply(
            api.invokeFunctions(QString::fromLatin1(FunctionIds::WriteProperty), request, QString()));
    });
}

void DeviceListController::writeAlarmSwitch(const QString &deviceId, devicelist::AlarmSwitch which, bool on)
{
    QJsonObject properties;
    properties.insert(devicelist::alarmSwitchProperty(which), on);
    writeProperty(deviceId, properties);
}

void DeviceListController::silenceAlarm(const QString &deviceId, QObject *screen)
{
    globals::onFunction(_api, deviceId, QString::fromLatin1(FunctionIds::CloseVoiceAlarm), screen);
}

namespace {
// The cache is written by no one while the console runs, so one read per
// file serves every page built afterwards (a page rebuild used to open the
// database each time).
QHash<QString, DeviceHierarchy> &cacheReads()
{
    // A function-local static created on first use. It is keyed by the exact path string, so two
    // spellings of one file are read twice.
    static QHash<QString, DeviceHierarchy> reads;
    return reads;
}
} // namespace

void DeviceListController::_loadCache(const QString &path)
{
    // A hit copies the remembered hierarchy and opens no DeviceCache, so _cache stays null for
    // this controller.
    const auto known = cacheReads().constFind(path);
    if (known != cacheReads().cend()) {
        _hierarchy = *known;
        _cacheLoaded = true;
        return;
    }
    _cache = std::make_unique<DeviceCache>();
    QString error;
    // A failed open or read logs and returns with _cacheLoaded false and nothing remembered, so
    // the next controller started with this path tries the file again.
    if (!_cache->open(path, &error)) {
        logLine(QStringLiteral("Device cache unavailable (") + path + QStringLiteral("): ") + error);
        return;
    }
    const std::optional<QList<DeviceDetail>> records = _cache->readAll(&error);
    if (!records) {
        logLine(QStringLiteral("Device cache read abandoned: ") + error);
        return;
    }
    // Only a complete read is sorted and remembered; _cache keeps the opened cache for this
    // controller's lifetime.
    _hierarchy = sortByParent(*records);
    _cacheLoaded = true;
    cacheReads().insert(path, _hierarchy);
    // The hierarchy is shown nowhere: the cards need no redraw for it.
}
