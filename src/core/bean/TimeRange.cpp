#include "bean/TimeRange.h"

#include "util/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

TimeRange TimeRange::fromHoursMinutes(int startHour, int startMinute, int endHour, int endMinute)
{
    const auto clamp = [](int hour, int minute) {
        return qBound(0, hour, 23) * 60 + qBound(0, minute, 59);
    };
    return TimeRange{clamp(startHour, startMinute), clamp(endHour, endMinute)};
}

QString TimeRange::startText() const
{
    return timeranges::timeOfDayText(startMinutes);
}

QString TimeRange::endText() const
{
    return timeranges::timeOfDayText(endMinutes);
}

QString TimeRange::displayText() const
{
    return startText() + QStringLiteral("  ~  ") + endText();
}

QJsonObject TimeRange::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("startTime"), startText());
    object.insert(QStringLiteral("endTime"), endText());
    return object;
}

namespace timeranges {

std::optional<int> parseTimeOfDay(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^(\d{1,2}):(\d{2})$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int hour = match.captured(1).toInt();
    const int minute = match.captured(2).toInt();
    if (hour > 23 || minute > 59)
        return std::nullopt;
    return hour * 60 + minute;
}

QString timeOfDayText(int minutes)
{
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString storedForm(const QList<TimeRange> &ranges)
{
    // The host reads the keys in this order.
    QList<OrderedJsonObject> elements;
    elements.reserve(ranges.size());
    for (const TimeRange &range : ranges) {
        OrderedJsonObject element;
        element.insert(QStringLiteral("startTime"), range.startText()).insert(QStringLiteral("endTime"), range.endText());
        elements.append(element);
    }
    return orderedjson::arrayText(elements);
}

Parsed praseTimeRange(const QString &text)
{
    Parsed parsed;
    if (text.trimmed().isEmpty())
        return parsed;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        parsed.complete = false;
        parsed.error = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a list");
        return parsed;
    }
    const QJsonArray elements = document.array();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QJsonObject element = elements.at(i).toObject();
        const QJsonValue start = element.value(QLatin1String("startTime"));
        const QJsonValue end = element.value(QLatin1String("endTime"));
        const std::optional<int> startMinutes = start.isString() ? parseTimeOfDay(start.toString()) : std::nullopt;
        const std::optional<int> endMinutes = end.isString() ? parseTimeOfDay(end.toString()) : std::nullopt;
        if (!startMinutes || !endMinutes) {
            parsed.complete = false;
            parsed.error = QStringLiteral("element %1 is not a period").arg(i + 1);
            break;
        }
        parsed.ranges.append(TimeRange{*startMinutes, *endMinutes});
    }
    return parsed;
}

bool isOverlapping(const QList<TimeRange> &ranges, const TimeRange &candidate, qsizetype except)
{
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        if (i == except)
            continue;
        const TimeRange &p = ranges.at(i);
        if (candidate.startMinutes < p.endMinutes && p.startMinutes < candidate.endMinutes)
            return true;
    }
    return false;
}

} // namespace timeranges
