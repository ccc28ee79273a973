#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

#include "bean/DeviceDetail.h"

// One entry of the live device list: identity, category, latest readings,
// limits and alarm flags.
struct DeviceDetailCustom
{
    DeviceDetail deviceDetail;
    double humi = 0.0;
    double tempMin = 0.0;
    double tempMax = 0.0;
    double humiMin = 0.0;
    double humiMax = 0.0;
    bool isAlarmHumi = false;
    bool isAlarmTemp = false;
    bool isAlarmTempSwitch = false;   // also the smoke alarm switch
    bool isAlarmHumiSwitch = false;
    double temp = 0.0;
    bool isAlarm = false;             // only pushed samples set it
    QString productType = QStringLiteral("null");
    // Whether the host sent "temp" / "humi" for this entry (a pushed sample
    // always carries both). Entries built in code carry their readings.
    bool hasTemp = true;
    bool hasHumi = true;

    // Any of the three alarm flags.
    bool anyAlarm() const { return isAlarm || isAlarmTemp || isAlarmHumi; }
    bool isOffline() const { return deviceDetail.isOffline(); }

    // One element of the host's device list. A member of the wrong type
    // (measurements must be numbers, flags booleans, "deviceDetail" an
    // object with text identity members) fails the whole element.
    static std::optional<DeviceDetailCustom> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;

    bool operator==(const DeviceDetailCustom &) const = default;
};
