#include "bean/PcTHSensorData.h"

#include "util/JsonField.h"

std::optional<PcTHSensorData> PcTHSensorData::fromJson(const QJsonObject &object, QString *error)
{
    PcTHSensorData sample;
    const auto fail = [error](const QString &key, const char *expected) -> std::optional<PcTHSensorData> {
        if (error)
            *error = QStringLiteral("type error: \"") + key + QStringLiteral("\" is not ") + QLatin1String(expected);
        return std::nullopt;
    };

    struct TextMember { const char *key; QString *target; };
    const TextMember texts[] = {
        {"address", &sample.address}, {"id", &sample.id}, {"message", &sample.message}, {"state", &sample.state},
        {"tempAlias", nullptr}, {"humiAlias", nullptr},
    };
    for (const TextMember &member : texts) {
        const QJsonValue v = object.value(QLatin1String(member.key));
        if (jsonfield::absent(v))
            continue;
        if (!v.isString())
            return fail(QLatin1String(member.key), "text");
        if (member.target)
            *member.target = v.toString();
    }

    struct NumberMember { const char *key; double *target; };
    const NumberMember numbers[] = {{"temp", &sample.temp}, {"humi", &sample.humi}};
    for (const NumberMember &member : numbers) {
        const QJsonValue v = object.value(QLatin1String(member.key));
        if (jsonfield::absent(v))
            continue;
        if (!v.isDouble())
            return fail(QLatin1String(member.key), "a number");
        *member.target = v.toDouble();
    }

    const QJsonValue alarm = object.value(QStringLiteral("isAlarm"));
    if (!jsonfield::absent(alarm)) {
        if (!alarm.isBool())
            return fail(QStringLiteral("isAlarm"), "a boolean");
        sample.isAlarm = alarm.toBool();
    }
    return sample;
}

QJsonObject PcTHSensorData::toJson() const
{
    return QJsonObject{
        {QStringLiteral("address"), address}, {QStringLiteral("temp"), temp},
        {QStringLiteral("humi"), humi},       {QStringLiteral("id"), id},
        {QStringLiteral("message"), message}, {QStringLiteral("isAlarm"), isAlarm},
        {QStringLiteral("state"), state},
    };
}
