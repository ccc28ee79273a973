/*
 * Describes each report kind as a table: title, PDF captions and relative widths, and two row
 * functions, one for the PDF with short times and truncated device names, one for the spreadsheet
 * with millisecond times and full names. detailKindFor and multiKindFor map a device category to a
 * kind, and reportTable builds the matching table on demand. Captions pass through globals::tr
 * when the table is built, so a table kept across a language change keeps its old texts.
 */
#include "report/ReportTables.h"

#include "app/Globals.h"
#include "device/DeviceKinds.h"
#include "report/ReportFormat.h"

namespace report {

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Time of a history record that may be an alarm ("timestamp") or a sample ("c").
QString eitherTimeLong(const QJsonObject &r)
{
    // Prefers "timestamp" over "c", the reverse of timeFromC; a "timestamp" present as null prints
    // "-", and a non-integer prints the start of 1970.
    return longTimeText(r.contains(key("timestamp")) ? r.value(key("timestamp")) : r.value(key("c")));
}

QString eitherTimeShort(const QJsonObject &r)
{
    // Picks the key the same way; with neither key present it reads "c" and prints "-".
    return defaultFormatTime(r, r.contains(key("timestamp")) ? key("timestamp") : key("c"));
}

QString timeFromC(const QJsonObject &r)
{
    // "c" first, else "timestamp"; with neither, longTimeText gets an undefined value and prints
    // "-".
    return longTimeText(r.contains(key("c")) ? r.value(key("c")) : r.value(key("timestamp")));
}

QMap<int, double> widths(std::initializer_list<double> list)
{
    // Numbers columns from 0 in list order: {2, 1, 4, 2.5} gives column 0 width 2, 1 width 1, 2
    // width 4, 3 width 2.5.
    QMap<int, double> map;
    int i = 0;
    for (double w : list)
        map.insert(i++, w);
    return map;
}

} // namespace

bool isAlarmCategory(const QString &category)
{
    // Matched exactly and case-sensitively; the list is built once on first use.
    static const QStringList alarmCategories = {
        QStringLiteral("SMOKE_DETECTOR"),   QStringLiteral("DOOR_SENSOR"),     QStringLiteral("WATER_IMMERSION"),
        QStringLiteral("HUMAN_INVASION"),   QStringLiteral("POWER_OUTAGE"),    QStringLiteral("FIRE_MONITORING"),
        QStringLiteral("CIRCUIT_BREAKER"),
    };
    return alarmCategories.contains(category);
}

ReportKind detailKindFor(const QString &category)
{
    // Order matters: temperature/humidity is tested first, then the alarm categories and any
    // category for which tableColumnConfig lists no value keys.
    if (category == QLatin1String("TEMPERATURE_HUMIDITY"))
        return ReportKind::DetailTempHumi;
    if (isAlarmCategory(category) || devicekinds::tableColumnConfig(category).keys.isEmpty())
        return ReportKind::DetailAlarm;
    return ReportKind::DetailGeneric;
}

ReportKind multiKindFor(const QString &category)
{
    // Every other category, the empty one included, gives MultiOther.
    return category == QLatin1String("TEMPERATURE_HUMIDITY") ? ReportKind::MultiTempHumi : ReportKind::MultiOther;
}

