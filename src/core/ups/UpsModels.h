#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class ReplyValue;

// One value the host reports for a UPS.
struct UpsModel
{
    std::optional<int> code;
    std::optional<QString> name;
    std::optional<double> value;
    std::optional<QString> unit;
    std::optional<double> minLimit;
    std::optional<double> maxLimit;

    // Nothing when a member present has the wrong JSON kind. "value" is
    // read from its text form whatever its kind; missing counts as "0",
    // text that is no finite decimal number leaves it absent.
    static std::optional<UpsModel> fromJson(const QJsonObject &object, QString *error = nullptr);
    bool operator==(const UpsModel &) const = default;
};

// One alarm threshold set on the host; matched to a value by its name.
struct AlarmSetting
{
    std::optional<QString> sensorId;
    std::optional<bool> isEnabled;
    std::optional<double> minValue1;
    std::optional<double> maxValue1;
    std::optional<QString> upsPropertyName;
    std::optional<int> upsPropertyCode;

    static std::optional<AlarmSetting> fromJson(const QJsonObject &object, QString *error = nullptr);
    bool operator==(const AlarmSetting &) const = default;
};

// One row of the UPS value table.
struct UpsMonitorItem
{
    QString name;
    double value = 0;
    QString unit;
    double minLimit = 0;
    double maxLimit = 0;

    bool operator==(const UpsMonitorItem &) const = default;
};

// One entry of the limit-violation log.
struct AlarmLog
{
    QString time;      // local "HH:mm:ss"
    QString message;

    bool operator==(const AlarmLog &) const = default;
};

namespace ups {

// How a read of the host went. The lists are empty unless Ok.
enum class ReadOutcome {
    Ok,            // a list (maybe empty) the host really sent
    Unreachable,   // no answer: transport error, timeout
    Unusable,      // an answer that is not the data envelope or whose records are malformed
};

template <typename T>
struct ReadResult
{
    QList<T> items;
    ReadOutcome outcome = ReadOutcome::Unusable;
    QString error;   // for the log and the operator when not Ok
};

// Pure readers of the two replies ({"total", "data"}, "data" an array of
// objects or the JSON text of one). A wrongly typed field anywhere empties
// the whole list.
ReadResult<UpsModel> readUpsConfig(const ReplyValue &reply);
ReadResult<AlarmSetting> readUpsAlarmConfig(const ReplyValue &reply);

enum class RowStatus { NotSet, LowAlarm, HighAlarm, Normal };
RowStatus rowStatus(const UpsMonitorItem &item);
inline bool inAlarm(RowStatus s) { return s == RowStatus::LowAlarm || s == RowStatus::HighAlarm; }

// One row per value in the host's order; a setting named like the value
// (a later one of the same name wins) overrides each limit it carries.
QList<UpsMonitorItem> buildRows(const QList<UpsModel> &values, const QList<AlarmSetting> &settings,
                                const QString &unknownName);

// Shortest decimal form with at least one decimal: 230.0, 12.5.
QString numberText(double value);

// The log message of a row entering alarm, in the language asked for.
QString alarmMessage(const UpsMonitorItem &item, bool chinese);

inline constexpr int kMaxLogEntries = 10;
inline constexpr int kIntervals[] = {5, 10, 15, 30, 60};
inline constexpr int kDefaultInterval = 10;

} // namespace ups
