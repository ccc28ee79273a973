/*
 * Produces the UPS readings and alarm thresholds the host reports. valuesAt computes each quantity
 * as a sum of sine waves of the clock plus a per-unit phase, so a unit gives the same values for
 * the same millisecond. Pinned overrides replace single values by name. call picks the device from
 * the request, answers non-UPS devices with an empty list, and wraps each list through envelope,
 * whose "data" is either text or an array depending on a switch. Raw bodies set by tests
 * short-circuit both functions.
 */
#include "UpsModule.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>
#include <numbers>

#include "SiteModel.h"
#include "SimUtil.h"

namespace hostsim {

using simutil::categoryOf;
using simutil::mix;
using simutil::round1;

namespace {

// One reported quantity. Its position in kQuantities must match its value's position in valuesAt.
struct Quantity
{
    int code;
    const char *name;
    const char *unit;
    double minLimit;   // the unit's own limits
    double maxLimit;
};

// Names are what the host's UPS driver reports; the alarm settings refer to them.
constexpr Quantity kQuantities[] = {
    {1, "输入电压", "V", 176.0, 264.0},
    {2, "输出电压", "V", 207.0, 233.0},
    {3, "输入频率", "Hz", 45.0, 55.0},
    {4, "输出负载", "%", 0.0, 90.0},
    {5, "电池容量", "%", 20.0, 100.0},
    {6, "电池电压", "V", 200.0, 260.0},
    {7, "UPS温度", "°C", 0.0, 40.0},
    {8, "后备时间", "min", 0.0, 0.0},
};

double wave(double seconds, double periodSeconds, double phase)
{
    // A sine ranging from -1 to 1, with its period given in seconds.
    return std::sin(2.0 * std::numbers::pi * seconds / periodSeconds + phase);
}

// A fixed phase per unit so two UPS do not move in step.
double phaseOf(const QString &deviceId)
{
    // The hash uses seed 7, is reduced to 0..999 and is scaled to a full turn. A remainder of 250
    // gives a phase of π/2.
    return double(qHash(deviceId, 7u) % 1000u) / 1000.0 * 2.0 * std::numbers::pi;
}


} // namespace

qint64 UpsModule::now() const
{
    return _clock ? _clock() : QDateTime::currentMSecsSinceEpoch();
}

void UpsModule::setValueOverride(const QString &name, std::optional<double> value)
{
    if (value)
        _overrides.insert(name, *value);
    else
        _overrides.remove(name);
}

QJsonArray UpsModule::valuesAt(const QString &deviceId, qint64 ms) const
{
    const double s = double(ms) / 1000.0;
    const double p = phaseOf(deviceId);
    // Load swings over twenty minutes with a faster ripple; its peaks pass
    // the host's 80 % threshold for a few minutes, the unit's own 90 % never.
    const double load = 58.0 + 18.0 * wave(s, 1200, p) + 6.0 * wave(s, 170, 2 * p);
    const double input = 221.0 + 7.0 * wave(s, 900, p + 1) + 2.0 * wave(s, 61, p);
    // Output sags and temperature rises as load goes above its mean of 58. At the maximum load of
    // 58 + 18 + 6 = 82, output drops by 0.48 V. The minimum load is 34.
    const double output = 220.0 + 0.8 * wave(s, 300, p) - 0.02 * (load - 58.0);
    const double freq = 50.0 + 0.15 * wave(s, 240, p + 2);
    const double temp = 29.0 + 3.0 * wave(s, 3600, p) + 0.08 * (load - 58.0);
    // Capacity runs from 94 to 100, so the clamp below only matters at the crest.
    const double capacity = 97.0 + 3.0 * wave(s, 5400, p);
    const double battery = 218.0 + 0.12 * capacity;
    // Backup minutes scale with capacity over load, with load floored at 10. At capacity 97 and
    // load 58: 180 × 0.97 × 60 / 58 ≈ 180.6.
    const double backup = 180.0 * capacity / 100.0 * 60.0 / std::max(load, 10.0);
    // The order follows kQuantities, index for index.
    const double values[] = {input, output, freq, load, std::min(capacity, 100.0), battery, temp, backup};

    QJsonArray list;
    for (size_t i = 0; i < std::size(kQuantities); ++i) {
        const Quantity &q = kQuantities[i];
        const QString name = QString::fromUtf8(q.name);
        // An override is printed as given; its only rounding is the one-decimal text below.
        const double v = _overrides.contains(name) ? _overrides.value(name) : round1(values[i]);
        QJsonObject o;
        o.insert(QStringLiteral("code"), q.code);
        o.insert(QStringLiteral("name"), name);
        // The driver writes values as text.
        o.insert(QStringLiteral("value"), QString::number(v, 'f', 1));
        o.insert(QStringLiteral("unit"), QString::fromUtf8(q.unit));
        o.insert(QStringLiteral("minLimit"), q.minLimit);
        o.insert(QStringLiteral("maxLimit"), q.maxLimit);
        list.append(o);
    }
    return list;
}

QJsonArray UpsModule::alarmSettings(const QString &deviceId) const
{
    // Stricter than the unit: voltage band of the grid code, load kept
    // below 80 %, a cooler room. Frequency has only an upper threshold.
    struct Setting { int code; const char *name; std::optional<double> min, max; };
    const Setting settings[] = {
        {1, "输入电压", 187.0, 242.0},
        {3, "输入频率", std::nullopt, 51.0},
        {4, "输出负载", 0.0, 80.0},
        {7, "UPS温度", 5.0, 35.0},
    };
    QJsonArray list;
    for (const Setting &s : settings) {
        QJsonObject o;
        // Sensor ids join the device id and the quantity code: "ups1-4" for the load of device
        // "ups1".
        o.insert(QStringLiteral("sensorId"), QString(deviceId + QLatin1Char('-') + QString::number(s.code)));
        o.insert(QStringLiteral("isEnabled"), true);
        // Absent bounds leave their key out instead of sending null.
        if (s.min)
            o.insert(QStringLiteral("minValue1"), *s.min);
        if (s.max)
            o.insert(QStringLiteral("maxValue1"), *s.max);
        o.insert(QStringLiteral("upsPropertyName"), QString::fromUtf8(s.name));
        o.insert(QStringLiteral("upsPropertyCode"), s.code);
        list.append(o);
    }
    return list;
}

HostSimulator::FunctionReply UpsModule::envelope(const QJsonArray &list) const
{
    QJsonObject o;
    o.insert(QStringLiteral("total"), list.size());
    if (_dataAsArray)
        o.insert(QStringLiteral("data"), list);
    else
        o.insert(QStringLiteral("data"), QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    return json(o);
}

std::optional<HostSimulator::FunctionReply> UpsModule::call(const FunctionCall &call)
{
    const bool config = call.functionId == QLatin1String("getUpsConfig");
    const bool alarms = call.functionId == QLatin1String("getUpsAlarmConfig");
    if (!config && !alarms)
        return std::nullopt;
    if (config) {
        // Counted even when a raw body answers.
        ++_configCalls;
        if (_configBody)
            return text(*_configBody);
    } else if (_alarmBody) {
        return text(*_alarmBody);
    }
    QString deviceId = call.properties.value(QLatin1String("deviceId")).toString();
    // The id is looked for in the properties first, then in the inner object.
    if (deviceId.isEmpty())
        deviceId = call.inner.value(QLatin1String("deviceId")).toString();
    const QJsonObject device = host().siteModel().device(deviceId);
    const bool ups = device.value(QLatin1String("category")).toString() == QLatin1String("UPS")
                     || device.value(QLatin1String("productType")).toString() == QLatin1String("UPS");
    // Unknown devices and non-UPS devices get {"total": 0} with an empty list.
    if (!ups)
        return envelope(QJsonArray());
    return envelope(config ? valuesAt(deviceId, now()) : alarmSettings(deviceId));
}

} // namespace hostsim
