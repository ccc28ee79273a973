#pragma once

#include <QString>

#include <optional>

#include "util/OrderedJson.h"

// The batch temperature and humidity limits as the operator typed them.
// The texts travel to the host exactly as typed; only their numbers are
// checked here.
struct BatchLimits
{
    QString tempMin;
    QString tempMax;
    QString humidityMin;
    QString humidityMax;
    bool tempAlarmEnabled = false;
    bool humidityAlarmEnabled = false;

    // The object the host expects, keys in its order: "tempMin", "tempMax",
    // "humidityMin", "humidityMax", "tempAlarmEnabled", "humidityAlarmEnabled".
    OrderedJsonObject toJsonObject() const;
    QString toJsonText() const;
};

namespace batchlimits {

inline constexpr double kTempLowest = -80;
inline constexpr double kTempHighest = 1000;
inline constexpr double kHumidityLowest = 0;
inline constexpr double kHumidityHighest = 100;

// A finite decimal number, surrounding blanks allowed; nothing otherwise.
std::optional<double> parseDecimal(const QString &text);

// The operator's message for the first rule the limits break, or nothing
// when they may be sent. All four fields are checked whatever the switches
// say (a switch only says whether that alarm is on); a field that is not a
// number is named in the message. The bounds are inclusive.
std::optional<QString> validate(const BatchLimits &limits);

} // namespace batchlimits
