#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QString>

#include <functional>
#include <optional>

#include "FunctionModule.h"

namespace hostsim {

// The UPS units of the site. Each value drifts smoothly with time (input and
// output voltage, frequency, load, battery, temperature) from the unit's id
// and the clock alone; the load peaks above its alarm threshold for a few
// minutes of every twenty, so the page sees a limit crossed now and then.
//
// Answers "getUpsConfig" (the values with the unit's own limits) and
// "getUpsAlarmConfig" (thresholds set on the host, some stricter than the
// unit's) as {"total": n, "data": "<JSON text of the list>"}.
class UpsModule : public FunctionModule
{
public:
    explicit UpsModule(HostSimulator &host) : FunctionModule(host) {}

    std::optional<HostSimulator::FunctionReply> call(const FunctionCall &call) override;

    // The values of a UPS at `ms` (ms since the epoch), as "getUpsConfig" lists them.
    QJsonArray valuesAt(const QString &deviceId, qint64 ms) const;
    QJsonArray alarmSettings(const QString &deviceId) const;

    // Pins a value by name until cleared (nothing clears it).
    void setValueOverride(const QString &name, std::optional<double> value);
    // "data" as a JSON list instead of its text.
    void setDataAsArray(bool array) { _dataAsArray = array; }
    // The raw reply body of "getUpsConfig" / "getUpsAlarmConfig" (malformed
    // replies); nothing returns to the simulation.
    void setConfigBody(std::optional<QByteArray> body) { _configBody = std::move(body); }
    void setAlarmConfigBody(std::optional<QByteArray> body) { _alarmBody = std::move(body); }
    void setClock(std::function<qint64()> clock) { _clock = std::move(clock); }
    int configCalls() const { return _configCalls; }

private:
    qint64 now() const;
    HostSimulator::FunctionReply envelope(const QJsonArray &list) const;

    QHash<QString, double> _overrides;
    bool _dataAsArray = false;
    std::optional<QByteArray> _configBody;
    std::optional<QByteArray> _alarmBody;
    std::function<qint64()> _clock;
    int _configCalls = 0;
};

} // namespace hostsim
