/*
 * Turns the detail page's host traffic into display values and request bodies. Live temperature
 * and humidity come either from a cloud property read, which readLiveValuesReply decodes, or from
 * the console's own list entry. liveReadingsOfEntry chooses captions and texts by the running view
 * kind that devicekinds gives for the device. parseLimits and thresholdMap turn the settings
 * dialog's four texts into the ordered property-write body, and changeDeviceName sends a rename as
 * a host function call. DeviceDetailApi keeps only a reference to its ApiService, so that service
 * must outlive it.
 */
#include "detail/DeviceDetailApi.h"

#include <QJsonArray>
#include <QStringList>

#include <cmath>

#include "app/Globals.h"
#include "bean/DeviceDetailCustom.h"
#include "device/DeviceKinds.h"
#include "device/DeviceListController.h"
#include "net/ApiService.h"
#include "net/FunctionIds.h"
#include "net/ReplyValue.h"

namespace detail {

namespace {

// The property names that readProperties asks for and that the reply decoder looks for, both as
// object members and as "property" values of list entries.
const QString kTemp = QStringLiteral("temp_current");
const QString kHumi = QStringLiteral("humi_current");

// The host reports numbers; a text value is shown as it came.
QString valueText(const QJsonValue &value)
{
    // An absent member or a JSON null gives an empty text, which means not reported; any other
    // value, numbers included, goes through jsonTextForm.
    if (value.isUndefined() || value.isNull())
        return QString();
    return jsonTextForm(value);
}

} // namespace

std::optional<LiveValues> readLiveValuesReply(const ReplyValue &reply)
{
    if (reply.isError())
        return std::nullopt;
    std::optional<QJsonValue> parsed;
    // A text reply is parsed here, while a reply that already carries JSON is used as it is;
    // either way only an object goes on.
    if (reply.isText())
        parsed = parseJsonValue(reply.rawText());
    else
        parsed = reply.jsonValue();
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonObject object = parsed->toObject();
    const QJsonValue status = object.value(QLatin1String("status"));
    // The status must be the number 200: {"status":"200"} is a string and is refused, and so is
    // {"status":201}.
    if (!status.isDouble() || status.toDouble() != 200)
        return std::nullopt;
    const QJsonValue result = object.value(QLatin1String("result"));
    LiveValues values;
    // Example: {"status":200,"result":{"temp_current":21.5}} gives a temperature from
    // jsonTextForm(21.5) and an empty humidity.
    if (result.isObject()) {
        values.temperature = valueText(result.toObject().value(kTemp));
        values.humidity = valueText(result.toObject().value(kHumi));
    } else if (result.isArray()) {
        // An entry that is not an object reads as an empty object and matches neither name; when a
        // name repeats, the last entry wins.
        for (const QJsonValue &entry : result.toArray()) {
            const QJsonObject item = entry.toObject();
            const QString property = item.value(QLatin1String("property")).toString();
            if (property == kTemp)
                values.temperature = valueText(item.value(QLatin1String("value")));
            else if (property == kHumi)
                values.humidity = valueText(item.value(QLatin1String("value")));
        }
    } else {
        // A result that is missing, null or a scalar makes the whole reply unusable, rather than
        // giving two empty texts.
        return std::nullopt;
    }
    return values;
}

LiveValues liveValuesOfEntry(const DeviceDetailCustom &entry)
{
    // Both values use the one-decimal running format, so 23.46 becomes "23.5".
    return LiveValues{devicekinds::formatRunningValue(entry.temp), devicekinds::formatRunningValue(entry.humi)};
}

namespace {

QString measured(bool present, double value, const QString &unit)
{
    // Example: present with 23.46 and " ℃" gives "23.5 ℃"; a missing, NaN or infinite value gives
    // "--" with no unit.
    if (!present || !std::isfinite(value))
        return QStringLiteral("--");
    return devicekinds::formatRunningValue(value) + unit;
}

LiveReading stateReading(const DeviceDetailCustom &entry, const QString &alarmZh, const QString &alarmEn,
                         const QString &normalZh, const QString &normalEn)
{
    // The one combined alarm flag both chooses the text and marks the reading.
    const bool alarm = entry.anyAlarm();
    return {globals::tr(QStringLiteral("状态"), QStringLiteral("State")),
            alarm ? globals::tr(alarmZh, alarmEn) : globals::tr(normalZh, normalEn), alarm};
}

} // namespace

QList<LiveReading> liveReadingsOfEntry(const DeviceDetailCustom &entry)
{
    using devicekinds::RunningViewKind;
    const DeviceDetail &device = entry.deviceDetail;
    // Every case returns, except Camera and Generic, which go on to the category's card columns
    // after the switch.
    switch (devicekinds::runningViewKind(device.productId, device.id, entry.productType)) {
    case RunningViewKind::TemperatureHumidity:
        return {{globals::tr(QStringLiteral("温度"), QStringLiteral("Temperature")),
                 measured(entry.hasTemp, entry.temp, QStringLiteral(" ℃")), entry.isAlarmTemp},
                {globals::tr(QStringLiteral("湿度"), QStringLiteral("Humidity")),
                 measured(entry.hasHumi, entry.humi, QStringLiteral(" %")), entry.isAlarmHumi}};
    case RunningViewKind::Power:
        return {stateReading(entry, QStringLiteral("市电断电"), QStringLiteral("POWER OFF"), QStringLiteral("市电正常"),
                             QStringLiteral("POWER NORMAL"))};
    case RunningViewKind::Smoke:
        return {stateReading(entry, QStringLiteral("烟雾报警"), QStringLiteral("SMOKE ALARM"), QStringLiteral("状态正常"),
                             QStringLiteral("SAFE"))};
    case RunningViewKind::WaterImmersion:
        return {stateReading(entry, QStringLiteral("水浸报警"), QStringLiteral("WATER ALARM"), QStringLiteral("状态正常"),
                             QStringLiteral("SAFE"))};
    case RunningViewKind::InfraredIntrusion:
        return {stateReading(entry, QStringLiteral("入侵报警"), QStringLiteral("INTRUSION ALARM"),
                             QStringLiteral("状态正常"), QStringLiteral("SAFE"))};
    case RunningViewKind::AudibleVisual: {
        LiveReading reading = stateReading(entry, QStringLiteral("报警"), QStringLiteral("ALARM"), QStringLiteral("正常"),
                                           QStringLiteral("SAFE"));
        // Keeps the state texts but replaces the "State" caption with the kind's own name.
        reading.caption = globals::tr(QStringLiteral("声光报警器"), QStringLiteral("Audible-visual Alarm"));
        return {reading};
    }
    case RunningViewKind::WindSpeed:
        // The host sends the wind speed as "temp".
        return {{globals::tr(QStringLiteral("风速"), QStringLiteral("Wind Speed")),
                 measured(entry.hasTemp, entry.temp, QStringLiteral(" m/s")), entry.anyAlarm()}};
    case RunningViewKind::Camera:
    case RunningViewKind::Generic:
        break;
    }
    const devicekinds::ColumnConfig config = devicekinds::cardColumnConfig(entry.productType);
    // A category without card columns, such as an unknown one, still gets a single alarm/normal
    // state reading instead of an empty row.
    if (config.names.isEmpty() || config.keys.isEmpty())
        return {stateReading(entry, QStringLiteral("告警中"), QStringLiteral("ALARM"), QStringLiteral("状态正常"),
                             QStringLiteral("NORMAL"))};
    QList<LiveReading> readings;
    // One reading per caption, not per key: UPS has one caption and the keys "alarm" and "state",
    // so it gets a single alarm-badge reading and "state" is never read.
    for (qsizetype i = 0; i < config.names.size(); ++i) {
        const devicekinds::ColumnValue value = devicekinds::genericColumnValue(config.keys.value(i), entry);
        readings.append({config.names.at(i), value.text, value.alarm});
    }
    return readings;
}

std::optional<Limits> parseLimits(const QString &tempMax, const QString &tempMin, const QString &humiMax,
                                  const QString &humiMin)
{
    const auto number = [](const QString &text) -> std::optional<double> {
        bool ok = false;
        // Blanks at either end are allowed, so " 30 " reads as 30; text that does not convert, or
        // that gives an infinite or NaN value, gives nothing.
        const double value = text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return std::nullopt;
        return value;
    };
    const auto hMax = number(humiMax);
    const auto hMin = number(humiMin);
    const auto tMax = number(tempMax);
    const auto tMin = number(tempMin);
    // All four fields must convert, so one bad field rejects the whole set; the code makes no
    // check that each min is below its max.
    if (!hMax || !hMin || !tMax || !tMin)
        return std::nullopt;
    return Limits{*tMax, *tMin, *hMax, *hMin};
}

OrderedJsonObject thresholdMap(bool tempSwitch, bool humiSwitch, const Limits &limits)
{
    OrderedJsonObject map;
    // Each insert returns the map, so the chain sets the order of the write; the min limits come
    // before the max limits, although Limits stores max first.
    map.insert(QStringLiteral("temp_alarm_switch"), tempSwitch)
        .insert(QStringLiteral("humi_alarm_switch"), humiSwitch)
        .insertFloating(QStringLiteral("temp_min"), limits.tempMin)
        .insertFloating(QStringLiteral("temp_max"), limits.tempMax)
        .insertFloating(QStringLiteral("humi_min"), limits.humiMin)
        .insertFloating(QStringLiteral("humi_max"), limits.humiMax);
    return map;
}

std::optional<QString> trimmedName(const QString &typed)
{
    // Example: "  Rack 2 " becomes "Rack 2", and "   " gives nothing.
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

bool isOnline(const QString &state)
{
    return state == QLatin1String("online");
}

QJsonObject DeviceDetailApi::renameProperties(const QString &deviceId, const QString &newName, const QString &orgName)
{
    QJsonObject properties;
    properties.insert(QStringLiteral("newName"), newName);
    properties.insert(QStringLiteral("orgName"), orgName);
    // The device id is sent under "subDeviceId".
    properties.insert(QStringLiteral("subDeviceId"), deviceId);
    return properties;
}

QCoro::Task<std::optional<LiveValues>> DeviceDetailApi::readProperties(QString deviceId)
{
    // The reply decoder accepts the two values in any order, so the order of this list does not
    // change the result.
    const QStringList names{kHumi, kTemp};
    const ReplyValue reply = co_await _api.readProperties(names, deviceId);
    co_return readLiveValuesReply(reply);
}

QCoro::Task<std::optional<DeviceDetailCustom>> DeviceDetailApi::readEntryLan(ApiService &api, QString deviceId)
{
    // The whole LAN list is fetched on every call; a failed fetch gives nothing, just as a device
    // that is not listed does.
    const std::optional<QList<DeviceDetailCustom>> list = co_await devicelist::fetchAllDevicesLan(api);
    if (!list)
        co_return std::nullopt;
    for (const DeviceDetailCustom &entry : *list) {
        // Linear scan by id; the first matching entry is returned.
        if (entry.deviceDetail.id == deviceId)
            co_return entry;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> DeviceDetailApi::changeDeviceName(QString deviceId, QString newName, QString orgName)
{
    const QJsonObject properties = renameProperties(deviceId, newName, orgName);
    const ReplyValue reply = co_await _api.invokeFunctions(
        QString::fromLatin1(FunctionIds::ChangeDeviceNameInGreendaoLan), properties, deviceId);
    // A transport error returns its message, and a reply that globals::isFailedOutcome rejects
    // returns its text form; only a reply that passes both checks counts as success.
    if (reply.isError())
        co_return reply.errorMessage();
    if (globals::isFailedOutcome(reply))
        co_return reply.textForm();
    co_return std::nullopt;
}

} // namespace detail
