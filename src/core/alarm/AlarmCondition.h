#pragma once

#include <QString>

// What is wrong with a device, in words no language owns. The host words
// its alarms in its own language and consoles show them in theirs, so the
// text cannot say which alarm a row is: two consoles, one in Chinese and one
// in English, or a host renamed between two pushes, must agree that
// "温度过高报警" now and the same sensor's next high reading are one alarm.
//
// The key is a short name ("temp-high", "smoke", "offline", …) or, for a
// text no rule knows, "other:" followed by the host's text as it came, which
// still names that alarm exactly on every console.
namespace alarmcondition {

inline constexpr auto TempHigh = "temp-high";
inline constexpr auto TempLow = "temp-low";
inline constexpr auto Temp = "temp";              // a temperature alarm of unknown direction (the device list)
inline constexpr auto HumidityHigh = "humidity-high";
inline constexpr auto HumidityLow = "humidity-low";
inline constexpr auto Humidity = "humidity";      // likewise
inline constexpr auto Smoke = "smoke";
inline constexpr auto Water = "water";
inline constexpr auto Intrusion = "intrusion";
inline constexpr auto Fire = "fire";
inline constexpr auto Door = "door";
inline constexpr auto Power = "power";
inline constexpr auto Ups = "ups";
inline constexpr auto Offline = "offline";
inline constexpr auto Link = "link";              // the console's push link to the host
inline constexpr auto Gap = "gap";                // a period whose alarms the host's log could not give
inline constexpr auto Lost = "lost";              // rows the console could not keep (disk, queues, bounds)
inline constexpr auto OtherPrefix = "other:";

// The condition a pushed alarm reports: from the host's text first (it names
// the direction), then from the device's type as the device list gives it
// (for example "SMOKE_DETECTOR"); "other:" + text when neither tells.
QString fromHostText(const QString &message, const QString &deviceType = {});

// Whether `key` is one of a family: "temp-high" belongs to "temp", so an
// alarm the device list shows only as "temperature" joins either direction.
bool sameFamily(const QString &a, const QString &b);

// A gap row of either kind: counted as an alarm until acknowledged. Only a
// Gap is fetched again from the host; what was Lost is gone for good.
bool isGap(const QString &key);

// The condition in the operator's language ("温度过高" / "Temperature
// high"); for "other:" keys the host's text as it came.
QString displayText(const QString &key, bool english);

} // namespace alarmcondition
