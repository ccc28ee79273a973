/*
 * Serializes batch alarm limits and checks them before they are applied across a site.
 * siteSwitches counts, over the device store, the temperature and humidity sensors and how many
 * have each alarm switch on. switchOffs combines those counts with the limits to tell how many
 * switches a batch would turn off. validate parses the four limit texts through parseDecimal and
 * returns the first message to show, or nothing when the limits pass.
 */
#include "management/BatchLimits.h"

#include "bean/DeviceDetailCustom.h"
#include "device/DeviceKinds.h"
#include "device/DeviceStore.h"

#include <cmath>
#include <utility>

OrderedJsonObject BatchLimits::toJsonObject() const
{
    // The four limits are always written, in this key order; an alarm flag appears only when it
    // has been set, so an unset flag leaves its key out.
    OrderedJsonObject object;
    object.insert(QStringLiteral("tempMin"), tempMin)
        .insert(QStringLiteral("tempMax"), tempMax)
        .insert(QStringLiteral("humidityMin"), humidityMin)
        .insert(QStringLiteral("humidityMax"), humidityMax);
    if (tempAlarmEnabled)
        object.insert(QStringLiteral("tempAlarmEnabled"), *tempAlarmEnabled);
    if (humidityAlarmEnabled)
        object.insert(QStringLiteral("humidityAlarmEnabled"), *humidityAlarmEnabled);
    return object;
}

QString BatchLimits::toJsonText() const
{
    return toJsonObject().toJsonText();
}

namespace batchlimits {

bool reaches(const DeviceDetailCustom &entry)
{
    const DeviceDetail &detail = entry.deviceDetail;
    return devicekinds::runningViewKind(detail.productId, detail.id, entry.productType)
           == devicekinds::RunningViewKind::TemperatureHumidity;
}

SiteAlarmSwitches siteSwitches(const DeviceStore &store)
{
    SiteAlarmSwitches site;
    for (qsizetype i = 0; i < store.size(); ++i) {
        const DeviceDetailCustom &entry = store.at(i);
        if (!reaches(entry))
            continue;
        // Each reached device counts once as a temperature sensor and once as a humidity sensor,
        // whatever its switches.
        ++site.temperature.sensors;
        ++site.humidity.sensors;
        site.temperature.on += entry.isAlarmTempSwitch ? 1 : 0;
        site.humidity.on += entry.isAlarmHumiSwitch ? 1 : 0;
    }
    return site;
}

AlarmSwitchOffs switchOffs(const BatchLimits &limits, const SiteAlarmSwitches &site)
{
    AlarmSwitchOffs offs;
    // Comparing the optional with false is true only for a flag set to false; an unset flag never
    // counts as switching off. E.g. tempAlarmEnabled false with 3 of 5 sensors switched on gives
    // temperature 3.
    offs.temperatureOff = limits.tempAlarmEnabled == false;
    offs.humidityOff = limits.humidityAlarmEnabled == false;
    offs.temperature = offs.temperatureOff ? site.temperature.on : 0;
    offs.humidity = offs.humidityOff ? site.humidity.on : 0;
    // No reached device at all, e.g. an empty store, marks the site as unknown.
    offs.unknownSite = site.temperature.sensors == 0;
    return offs;
}

std::optional<double> parseDecimal(const QString &text)
{
    bool ok = false;
    // Leading and trailing spaces are ignored, so " 12.5 " parses as 12.5.
    const double value = text.trimmed().toDouble(&ok);
    // "nan" and "inf" parse, but would slip past every range check below.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QString> validate(const BatchLimits &limits)
{
    const auto a = parseDecimal(limits.tempMin);
    const auto b = parseDecimal(limits.tempMax);
    const auto c = parseDecimal(limits.humidityMin);
    const auto d = parseDecimal(limits.humidityMax);
    // Which field to mend, in the order the form shows them: with four
    // fields a bare "not a number" leaves the operator guessing.
    const std::pair<bool, const char *> fields[] = {
        {bool(a), "最低温度"}, {bool(b), "最高温度"}, {bool(c), "最低湿度"}, {bool(d), "最高湿度"}};
    for (const auto &[ok, caption] : fields) {
        if (!ok)
            return QStringLiteral("错误：请输入有效数字（%1）").arg(QString::fromUtf8(caption));
    }
    // Order checks come before range checks, so a minimum of 30 over a maximum of 20 reports the
    // inverted pair even when a value is also out of range.
    if (*a > *b)
        return QStringLiteral("错误：最低温度不能大于最高温度");
    const auto outside = [](double v, double low, double high) { return v < low || v > high; };
    if (outside(*a, kTempLowest, kTempHighest) || outside(*b, kTempLowest, kTempHighest))
        return QStringLiteral("错误：温度必须在 -80 ~ 1000");
    if (*c > *d)
        return QStringLiteral("错误：最低湿度不能大于最高湿度");
    if (outside(*c, kHumidityLowest, kHumidityHighest) || outside(*d, kHumidityLowest, kHumidityHighest))
        return QStringLiteral("错误：湿度必须在 0 ~ 100");
    return std::nullopt;
}

} // namespace batchlimits
