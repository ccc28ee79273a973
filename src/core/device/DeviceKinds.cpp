/*
 * Maps a device's category text and product id to what the console shows for it. This covers
 * localized category names, the captions and value keys of card and table columns, the running and
 * bottom view kinds of the detail page, and the text of each column value. Static tables keyed by
 * category hold caption pairs in both languages, which pick turns into the current language on
 * each call. Fixed sets of product ids decide the per-product cases. The helpers at the end give
 * running values, limits and names their display form.
 */
#include "device/DeviceKinds.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <cmath>

#include "app/Globals.h"
#include "bean/DeviceDetailCustom.h"

namespace devicekinds {

namespace {

// A caption in both languages, given as raw literals to globals::tr.
struct Pair
{
    const char *cn;
    const char *en;
};

QString pick(const Pair &p)
{
    return globals::tr(p.cn, p.en);
}

// Built once on first use; lookups match the category text exactly, case included.
const QHash<QString, Pair> &categoryNames()
{
    static const QHash<QString, Pair> names = {
        {QStringLiteral("TEMPERATURE_HUMIDITY"), {"温湿度传感器", "Temp/Humi Sensor"}},
        {QStringLiteral("WATER_IMMERSION"), {"水浸传感器", "Water Sensor"}},
        {QStringLiteral("HUMAN_INVASION"), {"人感传感器", "Human Sensor"}},
        {QStringLiteral("UPS"), {"UPS设备", "UPS"}},
        {QStringLiteral("PDU"), {"PDU设备", "PDU"}},
        {QStringLiteral("POWER_OUTAGE"), {"停电断电传感器", "Power Outage Sensor"}},
        {QStringLiteral("UNCLASSIFIED_SENSORS"), {"未分类传感器", "Unclassified Sensor"}},
        {QStringLiteral("CRAC"), {"精密空调", "Precision AC"}},
        {QStringLiteral("DH"), {"加湿除湿机", "Humidifier/Dehumidifier"}},
        {QStringLiteral("DOOR_SENSOR"), {"门传感器", "Door Sensor"}},
        {QStringLiteral("GAS_SENSOR"), {"气体传感器", "Gas Sensor"}},
        {QStringLiteral("INFRARED_CONTROL"), {"红外控制", "Infrared Control"}},
        {QStringLiteral("RELAY_CONTROL"), {"继电器控制", "Relay Control"}},
        {QStringLiteral("SURVEILLANCE_CAMERA"), {"摄像头", "Camera"}},
        {QStringLiteral("WIND_SENSOR"), {"风传感器", "Wind Sensor"}},
        {QStringLiteral("LIQUID_LEVEL"), {"液位传感器", "Liquid Level Sensor"}},
        {QStringLiteral("LIGHT_SENSOR"), {"光照度传感器", "Light Sensor"}},
        {QStringLiteral("NOISE_SENSOR"), {"噪声传感器", "Noise Sensor"}},
        {QStringLiteral("VIBRATION_SENSOR"), {"振动传感器", "Vibration Sensor"}},
        {QStringLiteral("FIRE_MONITORING"), {"消防系统", "Fire Monitoring"}},
        {QStringLiteral("CIRCUIT_BREAKER"), {"断路器", "Circuit Breaker"}},
        {QStringLiteral("INTELLIGENT_ELECTRICIAN"), {"智能电工", "Smart Electrician"}},
        {QStringLiteral("AMC"), {"智能电表", "Smart Meter"}},
        {QStringLiteral("ACCESS_CONTROL_SYSTEM"), {"门禁系统", "Access Control"}},
        {QStringLiteral("SOUND_AND_LIGHT_ALARM"), {"声光报警器", "Audible-Visual Alarm"}},
        {QStringLiteral("SMOKE_DETECTOR"), {"烟感传感器", "Smoke Detector"}},
    };
    return names;
}

// The captions and keys of a category's columns, paired by position; a card uses only as many keys
// as it has captions.
struct ColumnRow
{
    QList<Pair> names;
    QStringList keys;
};

const QHash<QString, ColumnRow> &columnRows()
{
    // The key list shared by the single-column categories, all of which read the "t" key.
    const QStringList t{QStringLiteral("t")};
    static const QHash<QString, ColumnRow> rows = {
        {QStringLiteral("TEMPERATURE_HUMIDITY"),
         {{{"温度", "Temperature"}, {"湿度", "Humidity"}}, {QStringLiteral("t"), QStringLiteral("h")}}},
        {QStringLiteral("WIND_SENSOR"), {{{"风速", "Wind Speed"}}, t}},
        {QStringLiteral("WATER_IMMERSION"), {{{"水浸状态", "Water Immersion"}}, t}},
        {QStringLiteral("HUMAN_INVASION"), {{{"人感状态", "Human Detection"}}, t}},
        // One caption and two keys: a card shows one column per caption.
        {QStringLiteral("UPS"), {{{"是否报警", "Alarm"}}, {QStringLiteral("alarm"), QStringLiteral("state")}}},
        {QStringLiteral("PDU"), {{{"PDU状态", "PDU Status"}}, t}},
        {QStringLiteral("POWER_OUTAGE"), {{{"供电状态", "Power Status"}}, t}},
        {QStringLiteral("CRAC"), {{{"空调状态", "AC Status"}}, t}},
        {QStringLiteral("DH"), {{{"加湿除湿状态", "Humidity Control"}}, t}},
        {QStringLiteral("DOOR_SENSOR"), {{{"门状态", "Door Status"}}, t}},
        {QStringLiteral("GAS_SENSOR"), {{{"气体浓度", "Gas Concentration"}}, t}},
        {QStringLiteral("INFRARED_CONTROL"), {{{"红外报警", "Infrared Alarm"}}, t}},
        {QStringLiteral("RELAY_CONTROL"), {{{"继电器状态", "Relay Status"}}, t}},
        {QStringLiteral("SURVEILLANCE_CAMERA"), {{{"摄像头状态", "Camera Status"}}, t}},
        {QStringLiteral("LIQUID_LEVEL"), {{{"液位高度", "Liquid Level"}}, t}},
        {QStringLiteral("LIGHT_SENSOR"), {{{"光照强度", "Light Level"}}, t}},
        {QStringLiteral("NOISE_SENSOR"), {{{"噪声水平", "Noise Level"}}, t}},
        {QStringLiteral("VIBRATION_SENSOR"), {{{"振动状态", "Vibration Status"}}, t}},
        {QStringLiteral("FIRE_MONITORING"), {{{"消防报警", "Fire Alarm"}}, t}},
        {QStringLiteral("CIRCUIT_BREAKER"), {{{"断路器状态", "Breaker Status"}}, t}},
        {QStringLiteral("INTELLIGENT_ELECTRICIAN"), {{{"智能电工状态", "Electrician Status"}}, t}},
        {QStringLiteral("AMC"), {{{"电表状态", "Meter Status"}}, t}},
        {QStringLiteral("ACCESS_CONTROL_SYSTEM"), {{{"门禁状态", "Access Control"}}, t}},
        {QStringLiteral("SOUND_AND_LIGHT_ALARM"), {{{"声光报警", "Sound Light Alarm"}}, t}},
        {QStringLiteral("SMOKE_DETECTOR"), {{{"烟感状态", "Smoke Status"}}, t}},
        {QStringLiteral("UNCLASSIFIED_SENSORS"),
         {{{"属性1", "Value 1"}, {"属性2", "Value 2"}}, {QStringLiteral("t"), QStringLiteral("h")}}},
    };
    return rows;
}

// The language is chosen here, on each lookup, and not when the static table is built, so a
// language switch shows in the next config.
ColumnConfig build(const ColumnRow &row)
{
    ColumnConfig config;
    for (const Pair &p : row.names)
        config.names.append(pick(p));
    config.keys = row.keys;
    return config;
}

// Product ids are compared exactly, case included; no id appears in more than one of these sets.
const QSet<QString> kSmoke = {QStringLiteral("QX_SMOKE_ALARM"), QStringLiteral("qx_photoelectric_smoke_detector")};
const QSet<QString> kTempHumi = {
    QStringLiteral("300_120_500"), QStringLiteral("th_probe_09"),     QStringLiteral("th_probe_01"),
    QStringLiteral("th_probe_02"), QStringLiteral("qx_lcd_th_panel"), QStringLiteral("QXTH-RK-9"),
    QStringLiteral("4_210"),       QStringLiteral("probe_dx30")};
const QSet<QString> kCamera = {QStringLiteral("CAM_DS_A"), QStringLiteral("cam_3k3405"), QStringLiteral("video_monitor")};
const QSet<QString> kAudibleVisual = {QStringLiteral("qx_sound_light_alarm_2"), QStringLiteral("qx_sound_light_alarm"),
                                      QStringLiteral("qx_relay_single")};
// The one product whose devices split by id into a temperature/humidity half and a smoke half; see
// isThreeInOneTemperatureHalf.
const QString kThreeInOne = QStringLiteral("300_520_9");
const QSet<QString> kWater = {QStringLiteral("WL_WATER"), QStringLiteral("WL_WATER_2")};
const QSet<QString> kInfrared = {QStringLiteral("IR_PX011_R485"), QStringLiteral("QX-485-IR")};
const QString kAnemometer = QStringLiteral("anemometer_sensor");

} // namespace

bool isTemperatureHumidity(const QString &category)
{
    return category == QLatin1String("TEMPERATURE_HUMIDITY");
}

bool isTemperatureHumidity(const DeviceDetailCustom &entry)
{
    return isTemperatureHumidity(entry.productType);
}

bool isUps(const QString &category)
{
    return category == QLatin1String("UPS");
}

bool isUps(const DeviceDetailCustom &entry)
{
    return isUps(entry.productType);
}

bool isOnline(const DeviceDetail &device)
{
    return device.state == QLatin1String("online");
}

bool isOnline(const DeviceDetailCustom &entry)
{
    return isOnline(entry.deviceDetail);
}

QString getProductTypeText(const QString &category)
{
    // An unknown category is shown as its raw text, so "FOO" stays "FOO".
    const auto it = categoryNames().constFind(category);
    return it == categoryNames().cend() ? category : pick(*it);
}

QString getEnName(const QString &productId)
{
    // Fixed English names that ignore the language setting; cameras and the anemometer have no
    // entry here and get the unknown name.
    if (kSmoke.contains(productId))
        return QStringLiteral("smoke sensor");
    if (kTempHumi.contains(productId))
        return QStringLiteral("temperature and humidity sensor");
    if (kAudibleVisual.contains(productId))
        return QStringLiteral("audible and visual alarm");
    if (productId == kThreeInOne)
        return QStringLiteral("Smoke temperature and humidity three in one");
    if (kWater.contains(productId))
        return QStringLiteral("Water immersion sensor");
    if (kInfrared.contains(productId))
        return QStringLiteral("Infrared intrusion");
    return QStringLiteral("Unknown sensor name");
}

ColumnConfig cardColumnConfig(const QString &category)
{
    const auto it = columnRows().constFind(category);
    // An unknown category gives an empty config, which liveReadingsOfEntry answers with a single
    // state reading.
    return it == columnRows().cend() ? ColumnConfig{} : build(*it);
}

ColumnConfig tableColumnConfig(const QString &category)
{
    // Tables show UPS as one "t" column, whereas its card shows the alarm badge.
    if (category == QLatin1String("UPS"))
        return ColumnConfig{{globals::tr(QStringLiteral("UPS状态"), QStringLiteral("UPS Status"))}, {QStringLiteral("t")}};
    return cardColumnConfig(category);
}

bool isThreeInOneTemperatureHalf(const QString &deviceId)
{
    // Example: "dev_0" is the temperature half, and "dev_1" is not.
    return deviceId.size() >= 2 && deviceId.endsWith(QLatin1String("_0"));
}

RunningViewKind runningViewKind(const QString &productId, const QString &deviceId, const QString &category)
{
    // Category checks come before product ids, so a device filed as TEMPERATURE_HUMIDITY,
    // POWER_OFF or POWER_OUTAGE takes that view whatever its product id.
    if (category == QLatin1String("TEMPERATURE_HUMIDITY"))
        return RunningViewKind::TemperatureHumidity;
    if (category == QLatin1String("POWER_OFF") || category == QLatin1String("POWER_OUTAGE"))
        return RunningViewKind::Power;
    if (kSmoke.contains(productId))
        return RunningViewKind::Smoke;
    if (kTempHumi.contains(productId))
        return RunningViewKind::TemperatureHumidity;
    if (kCamera.contains(productId))
        return RunningViewKind::Camera;
    if (kAudibleVisual.contains(productId))
        return RunningViewKind::AudibleVisual;
    if (productId == kThreeInOne)
        return isThreeInOneTemperatureHalf(deviceId) ? RunningViewKind::TemperatureHumidity : RunningViewKind::Smoke;
    if (kWater.contains(productId))
        return RunningViewKind::WaterImmersion;
    if (kInfrared.contains(productId))
        return RunningViewKind::InfraredIntrusion;
    if (productId == kAnemometer)
        return RunningViewKind::WindSpeed;
    return RunningViewKind::Generic;
}

BottomViewKind bottomViewKind(const QString &productId, const QString &deviceId, const QString &category)
{
    // Follows runningViewKind for the page's lower controls but has no power-category check, and
    // camera products fall to Generic.
    if (category == QLatin1String("TEMPERATURE_HUMIDITY"))
        return BottomViewKind::TemperatureHumidityLimits;
    if (kSmoke.contains(productId))
        return BottomViewKind::SmokeAlarmSwitch;
    if (kTempHumi.contains(productId))
        return BottomViewKind::TemperatureHumidityLimits;
    if (kAudibleVisual.contains(productId))
        return BottomViewKind::SilenceButton;
    if (productId == kThreeInOne)
        return isThreeInOneTemperatureHalf(deviceId) ? BottomViewKind::TemperatureHumidityLimits
                                                     : BottomViewKind::SmokeAlarmSwitch;
    if (kWater.contains(productId))
        return BottomViewKind::WaterAlarmIndicator;
    if (kInfrared.contains(productId))
        return BottomViewKind::AlarmScheduleButton;
    if (productId == kAnemometer)
        return BottomViewKind::WindAlarmIndicator;
    return BottomViewKind::Generic;
}

ColumnValue genericColumnValue(const QString &key, const DeviceDetailCustom &entry)
{
    // Every one of these keys reads the entry's temperature slot, whatever quantity the column
    // names.
    static const QSet<QString> tempKeys = {
        QStringLiteral("t"),         QStringLiteral("temp"),     QStringLiteral("temperature"),
        QStringLiteral("windSpeed"), QStringLiteral("gasValue"), QStringLiteral("liquidLevel"),
        QStringLiteral("lightValue"), QStringLiteral("noiseValue")};
    static const QSet<QString> humiKeys = {QStringLiteral("h"), QStringLiteral("humi"), QStringLiteral("humidity")};
    ColumnValue value;
    // A reading the host never sent is shown as "-", never as a number.
    const auto reading = [](bool present, double v) {
        return present && std::isfinite(v) ? formatRunningValue(v) : QStringLiteral("-");
    };
    if (tempKeys.contains(key)) {
        value.text = reading(entry.hasTemp, entry.temp);
        // The general alarm flag marks any column, alongside the column's own alarm flag.
        value.alarm = entry.isAlarm || entry.isAlarmTemp;
    } else if (humiKeys.contains(key)) {
        value.text = reading(entry.hasHumi, entry.humi);
        value.alarm = entry.isAlarm || entry.isAlarmHumi;
    } else if (key == QLatin1String("alarm")) {
        // Only the "alarm" key gives a badge, and its text follows the general alarm flag alone.
        value.kind = ColumnValue::Kind::AlarmBadge;
        value.alarm = entry.isAlarm;
        value.text = entry.isAlarm ? globals::tr(QStringLiteral("告警中"), QStringLiteral("IN ALARM"))
                                   : globals::tr(QStringLiteral("状态正常"), QStringLiteral("NORMAL"));
    } else {
        // Keys outside these lists, such as UPS's "state", show "-".
        value.text = QStringLiteral("-");
    }
    return value;
}

QString formatRunningValue(double value)
{
    // Always one decimal: 23.46 gives "23.5", and 20 gives "20.0".
    return QString::number(value, 'f', 1);
}

QString formatLimit(double value)
{
    // Non-finite values get fixed words instead of QString's own spelling.
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN") : (value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity"));
    // Plain digits for everyday magnitudes, exponent form only for extremes.
    const double magnitude = std::abs(value);
    const bool plain = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21);
    QString text = QString::number(value, plain ? 'f' : 'g', QLocale::FloatingPointShortest);
    // Example: 30 is plain and gives "30", then "30.0"; 0.5 stays "0.5"; 1e-7 takes the shortest
    // 'g' form, which contains 'e', so nothing is added.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString truncateName(const QString &name)
{
    // Counted in characters, not UTF-16 units, so a name is never cut
    // between the two halves of a character outside the basic plane.
    constexpr int kShown = 12;
    qsizetype cut = 0;
    for (int shown = 0; shown < kShown; ++shown) {
        if (cut >= name.size())
            return name;
        // Each pass counts one character, which is two units when a valid surrogate pair starts at
        // cut; an unpaired surrogate counts as one.
        cut += (name.at(cut).isHighSurrogate() && cut + 1 < name.size() && name.at(cut + 1).isLowSurrogate()) ? 2 : 1;
    }
    // Example: a 12-character name comes back whole, while a 13-character name becomes its first
    // 12 characters plus "...".
    if (cut >= name.size())
        return name;
    return name.left(cut) + QStringLiteral("...");
}

} // namespace devicekinds
