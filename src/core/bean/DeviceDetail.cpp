#include "bean/DeviceDetail.h"

#include "util/JsonField.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMetaType>

#include <cmath>

#include "util/Log.h"

std::optional<DeviceDetail> DeviceDetail::fromJson2(const QJsonObject &object, QString *error)
{
    logPayload(QStringLiteral("name: ") + jsonTextForm(object.value(QLatin1String("name"))));
    logPayload(QStringLiteral("orgName: ") + jsonTextForm(object.value(QLatin1String("orgName"))));

    QString problem;
    DeviceDetail detail;
    struct Required { const char *key; QString *target; };
    const Required required[] = {
        {"id", &detail.id},           {"photoUrl", &detail.photoUrl},   {"name", &detail.name},
        {"productName", &detail.productName}, {"productId", &detail.productId},
        {"address", &detail.address}, {"state", &detail.state},
    };
    for (const Required &member : required) {
        const QJsonValue v = object.value(QLatin1String(member.key));
        if (!v.isString()) {
            problem = jsonfield::typeError(QLatin1String(member.key), "text");
            break;
        }
        *member.target = v.toString();
    }

    if (problem.isEmpty()) {
        const QJsonValue type = object.value(QLatin1String("deviceType"));
        if (!jsonfield::absent(type) && !(type.isObject() && type.toObject().value(QLatin1String("text")).isString()))
            problem = jsonfield::typeError(QStringLiteral("deviceType"), "an object with a text");
    }
    if (problem.isEmpty()) {
        const QJsonValue modifier = object.value(QLatin1String("modifierId"));
        if (!jsonfield::absent(modifier) && !modifier.isString())
            problem = jsonfield::typeError(QStringLiteral("modifierId"), "text");
    }
    if (!problem.isEmpty()) {
        logLine(QStringLiteral("An error occurred while parsing JSON: ") + problem);
        if (error)
            *error = problem;
        return std::nullopt;
    }

    detail.orgName = jsonTextForm(object.value(QLatin1String("orgName")));
    detail.parentId = jsonTextForm(object.value(QLatin1String("parentId")));
    detail.description = jsonTextForm(object.value(QLatin1String("description")));
    return detail;
}

std::optional<DeviceDetail> DeviceDetail::fromJson(const QVariantMap &row, QString *error)
{
    const auto fail = [error](const QString &message) -> std::optional<DeviceDetail> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    const auto isNull = [&row](const char *column) {
        const QVariant v = row.value(QLatin1String(column));
        return !v.isValid() || v.isNull();
    };

    // SQLite keeps whatever storage class was written: a TEXT column still
    // hands back a BLOB as bytes, which is no text.
    const auto isText = [&row](const char *column) {
        return row.value(QLatin1String(column)).typeId() == QMetaType::QString;
    };
    const auto notText = [&fail](const char *column) {
        return fail(QStringLiteral("column \"") + QLatin1String(column) + QStringLiteral("\" is not text"));
    };

    DeviceDetail detail;
    struct Required { const char *column; QString *target; };
    const Required required[] = {
        {"id", &detail.id},         {"photoUrl", &detail.photoUrl}, {"name", &detail.name},
        {"productName", &detail.productName}, {"deviceType", nullptr}, {"productId", &detail.productId},
        {"address", &detail.address}, {"state", &detail.state},    {"parentId", &detail.parentId},
    };
    for (const Required &column : required) {
        if (isNull(column.column))
            return fail(QStringLiteral("column \"") + QLatin1String(column.column) + QStringLiteral("\" is NULL"));
        if (!isText(column.column))
            return notText(column.column);
        if (column.target)
            *column.target = row.value(QLatin1String(column.column)).toString();
    }
    for (const char *column : {"creatorId", "creatorName", "modifierId", "modifierName"}) {
        if (!isNull(column) && !isText(column))
            return notText(column);
    }

    // SQLite keeps whatever type was stored; the integer columns must hold
    // integers (createTime always, the others when set).
    const auto integral = [&row](const char *column) {
        const int type = row.value(QLatin1String(column)).typeId();
        return type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong
               || type == QMetaType::UInt;
    };
    if (isNull("createTime") || !integral("createTime"))
        return fail(QStringLiteral("column \"createTime\" is not an integer"));
    for (const char *column : {"registryTime", "modifyTime"}) {
        if (!isNull(column) && !integral(column))
            return fail(QStringLiteral("column \"") + QLatin1String(column) + QStringLiteral("\" is not an integer"));
    }
    return detail;
}

QJsonObject DeviceDetail::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), id},
        {QStringLiteral("photoUrl"), photoUrl},
        {QStringLiteral("name"), name},
        {QStringLiteral("productName"), productName},
        {QStringLiteral("productId"), productId},
        {QStringLiteral("address"), address},
        {QStringLiteral("state"), state},
        {QStringLiteral("parentId"), parentId},
    };
    if (orgName)
        o.insert(QStringLiteral("orgName"), *orgName);
    if (description)
        o.insert(QStringLiteral("description"), *description);
    return o;
}
