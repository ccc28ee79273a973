#include "bean/DeviceDetailCustom.h"

#include "util/JsonField.h"

std::optional<DeviceDetailCustom> DeviceDetailCustom::fromJson(const QJsonObject &object, QString *error)
{
    const auto fail = [error](const QString &message) -> std::optional<DeviceDetailCustom> {
        if (error)
            *error = message;
        return std::nullopt;
    };

    DeviceDetailCustom entry;
    // Integral numbers (25) are accepted too: JSON writers drop ".0" freely.
    struct Number { const char *key; double *target; };
    const Number numbers[] = {
        {"temp", &entry.temp},       {"humi", &entry.humi},       {"tempMin", &entry.tempMin},
        {"tempMax", &entry.tempMax}, {"humiMin", &entry.humiMin}, {"humiMax", &entry.humiMax},
    };
    entry.hasTemp = !jsonfield::absent(object.value(QLatin1String("temp")));
    entry.hasHumi = !jsonfield::absent(object.value(QLatin1String("humi")));
    for (const Number &member : numbers) {
        const QJsonValue v = object.value(QLatin1String(member.key));
        if (jsonfield::absent(v))
            continue;
        if (!v.isDouble())
            return fail(jsonfield::typeError(QLatin1String(member.key), "a number"));
        *member.target = v.toDouble();
    }

    struct Flag { const char *key; bool *target; };
    const Flag flags[] = {
        {"isAlarmHumi", &entry.isAlarmHumi},
        {"isAlarmTemp", &entry.isAlarmTemp},
        {"isAlarmTempSwitch", &entry.isAlarmTempSwitch},
        {"isAlarmHumiSwitch", &entry.isAlarmHumiSwitch},
        {"isAlarmHumiUpper", nullptr},
        {"isAlarmTempUpper", nullptr},
    };
    for (const Flag &member : flags) {
        const QJsonValue v = object.value(QLatin1String(member.key));
        if (jsonfield::absent(v))
            continue;
        if (!v.isBool())
            return fail(jsonfield::typeError(QLatin1String(member.key), "a boolean"));
        if (member.target)
            *member.target = v.toBool();
    }

    const QJsonValue offline = object.value(QLatin1String("offlineOptimizationConfig"));
    if (!jsonfield::absent(offline) && !offline.isObject())
        return fail(jsonfield::typeError(QStringLiteral("offlineOptimizationConfig"), "an object"));

    const QJsonValue type = object.value(QLatin1String("productType"));
    entry.productType = jsonfield::absent(type) ? QStringLiteral("null") : jsonTextForm(type);

    const QJsonValue detail = object.value(QLatin1String("deviceDetail"));
    if (!detail.isObject())
        return fail(jsonfield::typeError(QStringLiteral("deviceDetail"), "an object"));
    QString detailError;
    std::optional<DeviceDetail> identity = DeviceDetail::fromJson2(detail.toObject(), &detailError);
    if (!identity)
        return fail(detailError);
    entry.deviceDetail = std::move(*identity);
    return entry;
}

QJsonObject DeviceDetailCustom::toJson() const
{
    QJsonObject object{
        {QStringLiteral("deviceDetail"), deviceDetail.toJson()},
        {QStringLiteral("humi"), humi},
        {QStringLiteral("tempMin"), tempMin},
        {QStringLiteral("tempMax"), tempMax},
        {QStringLiteral("humiMin"), humiMin},
        {QStringLiteral("humiMax"), humiMax},
        {QStringLiteral("isAlarmHumi"), isAlarmHumi},
        {QStringLiteral("isAlarmTemp"), isAlarmTemp},
        {QStringLiteral("isAlarmTempSwitch"), isAlarmTempSwitch},
        {QStringLiteral("isAlarmHumiSwitch"), isAlarmHumiSwitch},
        {QStringLiteral("temp"), temp},
        {QStringLiteral("productType"), productType},
    };
    // A reading the host never sent stays absent on the way back.
    if (!hasTemp)
        object.remove(QStringLiteral("temp"));
    if (!hasHumi)
        object.remove(QStringLiteral("humi"));
    return object;
}
