/*
 * Turns a host's alarm wording and device type into a condition key no language owns, tells which
 * keys share a family or are gap rows, and turns a key back into Chinese or English text.
 * fromHostText tries keyword rules on the trimmed message first, then the device-list type, and
 * otherwise keeps the text under the "other:" prefix, which displayText strips again. The rules
 * run in a fixed order, so the first family whose words appear wins.
 */
#include "alarm/AlarmCondition.h"

#include <QStringList>

#include <array>

namespace alarmcondition {

namespace {

// Case-insensitive substring match; true at the first word found, so an empty list gives false.
bool has(const QString &text, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *w : words)
        if (text.contains(QString::fromUtf16(w), Qt::CaseInsensitive))
            return true;
    return false;
}

// Order decides mixed texts: temperature yields to any humidity word, so "湿度过高" is humidity-high;
// "烟" is tested before "火", so a smoke-and-fire text is Smoke. When both a high and a low word
// appear, high wins: "high/low temp" gives temp-high.
QString fromText(const QString &t)
{
    const bool high = has(t, {u"过高", u"超高", u"高温", u"high", u"over"});
    const bool low = has(t, {u"过低", u"低温", u"low", u"under"});
    if (has(t, {u"温度", u"高温", u"低温", u"temperature", u"temp"}) && !has(t, {u"湿度", u"humid"}))
        return QLatin1String(high ? TempHigh : low ? TempLow : Temp);
    if (has(t, {u"湿度", u"humid"}))
        return QLatin1String(high ? HumidityHigh : low ? HumidityLow : Humidity);
    if (has(t, {u"烟", u"smoke"}))
        return QLatin1String(Smoke);
    if (has(t, {u"水浸", u"漏水", u"water", u"leak"}))
        return QLatin1String(Water);
    if (has(t, {u"入侵", u"intrusion", u"invasion"}))
        return QLatin1String(Intrusion);
    if (has(t, {u"火", u"fire"}))
        return QLatin1String(Fire);
    if (has(t, {u"门磁", u"开门", u"door"}))
        return QLatin1String(Door);
    // Tested before the power words, so "UPS power fail" gives Ups rather than Power.
    if (has(t, {u"UPS"}))
        return QLatin1String(Ups);
    if (has(t, {u"停电", u"断电", u"市电", u"power"}))
        return QLatin1String(Power);
    return {};
}

// Only an exact name, in any case, counts; any other type, or an empty one, gives an empty key, so
// fromHostText falls through to "other:".
QString fromType(const QString &type)
{
    static const std::array<std::pair<const char *, const char *>, 8> types{{
        {"SMOKE_DETECTOR", Smoke},
        {"WATER_IMMERSION", Water},
        {"HUMAN_INVASION", Intrusion},
        {"FIRE_MONITORING", Fire},
        {"DOOR_SENSOR", Door},
        {"POWER_OUTAGE", Power},
        {"POWER_OFF", Power},
        {"UPS", Ups},
    }};
    for (const auto &[name, key] : types)
        if (type.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QLatin1String(key);
    return {};
}

} // namespace

QString fromHostText(const QString &message, const QString &deviceType)
{
    const QString t = message.trimmed();
    if (QString k = fromText(t); !k.isEmpty())
        return k;
    if (QString k = fromType(deviceType.trimmed()); !k.isEmpty())
        return k;
    // For example "Fan stopped" with an unknown type becomes "other:Fan stopped"; an empty message
    // gives "other:" alone.
    return QLatin1String(OtherPrefix) + t;
}

bool sameFamily(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    // The part before the first '-': "temp-high" gives "temp".
    auto family = [](const QString &k) { return k.section(QLatin1Char('-'), 0, 0); };
    const bool known = !a.startsWith(QLatin1String(OtherPrefix)) && !b.startsWith(QLatin1String(OtherPrefix));
    // Only a direction-less key joins its family: "temp" matches "temp-low", but "temp-high" and
    // "temp-low" do not match, and "other:" keys match only when equal.
    return known && family(a) == family(b)
           && (a == QLatin1String(Temp) || b == QLatin1String(Temp) || a == QLatin1String(Humidity)
               || b == QLatin1String(Humidity));
}

bool isGap(const QString &key)
{
    return key == QLatin1String(Gap) || key == QLatin1String(Lost);
}

QString displayText(const QString &key, bool english)
{
    struct Words
    {
        const char *key;
        const char16_t *zh;
        const char *en;
    };
    static const Words words[] = {
        {TempHigh, u"温度过高", "Temperature high"},
        {TempLow, u"温度过低", "Temperature low"},
        {Temp, u"温度报警", "Temperature alarm"},
        {HumidityHigh, u"湿度过高", "Humidity high"},
        {HumidityLow, u"湿度过低", "Humidity low"},
        {Humidity, u"湿度报警", "Humidity alarm"},
        {Smoke, u"烟雾报警", "Smoke alarm"},
        {Water, u"水浸报警", "Water leak"},
        {Intrusion, u"入侵报警", "Intrusion"},
        {Fire, u"火警", "Fire alarm"},
        {Door, u"门磁报警", "Door alarm"},
        {Power, u"供电报警", "Power alarm"},
        {Ups, u"UPS报警", "UPS alarm"},
        {Offline, u"设备离线", "Device offline"},
        {Link, u"推送连接断开", "Push link lost"},
        {Gap, u"报警未能取回", "Alarms not fetched"},
        {Lost, u"报警记录丢失", "Alarm rows lost"},
    };
    if (key.startsWith(QLatin1String(OtherPrefix)))
        return key.mid(int(qstrlen(OtherPrefix)));
    for (const Words &w : words)
        if (key == QLatin1String(w.key))
            return english ? QString::fromLatin1(w.en) : QString::fromUtf16(w.zh);
    // A key found in neither the prefix nor the table, including an empty one, comes back
    // unchanged.
    return key;
}

} // namespace alarmcondition
