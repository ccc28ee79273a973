#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One sample or one alarm of a history page, as the trend chart plots it.
struct HistoricalDataModel
{
    qint64 time = 0;          // ms since 1970-01-01 UTC
    double humidity = 0.0;    // %, 0 for an alarm
    double temperature = 0.0; // ℃, 0 for an alarm

    // A data record: "c" whole number, "h" and "t" numbers.
    static std::optional<HistoricalDataModel> fromJson(const QJsonObject &record);
    // An alarm record: "timestamp" whole number, "alarmMessage" text (not kept).
    static std::optional<HistoricalDataModel> fromAlarmJson(const QJsonObject &record);

    // Local clock time "HH:mm".
    QString formattedTime() const;

    bool operator==(const HistoricalDataModel &) const = default;
};

// All records as models, or nothing when any one is not of its kind: a
// page is taken whole or not at all.
std::optional<QList<HistoricalDataModel>> modelsFromRecords(const QList<QJsonObject> &records);
std::optional<QList<HistoricalDataModel>> modelsFromAlarmRecords(const QList<QJsonObject> &records);
