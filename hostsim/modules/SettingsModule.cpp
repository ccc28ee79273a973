/*
 * Serves the host's key-value settings from the host object. Reads answer stored values or the
 * caller's fallbacks, and writes are logged, then stored unless refused. The "setting_state_json"
 * record is built from individual keys whenever it has not been stored itself. Two push-socket
 * text commands set the template id and the company name.
 */
#include "SettingsModule.h"

namespace hostsim {

namespace {
const QString kSnapshotKey = QStringLiteral("setting_state_json");
}

QJsonValue SettingsModule::lookup(const QString &key, const QJsonValue &fallback) const
{
    const QJsonObject settings = host().settings();
    // Only the snapshot key gets a built value, and once it is stored it is answered as stored.
    if (key == kSnapshotKey && !settings.contains(key))
        return settingStateJson();
    return settings.contains(key) ? settings.value(key) : fallback;
}

QJsonObject SettingsModule::settingStateJson() const
{
    static const QStringList keys = {
        QStringLiteral("modbus_sockets_switch"), QStringLiteral("lan_passthrough_enable"),
        QStringLiteral("SystemPollingIntervalNumber"), QStringLiteral("sc_linkage_alarm_disabled_switch"),
        QStringLiteral("linuxAutoSetup"), QStringLiteral("enablePassword"), QStringLiteral("newPassword"),
        QStringLiteral("remote_alarm_template_id"), QStringLiteral("company_name"), QStringLiteral("language")};
    const QJsonObject settings = host().settings();
    QJsonObject snapshot;
    // Keys absent on the host are left out, so with none set the snapshot is {}.
    for (const QString &key : keys) {
        if (settings.contains(key))
            snapshot.insert(key, settings.value(key));
    }
    return snapshot;
}

std::optional<HostSimulator::FunctionReply> SettingsModule::call(const FunctionCall &call)
{
    if (call.functionId == QLatin1String("get_sp")) {
        if (call.inner.isEmpty())
            return json(QJsonValue::Null);
        // QJsonObject keeps its keys sorted, so when several keys are sent only the alphabetically
        // first is answered. Its sent value serves as the fallback.
        return json(lookup(call.inner.begin().key(), call.inner.begin().value()));
    }
    if (call.functionId == QLatin1String("get_sps")) {
        QJsonObject reply;
        for (auto it = call.inner.begin(); it != call.inner.end(); ++it)
            reply.insert(it.key(), lookup(it.key(), it.value()));
        return json(reply);
    }
    if (call.functionId == QLatin1String("set_sp")) {
        // Writes are logged before the refusal check, so refused writes still appear in writes().
        for (auto it = call.inner.begin(); it != call.inner.end(); ++it)
            _writes.append({it.key(), it.value()});
        if (_refuseWrites)
            return text(QByteArrayLiteral("write refused"));
        for (auto it = call.inner.begin(); it != call.inner.end(); ++it)
            host().setSetting(it.key(), it.value());
        return succeed();
    }
    return std::nullopt;
}

bool SettingsModule::handleWebCommand(const QString &command)
{
    static const QString templateId = QStringLiteral("update-system-info-remoteAlarmTemplateId=");
    static const QString company = QStringLiteral("update-system-info-companyName=");
    if (command.startsWith(templateId)) {
        // Everything after the "=" is the value, which may be empty.
        host().setSetting(QStringLiteral("remote_alarm_template_id"), command.mid(templateId.size()));
        return true;
    }
    if (command.startsWith(company)) {
        host().setSetting(QStringLiteral("company_name"), command.mid(company.size()));
        return true;
    }
    return false;
}

void SettingsModule::setPasswordProtection(bool on, const QString &password)
{
    host().setSetting(QStringLiteral("enablePassword"), on);
    // Switching off leaves the stored password in place.
    if (on)
        host().setSetting(QStringLiteral("newPassword"), password);
}

} // namespace hostsim
