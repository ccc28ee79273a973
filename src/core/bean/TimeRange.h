#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One daily period in which an infrared intrusion sensor raises no alarm.
// Only the time of day counts; a period whose start is later than its end
// is kept as entered.
struct TimeRange
{
    int startMinutes = 0;   // minutes after midnight, 0..1439
    int endMinutes = 0;

    static TimeRange fromHoursMinutes(int startHour, int startMinute, int endHour, int endMinute);

    int startHour() const { return startMinutes / 60; }
    int startMinute() const { return startMinutes % 60; }
    int endHour() const { return endMinutes / 60; }
    int endMinute() const { return endMinutes % 60; }
    QString startText() const;   // "HH:mm"
    QString endText() const;
    // The list row: start, "  ~  ", end.
    QString displayText() const;

    // {"startTime": "HH:mm", "endTime": "HH:mm"}; QJsonObject sorts its keys,
    // so the text sent to the host comes from timeranges::storedForm.
    QJsonObject toJson() const;

    bool operator==(const TimeRange &) const = default;
};

namespace timeranges {

// The host keeps at most this many periods per device.
inline constexpr int kMaxRanges = 5;

// "HH:mm" (one-digit hours too) to minutes after midnight.
std::optional<int> parseTimeOfDay(const QString &text);
QString timeOfDayText(int minutes);

// The text the host stores in the device's description: a compact JSON
// array, "startTime" before "endTime" in every element; "[]" when empty.
QString storedForm(const QList<TimeRange> &ranges);

struct Parsed
{
    QList<TimeRange> ranges;   // what was read before the first fault
    bool complete = true;      // false when the text had a fault
    QString error;             // what the fault was
};
// Reads a stored form leniently: a fault ends the reading and keeps what
// came before it. An empty or blank text is an empty list.
Parsed praseTimeRange(const QString &text);

// True when `candidate` shares time with any period of `ranges` other than
// the one at `except`. Touching ends do not count, and midnight gets no
// special treatment: a period written 22:00-06:00 is compared as written.
bool isOverlapping(const QList<TimeRange> &ranges, const TimeRange &candidate, qsizetype except = -1);

} // namespace timeranges
