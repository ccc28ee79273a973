#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One day of a month's daily averages.
struct DailyAverage
{
    QString date;          // local "yyyy-MM-dd"; empty when the record had no time
    double avgTemp = 0.0;
    double avgHumi = 0.0;
    int count = 0;         // 1 for every record read from the host

    bool operator==(const DailyAverage &) const = default;
};

// One hour of a day's hourly averages.
struct HourlyAverage
{
    int hour = 0;          // local hour 0..23; 0 when the record had no time
    double avgTemp = 0.0;
    double avgHumi = 0.0;
    int count = 0;         // 0 for every record read from the host

    bool operator==(const HourlyAverage &) const = default;
};

namespace history {

// [from, to) in ms since the epoch for a month text "2024-05" (local
// midnight of its first day to that of the next month's) or a day text
// "2024-05-01" (local midnight to the next one). Nothing when the text has
// the wrong number of parts, a part that is not a number, or names no date.
std::optional<std::pair<qint64, qint64>> monthRange(const QString &monthText);
std::optional<std::pair<qint64, qint64>> dayRange(const QString &dayText);

// Average records ("c", "t", "h", each may be missing) in the host's order.
QList<DailyAverage> dailyAveragesFromRecords(const QList<QJsonObject> &records);
QList<HourlyAverage> hourlyAveragesFromRecords(const QList<QJsonObject> &records);

} // namespace history
