#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QStringList>

#include "FunctionModule.h"

namespace hostsim {

// The host's own key-value settings: "get_sp", "get_sps" and "set_sp"
// (every key sent is stored, in the host's settings and its state file),
// the snapshot record "setting_state_json", and the system information the
// console sends as text commands on the push socket.
class SettingsModule : public FunctionModule
{
public:
    explicit SettingsModule(HostSimulator &host) : FunctionModule(host) {}

    std::optional<HostSimulator::FunctionReply> call(const FunctionCall &call) override;
    bool handleWebCommand(const QString &command) override;

    // The value "get_sp"/"get_sps" answer for `key`, `fallback` when the host holds none.
    QJsonValue lookup(const QString &key, const QJsonValue &fallback) const;
    // The snapshot record, following the individual keys unless it was stored itself.
    QJsonObject settingStateJson() const;

    // Switches the start-up password on with `password`, or off.
    void setPasswordProtection(bool on, const QString &password = QString());

    // Every "set_sp" received, one {key, value} per key, oldest first.
    QList<QPair<QString, QJsonValue>> writes() const { return _writes; }
    void clearWrites() { _writes.clear(); }
    // Answers "set_sp" with a refusal instead of "succeed" and keeps the old value.
    void setRefuseWrites(bool refuse) { _refuseWrites = refuse; }

private:
    QList<QPair<QString, QJsonValue>> _writes;
    bool _refuseWrites = false;
};

} // namespace hostsim
