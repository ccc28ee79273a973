#include "history/Averages.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

#include "history/HistoryDecoding.h"

namespace history {

namespace {

std::optional<QList<int>> numberParts(const QString &text, qsizetype expected)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != expected)
        return std::nullopt;
    QList<int> numbers;
    for (const QString &part : parts) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
        numbers.append(n);
    }
    return numbers;
}

qint64 localMidnight(const QDate &date)
{
    return date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
}

double numberOr0(const QJsonObject &record, QLatin1String key)
{
    const QJsonValue v = record.value(key);
    return v.isDouble() ? v.toDouble() : 0.0;
}

std::optional<QDateTime> localTimeOf(const QJsonObject &record)
{
    const QJsonValue c = record.value(QLatin1String("c"));
    if (!isIntegral(c))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(c.toDouble())).toLocalTime();
}

} // namespace

std::optional<std::pair<qint64, qint64>> monthRange(const QString &monthText)
{
    const auto parts = numberParts(monthText, 2);
    if (!parts)
        return std::nullopt;
    const QDate first((*parts)[0], (*parts)[1], 1);
    if (!first.isValid())
        return std::nullopt;
    return std::make_pair(localMidnight(first), localMidnight(first.addMonths(1)));
}

std::optional<std::pair<qint64, qint64>> dayRange(const QString &dayText)
{
    const auto parts = numberParts(dayText, 3);
    if (!parts)
        return std::nullopt;
    const QDate day((*parts)[0], (*parts)[1], (*parts)[2]);
    if (!day.isValid())
        return std::nullopt;
    return std::make_pair(localMidnight(day), localMidnight(day.addDays(1)));
}

QList<DailyAverage> dailyAveragesFromRecords(const QList<QJsonObject> &records)
{
    QList<DailyAverage> days;
    days.reserve(records.size());
    for (const QJsonObject &record : records) {
        const std::optional<QDateTime> time = localTimeOf(record);
        days.append(DailyAverage{time ? time->toString(QStringLiteral("yyyy-MM-dd")) : QString(),
                                 numberOr0(record, QLatin1String("t")), numberOr0(record, QLatin1String("h")), 1});
    }
    return days;
}

QList<HourlyAverage> hourlyAveragesFromRecords(const QList<QJsonObject> &records)
{
    QList<HourlyAverage> hours;
    hours.reserve(records.size());
    for (const QJsonObject &record : records) {
        const std::optional<QDateTime> time = localTimeOf(record);
        hours.append(HourlyAverage{time ? time->time().hour() : 0, numberOr0(record, QLatin1String("t")),
                                   numberOr0(record, QLatin1String("h")), 0});
    }
    return hours;
}

} // namespace history
