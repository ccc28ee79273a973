#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One network upload entry: where one sensor's data goes. Entries live only
// in the settings page's memory; the host neither sends nor stores them.
struct SensorNetConfig
{
    int id = 1;
    QString ip;
    int port = 8080;
    bool enabled = false;
    bool operator==(const SensorNetConfig &) const = default;
};

// The console's copy of the host's own settings, filled from a settings read
// and edited one field at a time by the settings page.
struct SettingState
{
    bool modbusSocketsSwitch = false;
    bool lanPassthroughEnable = false;
    int systemPollingInterval = 10;
    bool scLinkageAlarmDisabled = false;
    bool linuxAutoSetup = false;
    bool enablePassword = false;
    QString remoteAlarmTemplateId;
    QString companyName;
    QString newPassword;
    QString language = QStringLiteral("CN");
    QList<SensorNetConfig> sensorNets;

    bool operator==(const SettingState &) const = default;

    // Reads a host settings map leniently. The only input it refuses is a
    // "newPassword" that is neither text nor null: then there is no record
    // and `error` says why. Writes a diagnostic dump (password masked) to
    // the log. A plain function of its input: no I/O besides the log.
    static std::optional<SettingState> fromJsonMap(const QJsonObject &map, QString *error = nullptr);

    // The next network upload entry after the ones present.
    static SensorNetConfig nextSensorNet(qsizetype existing);

private:
    // The lenient readers behind fromJsonMap (`_parseBool`, `_parseInt`).
    // "1", "true" or "on" after lower-casing (no trimming); anything else false.
    static bool parseBool(const QJsonValue &value);
    // A decimal integer with an optional sign and nothing else; 10 otherwise.
    static int parseInt(const QJsonValue &value);
};

// Stands in for a password wherever one would be shown or logged.
inline constexpr char kPasswordMask[] = "••••••••";