ReportTable reportTable(ReportKind kind, const QString &category)
{
    // category is read only for DetailGeneric.
    ReportTable t;
    switch (kind) {
    case ReportKind::DetailTempHumi:
        t.title = globals::tr("温湿度历史数据报表", "Temp/Humi History Report");
        t.headers = {globals::tr("时间", "Time"), globals::tr("温度", "Temp"), globals::tr("湿度", "Humi")};
        t.columnWidths = widths({1, 1, 1});
        t.pdfRow = [](const QJsonObject &r) {
            // The PDF row takes its time from "c" only.
            return QStringList{defaultFormatTime(r, key("c")), cellText(r.value(key("t"))), cellText(r.value(key("h")))};
        };
        t.sheetHeaders = t.headers;
        t.sheetRow = [](const QJsonObject &r) {
            return QStringList{longTimeText(r.value(key("c"))), cellText(r.value(key("t"))), cellText(r.value(key("h")))};
        };
        break;
    case ReportKind::DetailAlarm:
        t.title = globals::tr("告警历史数据报表", "Alarm History Report");
        t.headers = {globals::tr("报警时间", "Alarm Time"), globals::tr("报警内容", "Alarm Content")};
        // The content column gets twice the relative width of the time.
        t.columnWidths = widths({1, 2});
        t.pdfRow = [](const QJsonObject &r) {
            return QStringList{eitherTimeShort(r), cellText(r.value(key("alarmMessage")))};
        };
        t.sheetHeaders = t.headers;
        t.sheetRow = [](const QJsonObject &r) {
            return QStringList{eitherTimeLong(r), cellText(r.value(key("alarmMessage")))};
        };
        break;
    // Braces scope the locals to this case. Captions come from names and cells from keys, so the
    // two lists must be the same length for captions to line up; the time gets width 2 and each
    // value 1, so three values give 2, 1, 1, 1.
    case ReportKind::DetailGeneric: {
        const devicekinds::ColumnConfig columns = devicekinds::tableColumnConfig(category);
        t.title = globals::tr("设备历史数据报表", "Device History Report");
        t.headers = QStringList{globals::tr("时间", "Time")} + columns.names;
        t.columnWidths.insert(0, 2);
        for (int i = 0; i < columns.names.size(); ++i)
            t.columnWidths.insert(i + 1, 1);
        const QStringList keys = columns.keys;
        // keys is copied into each lambda so the row functions outlive columns.
        t.pdfRow = [keys](const QJsonObject &r) {
            QStringList cells{defaultFormatTime(r, key("c"))};
            for (const QString &k : keys)
                cells << cellText(r.value(k));
            return cells;
        };
        t.sheetHeaders = t.headers;
        t.sheetRow = [keys](const QJsonObject &r) {
            QStringList cells{longTimeText(r.value(key("c")))};
            for (const QString &k : keys)
                cells << cellText(r.value(k));
            return cells;
        };
        break;
    }
    case ReportKind::AlarmLog:
        t.title = globals::tr("设备告警历史报表", "Device Alarm History Report");
        t.headers = {globals::tr("设备名称", "Device Name"), globals::tr("地址", "Address"), globals::tr("告警内容", "Alarm Content"),
                     globals::tr("告警时间", "Alarm Time")};
        // The PDF has four columns, the sheet five, with the device ID between content and time.
        t.columnWidths = widths({2, 1, 4, 2.5});
        t.pdfRow = [](const QJsonObject &r) {
            // truncateString returns "-" for an empty name, so a missing name still prints "-".
            return QStringList{truncateString(jsonTextForm(r.value(key("deviceName")))), cellText(r.value(key("address"))),
                               cellText(r.value(key("alarmMessage"))), defaultFormatTime(r, key("timestamp"))};
        };
        t.sheetHeaders = {globals::tr("告警设备", "Alarm Device"), globals::tr("设备地址", "Address"), globals::tr("告警内容", "Alarm Content"),
                          globals::tr("设备ID", "Device ID"), globals::tr("告警时间", "Alarm Time")};
        t.sheetRow = [](const QJsonObject &r) {
            return QStringList{cellText(r.value(key("deviceName"))), cellText(r.value(key("address"))),
                               cellText(r.value(key("alarmMessage"))), cellText(r.value(key("deviceId"))),
                               longTimeText(r.value(key("timestamp")))};
        };
        break;
    case ReportKind::MultiTempHumi:
        t.title = globals::tr("多设备温湿度历史报表", "Multi-Device Temp/Humi History Report");
        t.headers = {globals::tr("时间", "Time"), globals::tr("设备名称", "Device Name"), globals::tr("温度", "Temp"), globals::tr("湿度", "Humi")};
        t.columnWidths = widths({2, 2, 1, 1});
        // The PDF time reads "c" only, while the sheet row falls back to "timestamp".
        t.pdfRow = [](const QJsonObject &r) {
            return QStringList{defaultFormatTime(r, key("c")), truncateString(jsonTextForm(r.value(key("deviceName")))),
                               cellText(r.value(key("t"))), cellText(r.value(key("h")))};
        };
        t.sheetHeaders = t.headers;
        t.sheetRow = [](const QJsonObject &r) {
            return QStringList{timeFromC(r), cellText(r.value(key("deviceName"))), cellText(r.value(key("t"))),
                               cellText(r.value(key("h")))};
        };
        break;
    case ReportKind::MultiOther:
        t.title = globals::tr("多设备历史报表", "Multi-Device History Report");
        t.headers = {globals::tr("时间", "Time"), globals::tr("设备名称", "Device Name"), globals::tr("告警内容", "Alarm Content")};
        t.columnWidths = widths({2, 2, 4});
        // Here the PDF time prefers "timestamp" and the sheet time prefers "c".
        t.pdfRow = [](const QJsonObject &r) {
            return QStringList{eitherTimeShort(r), truncateString(jsonTextForm(r.value(key("deviceName")))),
                               cellText(r.value(key("alarmMessage")))};
        };
        t.sheetHeaders = t.headers;
        t.sheetRow = [](const QJsonObject &r) {
            return QStringList{timeFromC(r), cellText(r.value(key("deviceName"))), cellText(r.value(key("alarmMessage")))};
        };
        break;
    }
    return t;
}

} // namespace report
