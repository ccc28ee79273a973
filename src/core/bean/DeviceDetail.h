#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "net/ReplyValue.h"   // jsonTextForm


// The identity of one device as the host knows it.
struct DeviceDetail
{
    QString id;
    QString photoUrl;
    QString name;
    QString productName;
    QString productId;
    QString address;
    QString state;
    std::optional<QString> orgName;
    QString parentId;
    std::optional<QString> description;

    // "offline" anywhere in the state counts, as the host writes several forms.
    bool isOffline() const { return state.contains(QLatin1String("offline")); }

    // The nested "deviceDetail" object of a device list element. Absent
    // "orgName", "parentId" and "description" become empty text. A required
    // member of the wrong type fails the read; the error is logged and
    // handed back in `error`.
    static std::optional<DeviceDetail> fromJson2(const QJsonObject &object, QString *error = nullptr);

    // One row of the device cache, keyed by column name (NULL columns are
    // null QVariants). The cache has no organisation or description, so
    // both stay absent.
    static std::optional<DeviceDetail> fromJson(const QVariantMap &row, QString *error = nullptr);

    QJsonObject toJson() const;

    bool operator==(const DeviceDetail &) const = default;
};
