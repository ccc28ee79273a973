#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One live sample pushed by the host for one sensor.
struct PcTHSensorData
{
    QString address = QStringLiteral("unknown");
    double temp = 0.0;
    double humi = 0.0;
    QString id = QStringLiteral("unknown");
    QString message;
    bool isAlarm = false;
    QString state = QStringLiteral("offline");

    // Strict: a member present with the wrong type rejects the whole sample
    // (`error` says which). Absent or null members take their defaults;
    // numbers may be integral.
    static std::optional<PcTHSensorData> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;
};
