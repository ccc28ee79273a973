#pragma once

#include <QString>

#include <optional>

#include "util/OrderedJson.h"

class DeviceStore;
struct DeviceDetailCustom;

// The batch temperature and humidity limits as the operator typed them.
// The texts travel to the host exactly as typed; only their numbers are
// checked here.
struct BatchLimits
{
    QString tempMin;
    QString tempMax;
    QString humidityMin;
    QString humidityMax;
    // A switch the operator did not change is not sent: the host then keeps
    // each sensor's own setting. Sending the form's state instead switched
    // alarms off on every sensor that nobody meant to touch.
    std::optional<bool> tempAlarmEnabled;
    std::optional<bool> humidityAlarmEnabled;

    // The object the host expects, keys in its order: "tempMin", "tempMax",
    // "humidityMin", "humidityMax", then "tempAlarmEnabled" and
    // "humidityAlarmEnabled" when set.
    OrderedJsonObject toJsonObject() const;
    QString toJsonText() const;
};

// How many of the sensors a batch reaches have one alarm switched on.
struct AlarmSwitchCount
{
    int sensors = 0;
    int on = 0;
    bool allOn() const { return sensors > 0 && on == sensors; }
    bool allOff() const { return sensors > 0 && on == 0; }
    // Some on, some off; or no sensor known, which is no state to show either.
    bool mixed() const { return !allOn() && !allOff(); }
};

struct SiteAlarmSwitches
{
    AlarmSwitchCount temperature;
    AlarmSwitchCount humidity;
};

// How many sensors lose which alarm when a batch is sent. A count of 0 with
// `unknownSite` means the console knows no sensors: the host switches the
// alarm off on all of its own.
struct AlarmSwitchOffs
{
    int temperature = 0;
    int humidity = 0;
    bool temperatureOff = false;
    bool humidityOff = false;
    bool unknownSite = false;
    bool any() const { return temperatureOff || humidityOff; }
};

namespace batchlimits {

// The sensors the host applies a batch to: the temperature-humidity kind,
// including the temperature half of the three-in-one product.
bool reaches(const DeviceDetailCustom &entry);
// The switches of those sensors as the device list holds them.
SiteAlarmSwitches siteSwitches(const DeviceStore &store);
// What `limits` switch off: a switch sent as false turns that alarm off on
// every sensor that has it on.
AlarmSwitchOffs switchOffs(const BatchLimits &limits, const SiteAlarmSwitches &site);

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
