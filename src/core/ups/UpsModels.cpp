/*
 * Turns the host's two UPS replies into typed records, then merges values with thresholds into
 * table rows. readList checks the envelope and accepts "data" either as an array or as JSON text.
 * It converts each record with the type's fromJson, whose field readers leave an absent or null
 * field empty and reject a field of the wrong kind. buildRows then joins values to settings by
 * name, rowStatus classifies each row, and numberText and alarmMessage format what the alarm log
 * shows.
 */
#include "ups/UpsModels.h"

#include <QHash>
#include <QJsonArray>
#include <QLocale>

#include <cmath>

#include "history/HistoryDecoding.h"
#include "net/ReplyValue.h"
#include "util/Log.h"

namespace {

// A member that is absent or null is absent; present with the wrong kind
// fails the record.
bool present(const QJsonObject &o, QLatin1String key)
{
    // Undefined and null are treated the same, so {"unit": null} leaves unit empty rather than
    // failing.
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

bool readText(const QJsonObject &o, QLatin1String key, std::optional<QString> &out, QString *error)
{
    if (!present(o, key))
        return true;
    const QJsonValue v = o.value(key);
    if (!v.isString()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not text").arg(key);
        return false;
    }
    out = v.toString();
    return true;
}

bool readInt(const QJsonObject &o, QLatin1String key, std::optional<int> &out, QString *error)
{
    if (!present(o, key))
        return true;
    const QJsonValue v = o.value(key);
    // history::isIntegral decides whether the number counts as whole. Magnitudes above 2147483647
    // are refused so the int conversion cannot overflow; for example 3e9 fails the record.
    if (!history::isIntegral(v) || std::fabs(v.toDouble()) > 2147483647.0) {
        if (error)
            *error = QStringLiteral("\"%1\" is not an integer").arg(key);
        return false;
    }
    out = int(v.toDouble());
    return true;
}

bool readNumber(const QJsonObject &o, QLatin1String key, std::optional<double> &out, QString *error)
{
    if (!present(o, key))
        return true;
    const QJsonValue v = o.value(key);
    // Any JSON number passes, whole or not, for example 230 or 12.5; text such as "230" fails the
    // record.
    if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a number").arg(key);
        return false;
    }
    out = v.toDouble();
    return true;
}

bool readBool(const QJsonObject &o, QLatin1String key, std::optional<bool> &out, QString *error)
{
    if (!present(o, key))
        return true;
    const QJsonValue v = o.value(key);
    if (!v.isBool()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a boolean").arg(key);
        return false;
    }
    out = v.toBool();
    return true;
}

// The records of the envelope, read the way both UPS replies are written.
template <typename T>
ups::ReadResult<T> readList(const ReplyValue &reply, std::optional<T> (*convert)(const QJsonObject &, QString *))
{
    ups::ReadResult<T> result;
    // Only a transport error is Unreachable. Every other failure below returns with the default
    // outcome Unusable and empty items.
    if (reply.isError()) {
        result.outcome = ups::ReadOutcome::Unreachable;
        result.error = reply.errorMessage();
        return result;
    }
    // A reply that is not an object and an empty object both fail here.
    const QJsonObject envelope = reply.isObject() ? reply.object() : QJsonObject();
    if (envelope.isEmpty()) {
        result.error = QStringLiteral("reply is not a data envelope");
        return result;
    }
    const QJsonValue total = envelope.value(QLatin1String("total"));
    // "total" is only checked for its kind; its value is never compared with the number of
    // records.
    if (!total.isUndefined() && !total.isNull() && !history::isIntegral(total)) {
        result.error = QStringLiteral("\"total\" is not an integer");
        return result;
    }
    const QJsonValue data = envelope.value(QLatin1String("data"));
    history::HistoryRecords records;
    // Text data holds a JSON array of records, for example "[{\"name\":\"Vin\"}]". A parse failure
    // is logged and also returned as the error.
    if (data.isString()) {
        QString error;
        const auto parsed = history::parseRecordArray(data.toString().toUtf8(), &error);
        if (!parsed) {
            logLine(QStringLiteral("解析嵌套JSON失败: ") + error);
            result.error = error;
            return result;
        }
        records = *parsed;
    } else if (data.isArray()) {
        QString error;
        const auto decoded = history::decodeData(data, &error);
        if (!decoded) {
            result.error = error;
            return result;
        }
        records = *decoded;
    } else {
        result.error = QStringLiteral("\"data\" is neither text nor a list");
        return result;
    }
    QList<T> items;
    items.reserve(records.size());
    // The first bad record stops the loop and discards the records already read. The error names
    // its index, for example record 2: "unit" is not text.
    for (qsizetype i = 0; i < records.size(); ++i) {
        QString error;
        const std::optional<T> item = convert(records.at(i), &error);
        if (!item) {
            result.error = QStringLiteral("record %1: %2").arg(i).arg(error);
            return result;
        }
        items.append(*item);
    }
    // Ok is set only here, so a data list with no records is still Ok with empty items.
    result.items = items;
    result.outcome = ups::ReadOutcome::Ok;
    return result;
}

} // namespace

