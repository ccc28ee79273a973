/*
 * Holds the simulated site's device list as JSON elements in the form the host serves, seeds it
 * from a fixed table and a seed, and changes it in response to time and to outside writes. Each
 * element's kind comes from kindOf, and its alarm flags are derived by recomputeAlarmFlags after
 * every change of readings, limits or switches. Per-device timers and drift bases live apart from
 * the list, in Sim records keyed by device id and made lazily by simFor. step() advances one push
 * period and returns the push samples it produced. applySample, writeProperties, clearAlarm,
 * rename and setDescription edit a copy of one element and store it back. serialize writes the
 * list with whole readings kept fractional.
 */
#include "SiteModel.h"
#include "SimUtil.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <cmath>

namespace hostsim {

using simutil::categoryOf;
using simutil::mix;
using simutil::round1;

namespace {

// The two ids the seeding treats as hubs: it gives them no readings and the gateway device type
// text. gw-001 is the parent of most rows and col-049 of four sensors; after seeding, kindOf finds
// hubs by their children instead.
const QString kGateway = QStringLiteral("gw-001");
const QString kCollector = QStringLiteral("col-049");

// One row of the seed table, turned into one device-list element; category and orgName may be
// null, and every other field is given in each row.
struct SeedRow
{
    // Unique within the table; the two parts of the three-in-one differ only by their "_0" and
    // "_1" suffix, which kindOf and the seeding read.
    const char *id;
    // Bus address as text; both three-in-one parts share "13".
    const char *address;
    const char *name;
    const char *productId;
    const char *productName;
    const char *category; // nullptr: the element carries no "productType"
    // Id of the hub above the device, empty for the hubs themselves; kindOf treats a device as a
    // hub when any element names it here.
    const char *parentId;
    const char *orgName; // nullptr: no "orgName" member
    // "online" or "offline"; sampleFor treats any state that contains "offline" as offline.
    const char *state;
};

// Names, products and addresses of a medium machine room with its power
// room, battery room and warehouse. Every category and product the console
// knows appears at least once, plus a few it does not know.
const SeedRow kSeed[] = {
    {"gw-001", "1", "动环主机网关", "qx_host_gateway", "QX动环主机", "UNCLASSIFIED_SENSORS", "", "运维一班", "online"},
    {"th-002", "2", "一号机房温湿度", "th_probe_09", "温湿度探头TH09", "TEMPERATURE_HUMIDITY", "gw-001", "运维一班", "online"},
    {"th-003", "3", "二号机房温湿度", "th_probe_01", "温湿度探头TH01", "TEMPERATURE_HUMIDITY", "gw-001", "运维一班", "online"},
    {"th-004", "4", "配电室温湿度", "th_probe_02", "温湿度探头TH02", "TEMPERATURE_HUMIDITY", "gw-001", "运维二班", "online"},
    {"th-005", "5", "电池室温湿度", "300_120_500", "温湿度变送器300-120", "TEMPERATURE_HUMIDITY", "gw-001", "运维二班", "online"},
    {"th-006", "6", "监控室温湿度", "qx_lcd_th_panel", "液晶温湿度面板", "TEMPERATURE_HUMIDITY", "gw-001", nullptr, "online"},
    {"th-007", "7", "仓库温湿度", "QXTH-RK-9", "RK温湿度变送器", "TEMPERATURE_HUMIDITY", "gw-001", "仓储组", "online"},
    {"th-008", "8", "UPS间温湿度", "4_210", "4-210温湿度传感器", "TEMPERATURE_HUMIDITY", "gw-001", "运维二班", "online"},
    {"th-009", "9", "冷通道温湿度", "probe_dx30", "DX30温湿度探头", "TEMPERATURE_HUMIDITY", "gw-001", "运维一班", "online"},
    {"th-010", "10", "热通道温湿度", "th_probe_09", "温湿度探头TH09", "TEMPERATURE_HUMIDITY", "gw-001", "运维一班", "online"},
    {"sm-011", "11", "配电室烟感", "QX_SMOKE_ALARM", "QX烟雾报警器", "SMOKE_DETECTOR", "gw-001", "安全员张伟", "online"},
    {"sm-012", "12", "一号机房烟感", "qx_photoelectric_smoke_detector", "光电感烟探测器", "SMOKE_DETECTOR", "gw-001", "安全员张伟", "online"},
    {"s3-013_0", "13", "电池室烟温湿三合一", "300_520_9", "烟温湿三合一探测器", "SMOKE_DETECTOR", "gw-001", "安全员李娜", "online"},
    {"s3-013_1", "13", "电池室烟温湿三合一烟感", "300_520_9", "烟温湿三合一探测器", "SMOKE_DETECTOR", "gw-001", "安全员李娜", "online"},
    {"ws-015", "15", "机房水浸", "WL_WATER", "点式水浸传感器", "WATER_IMMERSION", "gw-001", "运维一班", "online"},
    {"ws-016", "16", "空调下方水浸", "WL_WATER_2", "绳式水浸传感器", "WATER_IMMERSION", "gw-001", "运维一班", "online"},
    {"ir-017", "17", "机房门口红外", "IR_PX011_R485", "红外幕帘探测器", "HUMAN_INVASION", "gw-001", "安保组", "online"},
    {"ir-018", "18", "仓库红外对射", "QX-485-IR", "485红外入侵探测器", "HUMAN_INVASION", "gw-001", "安保组", "online"},
    {"al-019", "19", "机房声光报警器", "qx_sound_light_alarm", "声光报警器", "SOUND_AND_LIGHT_ALARM", "gw-001", "安保组", "online"},
    {"al-020", "20", "大门声光报警器", "qx_sound_light_alarm_2", "声光报警器二代", "SOUND_AND_LIGHT_ALARM", "gw-001", "安保组", "online"},
    {"rl-021", "21", "报警联动继电器", "qx_relay_single", "单路继电器", "RELAY_CONTROL", "gw-001", "运维一班", "online"},
    {"wd-022", "22", "楼顶风速仪", "anemometer_sensor", "风速传感器", "WIND_SENSOR", "gw-001", "运维二班", "online"},
    {"cam-023", "23", "机房枪机摄像头", "CAM_DS_A", "DS网络摄像机", "SURVEILLANCE_CAMERA", "gw-001", "安保组", "online"},
    {"cam-024", "24", "走廊球机", "cam_3k3405", "3K网络球机", "SURVEILLANCE_CAMERA", "gw-001", "安保组", "online"},
    {"cam-025", "25", "大门视频监控", "video_monitor", "视频监控终端", "SURVEILLANCE_CAMERA", "gw-001", "安保组", "offline"},
    {"ups-026", "26", "UPS主机A", "ups_santak_c10k", "山特C10K UPS", "UPS", "gw-001", "运维二班", "online"},
    {"ups-027", "27", "UPS主机B", "ups_santak_c6k", "山特C6K UPS", "UPS", "gw-001", "运维二班", "offline"},
    {"pdu-028", "28", "机柜PDU-A1", "pdu_smart_16a", "智能PDU 16A", "PDU", "gw-001", "运维一班", "online"},
    {"po-029", "29", "市电停电检测", "power_outage_det", "停电检测模块", "POWER_OUTAGE", "gw-001", "运维二班", "online"},
    {"pf-030", "30", "备用回路断电检测", "power_off_det", "断电检测模块", "POWER_OFF", "gw-001", "运维二班", "online"},
    {"crac-031", "31", "一号精密空调", "crac_ev_m40", "精密空调M40", "CRAC", "gw-001", "运维一班", "online"},
    {"dh-032", "32", "机房除湿机", "dh_cf8", "工业除湿机CF8", "DH", "gw-001", "运维一班", "online"},
    {"door-033", "33", "机房门磁", "door_magnet_485", "485门磁", "DOOR_SENSOR", "gw-001", "安保组", "online"},
    {"gas-034", "34", "电池室氢气检测", "gas_h2_det", "氢气探测器", "GAS_SENSOR", "gw-001", "安全员李娜", "online"},
    {"irc-035", "35", "空调红外遥控", "ir_ac_controller", "红外空调控制器", "INFRARED_CONTROL", "gw-001", "运维一班", "online"},
    {"lq-036", "36", "消防水池液位", "liquid_level_4_20", "投入式液位计", "LIQUID_LEVEL", "col-049", "安全员张伟", "online"},
    {"lx-037", "37", "机房照度", "light_lux_485", "光照度传感器", "LIGHT_SENSOR", "col-049", "运维一班", "online"},
    {"ns-038", "38", "机房噪声", "noise_db_485", "噪声传感器", "NOISE_SENSOR", "col-049", "运维一班", "online"},
    {"vb-039", "39", "机柜振动", "vibration_485", "振动传感器", "VIBRATION_SENSOR", "col-049", "运维一班", "online"},
    {"fire-040", "40", "消防主机", "fire_host_gst", "消防报警主机", "FIRE_MONITORING", "gw-001", "安全员张伟", "online"},
    {"cb-041", "41", "总进线断路器", "breaker_smart_63", "智能断路器63A", "CIRCUIT_BREAKER", "gw-001", "运维二班", "online"},
    {"ie-042", "42", "智能电工箱", "smart_elec_box", "智能电工箱", "INTELLIGENT_ELECTRICIAN", "gw-001", "运维二班", "online"},
    {"amc-043", "43", "总电表", "amc_meter_3p", "三相智能电表", "AMC", "gw-001", "运维二班", "online"},
    {"acs-044", "44", "机房门禁", "access_ctrl_k2", "门禁控制器K2", "ACCESS_CONTROL_SYSTEM", "gw-001", "安保组", "online"},
    {"un-045", "45", "备用采集点", "generic_ai_2ch", "两路模拟量采集", "UNCLASSIFIED_SENSORS", "gw-001", nullptr, "online"},
    {"np-046", "46", "老式温度变送器", "legacy_t_probe", "温度变送器", nullptr, "gw-001", nullptr, "online"},
    {"th-047", "47", "走廊温湿度", "th_probe_01", "温湿度探头TH01", "TEMPERATURE_HUMIDITY", "gw-001", "运维一班", "offline"},
    {"io-048", "48", "第三方IO模块", "third_party_io", "第三方IO模块", "THIRD_PARTY_IO", "gw-001", nullptr, "online"},
    {"col-049", "49", "二号采集器", "qx_rs485_collector", "RS485采集器", "UNCLASSIFIED_SENSORS", "", "运维一班", "online"},
};

// Which seeded devices start in alarm, so that a first fetch already shows
// every alarm view.
const QSet<QString> kStartInAlarm = {QStringLiteral("th-010"), QStringLiteral("sm-012"),
                                     QStringLiteral("ws-016")};
// Temperature alarm switch off on these, to show both switch positions.
const QSet<QString> kTempSwitchOff = {QStringLiteral("th-006"), QStringLiteral("th-047")};
// th-007 has only its humidity switch off, so recomputeAlarmFlags keeps its isAlarmHumi false at
// any humidity while isAlarmHumiUpper still follows the reading.
const QSet<QString> kHumiSwitchOff = {QStringLiteral("th-006"), QStringLiteral("th-007"),
                                      QStringLiteral("th-047")};

// Product ids classed as temperature/humidity whatever their category says; the seeding and kindOf
// both consult this set.
const QSet<QString> kTempHumiProducts = {
    QStringLiteral("300_120_500"), QStringLiteral("th_probe_09"), QStringLiteral("th_probe_01"),
    QStringLiteral("th_probe_02"), QStringLiteral("qx_lcd_th_panel"), QStringLiteral("QXTH-RK-9"),
    QStringLiteral("4_210"), QStringLiteral("probe_dx30")};
// The product sets below let kindOf and alarmMessage classify an element by product id when its
// productType is missing or differs. For example, qx_relay_single sits with the sound-and-light
// alarms, so rl-021 gets their alarm text rather than the relay text of the category table.
const QSet<QString> kSmokeProducts = {QStringLiteral("QX_SMOKE_ALARM"),
                                      QStringLiteral("qx_photoelectric_smoke_detector")};
const QSet<QString> kCameraProducts = {QStringLiteral("CAM_DS_A"), QStringLiteral("cam_3k3405"),
                                       QStringLiteral("video_monitor")};
const QSet<QString> kSoundProducts = {QStringLiteral("qx_sound_light_alarm_2"),
                                      QStringLiteral("qx_sound_light_alarm"),
                                      QStringLiteral("qx_relay_single")};
const QSet<QString> kWaterProducts = {QStringLiteral("WL_WATER"), QStringLiteral("WL_WATER_2")};
const QSet<QString> kIntrusionProducts = {QStringLiteral("IR_PX011_R485"), QStringLiteral("QX-485-IR")};

// Categories whose value is a state (0 normal, 1 triggered) rather than a reading.
const QSet<QString> kBinaryCategories = {
    QStringLiteral("SMOKE_DETECTOR"),     QStringLiteral("WATER_IMMERSION"),
    QStringLiteral("HUMAN_INVASION"),     QStringLiteral("SOUND_AND_LIGHT_ALARM"),
    QStringLiteral("RELAY_CONTROL"),      QStringLiteral("DOOR_SENSOR"),
    QStringLiteral("FIRE_MONITORING"),    QStringLiteral("VIBRATION_SENSOR"),
    QStringLiteral("ACCESS_CONTROL_SYSTEM"), QStringLiteral("INFRARED_CONTROL"),
    QStringLiteral("CIRCUIT_BREAKER"),    QStringLiteral("POWER_OUTAGE"),
    QStringLiteral("POWER_OFF")};

// Parameters for a device that is not temperature/humidity. Its main reading lives in "temp" and a
// second one in "humi": a base and spread for each, used when seeding, plus the reading an
// injected alarm writes.
struct AnalogProfile
{
    double baseTemp;
    // Half-width of the seeded range; simFor uses a fifth of it as the per-step jitter. For
    // example, noise has 4.0, which gives up to ±4.0 at seeding and up to ±0.8 per step.
    double spreadTemp;
    double baseHumi;
    double spreadHumi;
    // The "temp" value step() writes when it injects an alarm into an analog device; it may lie
    // below the base, as with the light sensor's 5.1 against 420.5.
    double alarmTemp;
};

// Looked up by productType; an empty or unlisted category falls back to the default profile. So
// np-046, which has no productType, and io-048 (THIRD_PARTY_IO) both seed near 1.2 and alarm at
// 9.9.
AnalogProfile analogProfile(const QString &category)
{
    static const QHash<QString, AnalogProfile> profiles = {
        {QStringLiteral("WIND_SENSOR"), {3.2, 1.5, 0.0, 0.0, 15.8}},
        {QStringLiteral("GAS_SENSOR"), {4.1, 2.0, 0.0, 0.0, 45.3}},
        {QStringLiteral("LIQUID_LEVEL"), {180.4, 5.0, 0.0, 0.0, 40.2}},
        {QStringLiteral("LIGHT_SENSOR"), {420.5, 40.0, 0.0, 0.0, 5.1}},
        {QStringLiteral("NOISE_SENSOR"), {52.3, 4.0, 0.0, 0.0, 88.6}},
        {QStringLiteral("PDU"), {8.6, 1.0, 220.5, 1.5, 17.5}},
        {QStringLiteral("CRAC"), {22.5, 0.5, 48.2, 2.0, 31.5}},
        {QStringLiteral("DH"), {55.2, 3.0, 0.0, 0.0, 85.4}},
        {QStringLiteral("AMC"), {12345.6, 0.0, 380.2, 2.0, 12345.6}},
        {QStringLiteral("INTELLIGENT_ELECTRICIAN"), {221.3, 1.5, 0.8, 0.2, 265.1}},
        {QStringLiteral("UPS"), {36.5, 3.0, 100.0, 0.0, 96.2}},
        {QStringLiteral("UNCLASSIFIED_SENSORS"), {12.3, 1.0, 45.1, 2.0, 99.9}},
    };
    return profiles.value(category, AnalogProfile{1.2, 0.2, 0.0, 0.0, 9.9});
}


// Yields an empty object when the element has no deviceDetail object, so every lookup through it
// reads as absent.
QJsonObject detailOf(const QJsonObject &element)
{
    return element.value(QLatin1String("deviceDetail")).toObject();
}


// Accepts a JSON number or a numeric string with blanks trimmed, so " 30.5 " gives 30.5. Any other
// value sets *ok to false and returns 0; ok must point to a bool.
double numberOf(const QJsonValue &v, bool *ok)
{
    if (v.isDouble()) {
        *ok = true;
        return v.toDouble();
    }
    if (v.isString())
        return v.toString().trimmed().toDouble(ok);
    *ok = false;
    return 0;
}

// True for true, for any non-zero number, and for the strings "1", "true" and "on" in any case.
// Every other value, including null, an object and "yes", is false.
bool boolOf(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    const QString s = v.toString().trimmed().toLower();
    return s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("on");
}

} // namespace

// Empty when the element lacks deviceDetail or its id; indexOf relies on this to compare ids.
QString deviceIdOf(const QJsonObject &element)
{
    return detailOf(element).value(QLatin1String("id")).toString();
}

// seededDevices draws from its own generator, so the list depends only on the seed. _rng, seeded
// the same, drives drift and random events, so two models with one seed and one sequence of calls
// give the same pushes.
SiteModel::SiteModel(quint32 seed) : _devices(seededDevices(seed)), _rng(seed) {}

// One element per table row, in table order.
QJsonArray SiteModel::seededDevices(quint32 seed)
{
    QRandomGenerator rng(seed);
    // Each call consumes one draw: base 23.5 with amplitude 3.0 gives a value from 20.5 to 26.5,
    // rounded to one decimal. Only the kinds that call it draw, so each value depends on the rows
    // before it.
    auto spread = [&rng](double base, double amplitude) {
        return round1(base + (rng.generateDouble() * 2.0 - 1.0) * amplitude);
    };

    QJsonArray list;
    for (const SeedRow &row : kSeed) {
        const QString id = QString::fromUtf8(row.id);
        const QString productId = QString::fromUtf8(row.productId);
        const QString category = row.category ? QString::fromUtf8(row.category) : QString();
        // A hub gets the gateway device type text and no readings.
        const bool isHub = id == kGateway || id == kCollector;

        QJsonObject detail{
            {QStringLiteral("id"), id},
            {QStringLiteral("photoUrl"), QString()},
            {QStringLiteral("name"), QString::fromUtf8(row.name)},
            {QStringLiteral("productName"), QString::fromUtf8(row.productName)},
            {QStringLiteral("productId"), productId},
            {QStringLiteral("address"), QString::fromUtf8(row.address)},
            {QStringLiteral("state"), QString::fromUtf8(row.state)},
            {QStringLiteral("deviceType"),
             QJsonObject{{QStringLiteral("text"), isHub ? QStringLiteral("网关设备") : QStringLiteral("子设备")}}},
            {QStringLiteral("parentId"), QString::fromUtf8(row.parentId)},
            {QStringLiteral("creatorName"), QStringLiteral("admin")},
            {QStringLiteral("modifierId"), QStringLiteral("1")},
            {QStringLiteral("modifierName"), QStringLiteral("admin")},
        };
        if (row.orgName)
            detail.insert(QStringLiteral("orgName"), QString::fromUtf8(row.orgName));
        // ir-017 carries two time windows as JSON text, ir-018 an empty JSON array as text, and
        // every other device an empty string, so "description" is a string in every case.
        if (id == QLatin1String("ir-017"))
            detail.insert(QStringLiteral("description"),
                          QStringLiteral(R"([{"startTime":"08:30","endTime":"12:00"},{"startTime":"13:30","endTime":"18:00"}])"));
        else if (id == QLatin1String("ir-018"))
            detail.insert(QStringLiteral("description"), QStringLiteral("[]"));
        else
            detail.insert(QStringLiteral("description"), QString());

        double temp = 0;
        double humi = 0;
        double tempMin = 0;
        double tempMax = 0;
        double humiMin = 0;
        double humiMax = 0;
        // s3-013_0 qualifies through its "_0" suffix although its category is SMOKE_DETECTOR.
        const bool tempHumi = category == QLatin1String("TEMPERATURE_HUMIDITY")
                              || kTempHumiProducts.contains(productId) || id.endsWith(QLatin1String("_0"));
        if (isHub) {
            // a hub reports nothing of its own
        } else if (tempHumi) {
            // Fixed limits for every temperature/humidity device; th-010 is then forced to 38.6,
            // above its 35.5 maximum, so it starts in alarm.
            temp = spread(23.5, 3.0);
            humi = spread(47.0, 9.0);
            tempMin = 10.5;
            tempMax = 35.5;
            humiMin = 20.5;
            humiMax = 80.5;
            if (id == QLatin1String("th-010"))
                temp = 38.6;
        } else if (kBinaryCategories.contains(category)) {
            // Binary devices report a state of 0 or 1 in "temp"; the devices listed to start in
            // alarm begin at 1.
            temp = kStartInAlarm.contains(id) ? 1.0 : 0.0;
        } else if (category == QLatin1String("SURVEILLANCE_CAMERA")) {
            // cameras only report their state
        } else {
            // Hubs, binary devices and cameras keep 0 for both readings and all four limits.
            const AnalogProfile p = analogProfile(category);
            temp = spread(p.baseTemp, p.spreadTemp);
            humi = spread(p.baseHumi, p.spreadHumi);
        }

        QJsonObject element{
            {QStringLiteral("deviceDetail"), detail},
            {QStringLiteral("temp"), temp},
            {QStringLiteral("humi"), humi},
            {QStringLiteral("tempMin"), tempMin},
            {QStringLiteral("tempMax"), tempMax},
            {QStringLiteral("humiMin"), humiMin},
            {QStringLiteral("humiMax"), humiMax},
            {QStringLiteral("isAlarmTempSwitch"), !kTempSwitchOff.contains(id)},
            {QStringLiteral("isAlarmHumiSwitch"), !kHumiSwitchOff.contains(id)},
            {QStringLiteral("offlineOptimizationConfig"),
             QJsonObject{{QStringLiteral("enabled"), false}, {QStringLiteral("offlineThreshold"), 3}}},
        };
        // Rows without a category leave productType out entirely, and categoryOf then returns
        // empty.
        if (row.category)
            element.insert(QStringLiteral("productType"), category);
        list.append(element);
    }

    // Flags follow from values and switches; computing them in one place
    // keeps the seed consistent with what later changes produce.
    SiteModel helper(Unseeded{}, seed);
    // kindOf finds hubs by scanning _devices for children, so the helper is given the list being
    // built before it recomputes each element's flags from its values, switches and limits.
    for (int i = 0; i < list.size(); ++i) {
        QJsonObject element = list.at(i).toObject();
        helper._devices = list;
        helper.recomputeAlarmFlags(element);
        list[i] = element;
    }
    return list;
}

// Default host settings, built afresh on each call.
QJsonObject SiteModel::seededSettings()
{
    return QJsonObject{
        {QStringLiteral("system_name"), QStringLiteral("智能环境感知平台")},
        {QStringLiteral("enablePassword"), false},
        {QStringLiteral("newPassword"), QString()},
        {QStringLiteral("language"), QStringLiteral("CN")},
        {QStringLiteral("sc_lan_web_socket_server"), true},
        {QStringLiteral("modbus_sockets_switch"), false},
        {QStringLiteral("lan_passthrough_enable"), true},
        {QStringLiteral("SystemPollingIntervalNumber"), 10},
        {QStringLiteral("sc_linkage_alarm_disabled_switch"), false},
        {QStringLiteral("linuxAutoSetup"), true},
        {QStringLiteral("remote_alarm_template_id"), QStringLiteral("TPL-20240301")},
        {QStringLiteral("company_name"), QStringLiteral("华东数据中心运维部")},
        {QStringLiteral("restartTasks"), QStringLiteral("10万次")},
    };
}

// Dropping the Sim records and the rotation means bases and timers are rebuilt from the new
// elements on first use. _steps keeps counting, so the scripted phase carries on across lists.
void SiteModel::setDevices(const QJsonArray &devices)
{
    _devices = devices;
    _sim.clear();
    _roundRobin = 0;
}

// Linear search returning the first element whose id matches, or -1. An empty id matches the first
// element that has none.
int SiteModel::indexOf(const QString &deviceId) const
{
    for (int i = 0; i < _devices.size(); ++i) {
        if (deviceIdOf(_devices.at(i).toObject()) == deviceId)
            return i;
    }
    return -1;
}

QJsonObject SiteModel::device(const QString &deviceId) const
{
    const int i = indexOf(deviceId);
    return i < 0 ? QJsonObject() : _devices.at(i).toObject();
}

// The order of the checks decides the kind. A hub comes first, so gw-001 with UNCLASSIFIED_SENSORS
// is a Hub, not Analog. A hub whose children leave the list falls through to its category.
// Anything unmatched is Analog.
SiteModel::Kind SiteModel::kindOf(const QJsonObject &element) const
{
    const QJsonObject detail = detailOf(element);
    const QString id = detail.value(QLatin1String("id")).toString();
    const QString productId = detail.value(QLatin1String("productId")).toString();
    const QString category = categoryOf(element);

    // This scan passes over the whole list, so every kindOf call costs one pass, and step() makes
    // such a call for each device.
    for (const QJsonValue &other : _devices) {
        if (detailOf(other.toObject()).value(QLatin1String("parentId")).toString() == id && !id.isEmpty())
            return Kind::Hub;
    }
    if (category == QLatin1String("TEMPERATURE_HUMIDITY") || kTempHumiProducts.contains(productId))
        return Kind::TempHumi;
    // For the three-in-one product, the "_0" part is temperature/humidity and every other part is
    // a binary smoke state.
    if (productId == QLatin1String("300_520_9"))
        return id.endsWith(QLatin1String("_0")) ? Kind::TempHumi : Kind::Binary;
    if (category == QLatin1String("SURVEILLANCE_CAMERA") || kCameraProducts.contains(productId))
        return Kind::Camera;
    if (kBinaryCategories.contains(category) || kSmokeProducts.contains(productId)
        || kSoundProducts.contains(productId) || kWaterProducts.contains(productId)
        || kIntrusionProducts.contains(productId))
        return Kind::Binary;
    return Kind::Analog;
}

// The drift state of one device. It is made on first use, with the element's current readings as
// its base, and kept by id until setDevices. The returned reference points into the hash.
SiteModel::Sim &SiteModel::simFor(int index)
{
    const QJsonObject element = _devices.at(index).toObject();
    const QString id = deviceIdOf(element);
    auto it = _sim.find(id);
    if (it != _sim.end())
        return it.value();

    Sim sim;
    sim.baseTemp = element.value(QLatin1String("temp")).toDouble();
    sim.baseHumi = element.value(QLatin1String("humi")).toDouble();
    switch (kindOf(element)) {
    case Kind::TempHumi:
        sim.spreadTemp = 0.3;
        sim.spreadHumi = 1.0;
        // a device seeded in alarm drifts back towards a normal reading
        if (element.value(QLatin1String("isAlarmTemp")).toBool())
            sim.baseTemp = 26.0;
        if (element.value(QLatin1String("isAlarmHumi")).toBool())
            sim.baseHumi = 50.0;
        break;
    case Kind::Analog: {
        const AnalogProfile p = analogProfile(categoryOf(element));
        // Per-step jitter is a fifth of the seeding spread; alarmTemp is copied so step() can
        // inject an analog alarm.
        sim.spreadTemp = p.spreadTemp / 5.0;
        sim.spreadHumi = p.spreadHumi / 5.0;
        sim.alarmTemp = p.alarmTemp;
        break;
    }
    // Base 0 means a binary alarm that runs out returns to the normal state.
    case Kind::Binary:
        sim.baseTemp = 0;
        sim.baseHumi = 0;
        break;
    case Kind::Camera:
    case Kind::Hub:
        break;
    }
    // A start-in-alarm device whose reading differs from its base holds the alarm for 20 steps.
    // th-010 at 38.6 against its base of 26.0 qualifies, and so does sm-012 at 1 against 0. The
    // check runs whenever such a device gets a new Sim, including after setDevices.
    if (kStartInAlarm.contains(id) && element.value(QLatin1String("temp")).toDouble() != sim.baseTemp)
        sim.alarmTicks = 20;
    return _sim.insert(id, sim).value();
}

// Sets the four flags from readings, limits and switches. For temperature/humidity, "Upper"
// ignores the switch and the alarm flags respect it. Example: th-006 has its switch off and reads
// 40.0 against a maximum of 35.5, so isAlarmTempUpper is true and isAlarmTemp is false. Limits are
// strict, so exactly 35.5 is no alarm.
void SiteModel::recomputeAlarmFlags(QJsonObject &element) const
{
    const double temp = element.value(QLatin1String("temp")).toDouble();
    const double humi = element.value(QLatin1String("humi")).toDouble();
    const bool tempSwitch = element.value(QLatin1String("isAlarmTempSwitch")).toBool();
    const bool humiSwitch = element.value(QLatin1String("isAlarmHumiSwitch")).toBool();
    switch (kindOf(element)) {
    case Kind::TempHumi: {
        const double tMin = element.value(QLatin1String("tempMin")).toDouble();
        const double tMax = element.value(QLatin1String("tempMax")).toDouble();
        const double hMin = element.value(QLatin1String("humiMin")).toDouble();
        const double hMax = element.value(QLatin1String("humiMax")).toDouble();
        element.insert(QStringLiteral("isAlarmTempUpper"), temp > tMax);
        element.insert(QStringLiteral("isAlarmHumiUpper"), humi > hMax);
        element.insert(QStringLiteral("isAlarmTemp"), tempSwitch && (temp > tMax || temp < tMin));
        element.insert(QStringLiteral("isAlarmHumi"), humiSwitch && (humi > hMax || humi < hMin));
        break;
    }
    case Kind::Binary:
        // For a binary device, any reading of 1 or more is an alarm, regardless of either switch.
        element.insert(QStringLiteral("isAlarmTempUpper"), temp >= 1.0);
        element.insert(QStringLiteral("isAlarmHumiUpper"), false);
        element.insert(QStringLiteral("isAlarmTemp"), temp >= 1.0);
        element.insert(QStringLiteral("isAlarmHumi"), false);
        break;
    // These kinds never carry alarm flags; an analog alarm exists only as running alarm ticks,
    // which sampleIsAlarm checks.
    case Kind::Analog:
    case Kind::Camera:
    case Kind::Hub:
        element.insert(QStringLiteral("isAlarmTempUpper"), false);
        element.insert(QStringLiteral("isAlarmHumiUpper"), false);
        element.insert(QStringLiteral("isAlarmTemp"), false);
        element.insert(QStringLiteral("isAlarmHumi"), false);
        break;
    }
}

// Either flag counts, or, for an analog device only, running alarm ticks. constFind creates no
// Sim, so an analog device that has no Sim yet is not in alarm.
bool SiteModel::sampleIsAlarm(const QJsonObject &element) const
{
    if (element.value(QLatin1String("isAlarmTemp")).toBool() || element.value(QLatin1String("isAlarmHumi")).toBool())
        return true;
    const auto it = _sim.constFind(deviceIdOf(element));
    return kindOf(element) == Kind::Analog && it != _sim.constEnd() && it->alarmTicks > 0;
}

// For temperature/humidity, the text follows the first limit crossed, in the order high
// temperature, low temperature, high humidity, low humidity. Switches are not consulted, and a
// reading within every limit also falls through to the last text.
QString SiteModel::alarmMessage(const QJsonObject &element) const
{
    if (kindOf(element) == Kind::TempHumi) {
        const double temp = element.value(QLatin1String("temp")).toDouble();
        const double humi = element.value(QLatin1String("humi")).toDouble();
        if (temp > element.value(QLatin1String("tempMax")).toDouble())
            return QStringLiteral("温度过高报警");
        if (temp < element.value(QLatin1String("tempMin")).toDouble())
            return QStringLiteral("温度过低报警");
        if (humi > element.value(QLatin1String("humiMax")).toDouble())
            return QStringLiteral("湿度过高报警");
        return QStringLiteral("湿度过低报警");
    }
    const QString productId = detailOf(element).value(QLatin1String("productId")).toString();
    // The three-in-one's parts answer at one address; its first part is the
    // temperature element.
    if (deviceIdOf(element) == QLatin1String("s3-013_0"))
        return QStringLiteral("三合一温度过高报警");
    // Product checks come before the category table, so both three-in-one parts and both listed
    // smoke products get the smoke text whatever their category.
    if (productId == QLatin1String("300_520_9") || kSmokeProducts.contains(productId))
        return QStringLiteral("烟雾报警");
    static const QHash<QString, QString> messages = {
        {QStringLiteral("SMOKE_DETECTOR"), QStringLiteral("烟雾报警")},
        {QStringLiteral("WATER_IMMERSION"), QStringLiteral("水浸报警")},
        {QStringLiteral("HUMAN_INVASION"), QStringLiteral("红外入侵报警")},
        {QStringLiteral("SOUND_AND_LIGHT_ALARM"), QStringLiteral("声光报警器已触发")},
        {QStringLiteral("RELAY_CONTROL"), QStringLiteral("继电器联动动作")},
        {QStringLiteral("DOOR_SENSOR"), QStringLiteral("门磁打开报警")},
        {QStringLiteral("FIRE_MONITORING"), QStringLiteral("消防火警")},
        {QStringLiteral("VIBRATION_SENSOR"), QStringLiteral("振动异常报警")},
        {QStringLiteral("ACCESS_CONTROL_SYSTEM"), QStringLiteral("非法开门报警")},
        {QStringLiteral("INFRARED_CONTROL"), QStringLiteral("红外遥控执行失败")},
        {QStringLiteral("CIRCUIT_BREAKER"), QStringLiteral("断路器跳闸报警")},
        {QStringLiteral("POWER_OUTAGE"), QStringLiteral("市电停电报警")},
        {QStringLiteral("POWER_OFF"), QStringLiteral("回路断电报警")},
        {QStringLiteral("WIND_SENSOR"), QStringLiteral("风速过大报警")},
        {QStringLiteral("GAS_SENSOR"), QStringLiteral("氢气浓度超标报警")},
        {QStringLiteral("LIQUID_LEVEL"), QStringLiteral("液位过低报警")},
        {QStringLiteral("LIGHT_SENSOR"), QStringLiteral("照度异常报警")},
        {QStringLiteral("NOISE_SENSOR"), QStringLiteral("噪声超标报警")},
        {QStringLiteral("PDU"), QStringLiteral("PDU过载报警")},
        {QStringLiteral("CRAC"), QStringLiteral("精密空调高温报警")},
        {QStringLiteral("DH"), QStringLiteral("除湿机湿度异常报警")},
        {QStringLiteral("AMC"), QStringLiteral("电表通讯异常")},
        {QStringLiteral("INTELLIGENT_ELECTRICIAN"), QStringLiteral("过压报警")},
        {QStringLiteral("UPS"), QStringLiteral("UPS市电异常报警")},
    };
    if (kWaterProducts.contains(productId))
        return QStringLiteral("水浸报警");
    if (kIntrusionProducts.contains(productId))
        return QStringLiteral("红外入侵报警");
    if (kSoundProducts.contains(productId))
        return QStringLiteral("声光报警器已触发");
    // An unlisted category, or none at all, gets the generic device alarm text.
    return messages.value(categoryOf(element), QStringLiteral("设备报警"));
}

// The text of a routine reading, with one decimal: temp 23.4 and humi 47 give "温度23.4℃ 湿度47.0%RH".
// Analog devices show only "temp".
QString SiteModel::normalMessage(const QJsonObject &element) const
{
    const double temp = element.value(QLatin1String("temp")).toDouble();
    const double humi = element.value(QLatin1String("humi")).toDouble();
    switch (kindOf(element)) {
    case Kind::TempHumi:
        return QStringLiteral("温度%1℃ 湿度%2%RH").arg(temp, 0, 'f', 1).arg(humi, 0, 'f', 1);
    case Kind::Binary:
        return QStringLiteral("状态正常");
    case Kind::Analog:
        return QStringLiteral("数据更新：%1").arg(temp, 0, 'f', 1);
    case Kind::Camera:
        return QStringLiteral("视频在线");
    case Kind::Hub:
        return QStringLiteral("网关心跳");
    }
    return QString();
}

// Uniform in [-spread, spread). Each call consumes one draw from _rng, so the order of calls fixes
// the sequence.
double SiteModel::jitter(double spread)
{
    return (_rng.generateDouble() * 2.0 - 1.0) * spread;
}

// The push form of the current element, with the caller's message. A state containing "offline"
// reports "offline", and isAlarm is then false even when the element's flags are set. Missing
// readings go out as 0.
QJsonObject SiteModel::sampleFor(int index, const QString &message) const
{
    const QJsonObject element = _devices.at(index).toObject();
    const QJsonObject detail = detailOf(element);
    const bool offline = detail.value(QLatin1String("state")).toString().contains(QLatin1String("offline"));
    return QJsonObject{
        {QStringLiteral("id"), detail.value(QLatin1String("id")).toString()},
        {QStringLiteral("address"), detail.value(QLatin1String("address")).toString()},
        {QStringLiteral("temp"), element.value(QLatin1String("temp")).toDouble()},
        {QStringLiteral("humi"), element.value(QLatin1String("humi")).toDouble()},
        {QStringLiteral("message"), message},
        {QStringLiteral("isAlarm"), !offline && sampleIsAlarm(element)},
        {QStringLiteral("state"), offline ? QStringLiteral("offline") : QStringLiteral("online")},
    };
}

// A fixed script that repeats every ScriptPeriods calls on top of the random events; _steps counts
// every call.
void SiteModel::scriptedEvents(QList<QJsonObject> &events)
{
    const int phase = _steps++ % ScriptPeriods;
    // Both three-in-one parts go to 1.0 together; an absent or offline part is skipped. With the
    // seeded limits, the "_0" part, a temperature/humidity device with a minimum of 10.5, reads
    // 1.0 as a too-low temperature, and the "_1" part reads it as smoke.
    if (phase == SharedAddressPeriod) {
        for (const QString &id : {QStringLiteral("s3-013_0"), QStringLiteral("s3-013_1")}) {
            const int i = indexOf(id);
            if (i < 0)
                continue;
            QJsonObject element = _devices.at(i).toObject();
            if (detailOf(element).value(QLatin1String("state")).toString().contains(QLatin1String("offline")))
                continue;
            element.insert(QStringLiteral("temp"), 1.0);
            recomputeAlarmFlags(element);
            _devices[i] = element;
            // Eight alarm ticks keep step() from walking these values; when the ticks run out they
            // return to their base.
            simFor(i).alarmTicks = 8;
            events.append(sampleFor(i, alarmMessage(element)));
        }
    }
    // On consecutive phases th-009 sits 0.3 above, then 0.3 below, its maximum: with a maximum of
    // 35.5, that is 35.8 and then 35.2. Readers therefore see an alarm and a clear in quick turns.
    if (phase >= ChatterFirst && phase < ChatterFirst + ChatterPeriods) {
        const int i = indexOf(QStringLiteral("th-009"));
        if (i < 0)
            return;
        QJsonObject element = _devices.at(i).toObject();
        const double limit = element.value(QLatin1String("tempMax")).toDouble();
        const bool above = (phase - ChatterFirst) % 2 == 0;
        element.insert(QStringLiteral("temp"), round1(above ? limit + 0.3 : limit - 0.3));
        recomputeAlarmFlags(element);
        // No alarm ticks hold th-009, so the loop in step() drifts it in the same period, pulling
        // it a fifth of the way back to its base. The value left in the list then differs from the
        // one pushed here.
        _devices[i] = element;
        // With the temperature switch off, 35.8 is no alarm and the normal text goes out.
        events.append(sampleFor(i, sampleIsAlarm(element) ? alarmMessage(element) : normalMessage(element)));
    }
}

// One push period returns samples in this order: scripted events, recoveries and clears from the
// per-device pass, at most one random alarm or dropout, then up to six routine readings. An empty
// list yields nothing and draws nothing.
QList<QJsonObject> SiteModel::step()
{
    QList<QJsonObject> events;
    QList<int> candidates;
    if (_devices.isEmpty())
        return events;
    scriptedEvents(events);

    for (int i = 0; i < _devices.size(); ++i) {
        QJsonObject element = _devices.at(i).toObject();
        // Elements without an id are skipped; hubs neither drift nor report, and they never become
        // candidates.
        if (element.isEmpty() || deviceIdOf(element).isEmpty())
            continue;
        const Kind kind = kindOf(element);
        if (kind == Kind::Hub)
            continue;
        candidates.append(i);
        Sim &sim = simFor(i);
        QJsonObject detail = detailOf(element);
        QString event;

        // An offline hold counts down even while an alarm hold runs; at zero the device is back
        // online with a recovery event.
        if (sim.offlineTicks > 0 && --sim.offlineTicks == 0) {
            detail.insert(QStringLiteral("state"), QStringLiteral("online"));
            event = QStringLiteral("设备恢复在线");
        }
        // Taken before the tick decrement: an analog device on its last tick is still in alarm
        // here and not after the decrement, which is what produces its clear event.
        const bool wasAlarm = sampleIsAlarm(element);
        // While ticks run, the readings stay frozen. On the last tick they reset to the base, so
        // th-010 goes from 38.6 to 26.0 after 20 steps.
        if (sim.alarmTicks > 0 && --sim.alarmTicks == 0) {
            element.insert(QStringLiteral("temp"), round1(sim.baseTemp));
            element.insert(QStringLiteral("humi"), round1(sim.baseHumi));
        } else if (sim.alarmTicks == 0 && (kind == Kind::TempHumi || kind == Kind::Analog)) {
            double temp = element.value(QLatin1String("temp")).toDouble();
            double humi = element.value(QLatin1String("humi")).toDouble();
            // a random walk pulled back to the device's usual reading
            temp += jitter(sim.spreadTemp) + 0.2 * (sim.baseTemp - temp);
            humi += jitter(sim.spreadHumi) + 0.2 * (sim.baseHumi - humi);
            // The meter's reading grows by 0.1 per step in place of the walk.
            if (categoryOf(element) == QLatin1String("AMC"))
                temp = element.value(QLatin1String("temp")).toDouble() + 0.1; // the meter only counts up
            element.insert(QStringLiteral("temp"), round1(temp));
            // The second reading is clamped at 0, so a walk near zero never goes negative.
            element.insert(QStringLiteral("humi"), round1(std::max(0.0, humi)));
        }
        // The detail is written back because a recovery may have changed its state.
        element.insert(QStringLiteral("deviceDetail"), detail);
        recomputeAlarmFlags(element);
        _devices[i] = element;
        // A recovery event takes the place of the clear event in the same step.
        if (event.isEmpty() && wasAlarm && !sampleIsAlarm(element))
            event = QStringLiteral("报警解除");
        if (!event.isEmpty())
            events.append(sampleFor(i, event));
    }
    if (candidates.isEmpty())
        return events;

    // Now and then one device raises an alarm or drops off the bus.
    const double roll = _rng.generateDouble();
    // 8 % of steps try an alarm, the next 4 % a dropout, the rest neither; at most one device is
    // touched, chosen among the candidates.
    if (roll < 0.08) {
        const int i = candidates.at(int(_rng.bounded(quint32(candidates.size()))));
        QJsonObject element = _devices.at(i).toObject();
        Sim &sim = simFor(i);
        const Kind kind = kindOf(element);
        const bool online = !detailOf(element).value(QLatin1String("state")).toString().contains(QLatin1String("offline"));
        // Skipped for an offline device, for one already holding an alarm, and for a camera; the
        // hold lasts 3 to 8 steps.
        if (online && sim.alarmTicks == 0 && kind != Kind::Camera) {
            sim.alarmTicks = 3 + int(_rng.bounded(6));
            // Half the time temperature goes 1.5 to 4.5 above its maximum (37.0 to 40.5 for 35.5),
            // otherwise humidity goes 3 to 8 above its own.
            if (kind == Kind::TempHumi) {
                if (_rng.bounded(2) == 0)
                    element.insert(QStringLiteral("temp"),
                                   round1(element.value(QLatin1String("tempMax")).toDouble() + 1.5 + _rng.generateDouble() * 3));
                else
                    element.insert(QStringLiteral("humi"),
                                   round1(element.value(QLatin1String("humiMax")).toDouble() + 3 + _rng.generateDouble() * 5));
            } else if (kind == Kind::Binary) {
                element.insert(QStringLiteral("temp"), 1.0);
            } else {
                // An analog device gets its profile's alarm reading; its alarm ticks are what make
                // sampleIsAlarm true.
                element.insert(QStringLiteral("temp"), sim.alarmTemp);
            }
            recomputeAlarmFlags(element);
            _devices[i] = element;
            // With the matching switch off, a temperature/humidity device is not in alarm and the
            // normal text goes out.
            events.append(sampleFor(i, sampleIsAlarm(element) ? alarmMessage(element) : normalMessage(element)));
        }
    } else if (roll < 0.12) {
        const int i = candidates.at(int(_rng.bounded(quint32(candidates.size()))));
        QJsonObject element = _devices.at(i).toObject();
        Sim &sim = simFor(i);
        QJsonObject detail = detailOf(element);
        // Only a state of exactly "online" drops, for 3 to 10 steps. Flags are left as they are;
        // sampleFor reports isAlarm false while the device is offline.
        if (sim.offlineTicks == 0 && detail.value(QLatin1String("state")).toString() == QLatin1String("online")) {
            sim.offlineTicks = 3 + int(_rng.bounded(8));
            detail.insert(QStringLiteral("state"), QStringLiteral("offline"));
            element.insert(QStringLiteral("deviceDetail"), detail);
            _devices[i] = element;
            events.append(sampleFor(i, QStringLiteral("设备离线")));
        }
    }

    // Regular readings, a few devices per period in turn.
    const int batch = std::min<int>(6, int(candidates.size()));
    for (int n = 0; n < batch; ++n) {
        const int i = candidates.at(_roundRobin++ % candidates.size());
        const QJsonObject element = _devices.at(i).toObject();
        const bool offline = detailOf(element).value(QLatin1String("state")).toString().contains(QLatin1String("offline"));
        QString message;
        // Routine readings report the current state and change no values.
        if (offline)
            message = QStringLiteral("设备离线");
        else if (sampleIsAlarm(element))
            message = alarmMessage(element);
        else
            message = normalMessage(element);
        events.append(sampleFor(i, message));
    }
    return events;
}

// An unknown id is ignored. temp and humi are taken only as JSON numbers; a number written as a
// string leaves the old value. A present "state" replaces the old one, and a non-string state
// becomes an empty string.
void SiteModel::applySample(const QJsonObject &sample)
{
    const int i = indexOf(sample.value(QLatin1String("id")).toString());
    if (i < 0)
        return;
    QJsonObject element = _devices.at(i).toObject();
    QJsonObject detail = detailOf(element);
    if (sample.value(QLatin1String("temp")).isDouble())
        element.insert(QStringLiteral("temp"), sample.value(QLatin1String("temp")).toDouble());
    if (sample.value(QLatin1String("humi")).isDouble())
        element.insert(QStringLiteral("humi"), sample.value(QLatin1String("humi")).toDouble());
    if (sample.contains(QLatin1String("state")))
        detail.insert(QStringLiteral("state"), sample.value(QLatin1String("state")).toString());
    element.insert(QStringLiteral("deviceDetail"), detail);
    recomputeAlarmFlags(element);
    _devices[i] = element;
    // An alarm injected from outside should be seen for a while, not be
    // smoothed away by the next drift step.
    if (sample.value(QLatin1String("isAlarm")).toBool())
        simFor(i).alarmTicks = std::max(simFor(i).alarmTicks, 10);
}

// Maps the property names of a function call to list members. Example: {"temp_max":"30"} sets
// tempMax to 30.0, and a device at 32.0 with its switch on is then in alarm. Non-numeric limits
// are ignored. A present switch key is read with boolOf, so null turns the switch off. It applies
// to any kind; returns false only for an unknown id.
bool SiteModel::writeProperties(const QString &deviceId, const QJsonObject &properties)
{
    const int i = indexOf(deviceId);
    if (i < 0)
        return false;
    QJsonObject element = _devices.at(i).toObject();
    static const QList<QPair<QString, QString>> numeric = {
        {QStringLiteral("temp_min"), QStringLiteral("tempMin")},
        {QStringLiteral("temp_max"), QStringLiteral("tempMax")},
        {QStringLiteral("humi_min"), QStringLiteral("humiMin")},
        {QStringLiteral("humi_max"), QStringLiteral("humiMax")},
    };
    for (const auto &[wireKey, listKey] : numeric) {
        bool ok = false;
        const double v = numberOf(properties.value(wireKey), &ok);
        if (ok)
            element.insert(listKey, v);
    }
    if (properties.contains(QLatin1String("temp_alarm_switch")))
        element.insert(QStringLiteral("isAlarmTempSwitch"), boolOf(properties.value(QLatin1String("temp_alarm_switch"))));
    if (properties.contains(QLatin1String("humi_alarm_switch")))
        element.insert(QStringLiteral("isAlarmHumiSwitch"), boolOf(properties.value(QLatin1String("humi_alarm_switch"))));
    recomputeAlarmFlags(element);
    _devices[i] = element;
    return true;
}

// Ticks are dropped first. A binary device goes to 0. A temperature/humidity or analog device is
// reset to its base only if it is still in alarm after that. An analog alarm lived only in its
// ticks, so the analog device keeps its reading and drifts back over later steps. Returns an empty
// object for an unknown id.
QJsonObject SiteModel::clearAlarm(const QString &deviceId)
{
    const int i = indexOf(deviceId);
    if (i < 0)
        return QJsonObject();
    Sim &sim = simFor(i);
    sim.alarmTicks = 0;
    QJsonObject element = _devices.at(i).toObject();
    const Kind kind = kindOf(element);
    if (kind == Kind::Binary) {
        element.insert(QStringLiteral("temp"), 0.0);
    } else if (kind == Kind::TempHumi || kind == Kind::Analog) {
        if (sampleIsAlarm(element)) {
            element.insert(QStringLiteral("temp"), round1(sim.baseTemp));
            element.insert(QStringLiteral("humi"), round1(sim.baseHumi));
        }
    }
    recomputeAlarmFlags(element);
    _devices[i] = element;
    return sampleFor(i, QStringLiteral("报警已消音"));
}

// The name is always replaced; orgName only when given as a string, so null or absent keeps the
// old one. Flags do not depend on names and are not recomputed.
bool SiteModel::rename(const QString &deviceId, const QString &name, const QJsonValue &orgName)
{
    const int i = indexOf(deviceId);
    if (i < 0)
        return false;
    QJsonObject element = _devices.at(i).toObject();
    QJsonObject detail = detailOf(element);
    detail.insert(QStringLiteral("name"), name);
    if (orgName.isString())
        detail.insert(QStringLiteral("orgName"), orgName.toString());
    element.insert(QStringLiteral("deviceDetail"), detail);
    _devices[i] = element;
    return true;
}

// Stored as the given text, such as the JSON text of time windows the seed gives ir-017.
bool SiteModel::setDescription(const QString &deviceId, const QString &description)
{
    const int i = indexOf(deviceId);
    if (i < 0)
        return false;
    QJsonObject element = _devices.at(i).toObject();
    QJsonObject detail = detailOf(element);
    detail.insert(QStringLiteral("description"), description);
    element.insert(QStringLiteral("deviceDetail"), detail);
    _devices[i] = element;
    return true;
}

// Passes the same properties to each temperature/humidity element through writeProperties and
// counts the writes; other kinds are left untouched.
int SiteModel::applyLimitsToAll(const QJsonObject &limits)
{
    int changed = 0;
    for (int i = 0; i < _devices.size(); ++i) {
        const QJsonObject element = _devices.at(i).toObject();
        if (kindOf(element) != Kind::TempHumi)
            continue;
        if (writeProperties(deviceIdOf(element), limits))
            ++changed;
    }
    return changed;
}

// Both outputs must point to doubles and are left unchanged when the id is unknown.
bool SiteModel::liveValues(const QString &deviceId, double *temp, double *humi) const
{
    const int i = indexOf(deviceId);
    if (i < 0)
        return false;
    const QJsonObject element = _devices.at(i).toObject();
    *temp = element.value(QLatin1String("temp")).toDouble();
    *humi = element.value(QLatin1String("humi")).toDouble();
    return true;
}

// Compact JSON of any array, not only the model's own, with whole readings given a fraction.
QByteArray SiteModel::serialize(const QJsonArray &devices)
{
    return keepReadingsFractional(QJsonDocument(devices).toJson(QJsonDocument::Compact));
}

// Example: {"temp":25,"humi":40.5,"tempMax":-3} becomes {"temp":25.0,"humi":40.5,"tempMax":-3.0}.
// 40.5 stays as it is because the lookahead needs "," or "}" right after the digits. Matches occur
// in any object of the text, nested or not.
QByteArray SiteModel::keepReadingsFractional(const QByteArray &text)
{
    // The host writes its readings and limits as floating-point numbers
    // ("25.0"), and readers of the list may insist on that; the JSON writer
    // drops the fraction of whole numbers, so put it back for these keys.
    // Only a member name directly after "{" or "," is touched, which a
    // quote inside a string value (always escaped) can never imitate.
    static const QRegularExpression wholeNumber(
        QStringLiteral(R"re(([{,])"(temp|humi|tempMin|tempMax|humiMin|humiMax)":(-?\d+)(?=[,}]))re"));
    QString s = QString::fromUtf8(text);
    // \1 keeps the "{" or ",", \2 the member name and \3 the digits, to which ".0" is appended.
    s.replace(wholeNumber, QStringLiteral(R"(\1"\2":\3.0)"));
    return s.toUtf8();
}

} // namespace hostsim
