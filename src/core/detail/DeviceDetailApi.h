#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

#include "util/OrderedJson.h"

#include <qcoro/qcorotask.h>

class ApiService;
class ReplyValue;
struct DeviceDetailCustom;

namespace detail {

// Live temperature and humidity as texts for the running status row; a
// value the source did not report stays empty.
struct LiveValues
{
    QString temperature;
    QString humidity;
    bool operator==(const LiveValues &) const = default;
};

// The cloud property read's reply text: {"status": 200, "result": ...}
// where "result" holds "temp_current" and "humi_current" either as members
// of an object or as a list of {"property", "value"} entries.
std::optional<LiveValues> readLiveValuesReply(const ReplyValue &reply);
// The values the console already holds for the device (kept current by
// pushed samples), for the LAN channel.
LiveValues liveValuesOfEntry(const DeviceDetailCustom &entry);

// One column of the running status row as the console holds it for the
// device (LAN): a caption and the value text, unit included.
struct LiveReading
{
    QString caption;
    QString value;
    bool alarm = false;
    bool operator==(const LiveReading &) const = default;
};
// Each kind's own live values from its entry, as its card shows them: the
// temperature and humidity of a sensor measuring them, the state of an
// alarm device, the wind speed, the columns of any other category. A value
// the host never sent reads "--".
QList<LiveReading> liveReadingsOfEntry(const DeviceDetailCustom &entry);

// The four limit fields of the settings dialog.
struct Limits
{
    double tempMax = 0;
    double tempMin = 0;
    double humiMax = 0;
    double humiMin = 0;
};
// Nothing when any text is not a decimal number.
std::optional<Limits> parseLimits(const QString &tempMax, const QString &tempMin, const QString &humiMax,
                                  const QString &humiMin);
// "temp_alarm_switch", "humi_alarm_switch", "temp_min", "temp_max",
// "humi_min", "humi_max" for the property write, in that order: the
// switches as booleans, the limits always with a fractional part (30.0).
OrderedJsonObject thresholdMap(bool tempSwitch, bool humiSwitch, const Limits &limits);

// The typed name trimmed at both ends; nothing when that leaves no name.
std::optional<QString> trimmedName(const QString &typed);

bool isOnline(const QString &state);

// The detail page's host calls.
class DeviceDetailApi
{
public:
    explicit DeviceDetailApi(ApiService &api) : _api(api) {}

    // Live values through the cloud platform; nothing on any failure.
    QCoro::Task<std::optional<LiveValues>> readProperties(QString deviceId);
    // The device's entry as the host's LAN device list holds it now;
    // nothing when the list could not be read or does not name the device.
    static QCoro::Task<std::optional<DeviceDetailCustom>> readEntryLan(ApiService &api, QString deviceId);
    // "changeDeviceNameInGreendaoLan"; the error text, or nothing on success.
    QCoro::Task<std::optional<QString>> changeDeviceName(QString deviceId, QString newName, QString orgName);

    static QJsonObject renameProperties(const QString &deviceId, const QString &newName, const QString &orgName);

private:
    ApiService &_api;
};

} // namespace detail