std::optional<UpsModel> UpsModel::fromJson(const QJsonObject &o, QString *error)
{
    UpsModel m;
    // The reads short-circuit, so *error holds the message of the first field that failed.
    if (!readInt(o, QLatin1String("code"), m.code, error) || !readText(o, QLatin1String("name"), m.name, error)
        || !readText(o, QLatin1String("unit"), m.unit, error)
        || !readNumber(o, QLatin1String("minLimit"), m.minLimit, error)
        || !readNumber(o, QLatin1String("maxLimit"), m.maxLimit, error))
        return std::nullopt;
    const QJsonValue v = o.value(QLatin1String("value"));
    // The value is taken from its text form, so the number 230.5 and the text "230.5" both give
    // 230.5, and a missing value gives 0.0. The C locale fixes '.' as the decimal point whatever
    // the user's locale. Text that does not parse, or that parses to a non-finite number, leaves
    // value empty.
    const QString text = v.isUndefined() ? QStringLiteral("0") : jsonValueText(v);
    bool ok = false;
    const double d = QLocale::c().toDouble(text.trimmed(), &ok);
    if (ok && std::isfinite(d))
        m.value = d;
    return m;
}

std::optional<AlarmSetting> AlarmSetting::fromJson(const QJsonObject &o, QString *error)
{
    AlarmSetting s;
    if (!readText(o, QLatin1String("sensorId"), s.sensorId, error)
        || !readBool(o, QLatin1String("isEnabled"), s.isEnabled, error)
        || !readNumber(o, QLatin1String("minValue1"), s.minValue1, error)
        || !readNumber(o, QLatin1String("maxValue1"), s.maxValue1, error)
        || !readText(o, QLatin1String("upsPropertyName"), s.upsPropertyName, error)
        || !readInt(o, QLatin1String("upsPropertyCode"), s.upsPropertyCode, error))
        return std::nullopt;
    return s;
}

namespace ups {

ReadResult<UpsModel> readUpsConfig(const ReplyValue &reply)
{
    return readList<UpsModel>(reply, &UpsModel::fromJson);
}

ReadResult<AlarmSetting> readUpsAlarmConfig(const ReplyValue &reply)
{
    return readList<AlarmSetting>(reply, &AlarmSetting::fromJson);
}

RowStatus rowStatus(const UpsMonitorItem &item)
{
    // Two zero limits mean no limits are set, so value 230 with limits 0/0 is NotSet. The
    // comparisons are strict: with limits 200/250, 180 is LowAlarm, 260 is HighAlarm, and 200 or
    // 250 is Normal.
    if (item.minLimit == 0.0 && item.maxLimit == 0.0)
        return RowStatus::NotSet;
    if (item.value < item.minLimit)
        return RowStatus::LowAlarm;
    if (item.value > item.maxLimit)
        return RowStatus::HighAlarm;
    return RowStatus::Normal;
}

QList<UpsMonitorItem> buildRows(const QList<UpsModel> &values, const QList<AlarmSetting> &settings,
                                const QString &unknownName)
{
    // Settings without a name can never match. insert overwrites, so of two settings with the same
    // name the later one is used.
    QHash<QString, AlarmSetting> byName;
    for (const AlarmSetting &s : settings) {
        if (s.upsPropertyName)
            byName.insert(*s.upsPropertyName, s);
    }
    QList<UpsMonitorItem> rows;
    rows.reserve(values.size());
    for (const UpsModel &v : values) {
        UpsMonitorItem row;
        row.name = v.name.value_or(unknownName);
        row.value = v.value.value_or(0.0);
        row.unit = v.unit.value_or(QString());
        // A value without a name is looked up under the empty name.
        const auto it = byName.constFind(v.name.value_or(QString()));
        const AlarmSetting *s = it == byName.cend() ? nullptr : &*it;
        // Each limit is overridden on its own: values limits 200/250 with a setting carrying only
        // maxValue1 = 240 give the row limits 200/240.
        row.minLimit = s && s->minValue1 ? *s->minValue1 : v.minLimit.value_or(0.0);
        row.maxLimit = s && s->maxValue1 ? *s->maxValue1 : v.maxLimit.value_or(0.0);
        rows.append(row);
    }
    return rows;
}

QString numberText(double value)
{
    // Shortest round-trip form, for example "230", "12.5" or "1e+21". ".0" is added only when
    // there is no '.' or 'e' and the value is finite, so 230 becomes "230.0" and infinity stays
    // unchanged.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && std::isfinite(value))
        text += QStringLiteral(".0");
    return text;
}

QString alarmMessage(const UpsMonitorItem &item, bool chinese)
{
    // Called for rows already in alarm; any value not below the minimum is reported as a high
    // alarm.
    const bool low = item.value < item.minLimit;
    const QString kind = chinese ? (low ? QStringLiteral("下限告警") : QStringLiteral("上限告警"))
                                 : (low ? QStringLiteral("Low Alarm") : QStringLiteral("High Alarm"));
    // With name "Vin", value 180, limits 200/250 and unit "V", the English form is "Vin Low Alarm:
    // current 180.0V, range [200.0-250.0]V".
    const QString range = numberText(item.minLimit) + QLatin1Char('-') + numberText(item.maxLimit);
    if (chinese)
        return item.name + QLatin1Char(' ') + kind + QStringLiteral(": 当前值 ") + numberText(item.value) + item.unit
               + QStringLiteral("，范围 [") + range + QStringLiteral("]") + item.unit;
    return item.name + QLatin1Char(' ') + kind + QStringLiteral(": current ") + numberText(item.value) + item.unit
           + QStringLiteral(", range [") + range + QStringLiteral("]") + item.unit;
}

} // namespace ups
