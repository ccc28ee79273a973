/*
 * Builds the requests for the host's settings calls and turns their replies into SettingsRead and
 * SettingsWrite results. Every call sends properties naming the gateway device, with the inner key
 * map as JSON text built by OrderedJsonObject so the keys keep their insertion order. Reads send
 * either the single snapshot key with a null value or the nine page keys with defaults; writes
 * send one key with its new value. The coroutines await ApiService::invokeFunctions and pass the
 * reply to the static reply readers, which depend only on the reply. Host texts placed in error
 * messages go through shortText first.
 */
#include "settings/SettingsApi.h"

#include <QJsonArray>

#include "net/ApiService.h"
#include "net/FunctionIds.h"
#include "util/OrderedJson.h"

namespace {

// Host texts shown to the operator are cut to a readable length.
constexpr qsizetype kMaxReasonChars = 160;

// Collapses whitespace runs, line breaks included, to single spaces and trims, then cuts to 160
// characters with an ellipsis appended; e.g. a 200-character reply becomes its first 160
// characters plus the ellipsis, 161 characters in all.
QString shortText(const QString &text)
{
    const QString simplified = text.simplified();
    return simplified.size() > kMaxReasonChars ? simplified.left(kMaxReasonChars) + QStringLiteral("…") : simplified;
}

// Renders a one-entry JSON object as text, used both for the snapshot request (value null) and for
// each single-key write.
QString oneKeyText(const QString &key, const QJsonValue &value)
{
    OrderedJsonObject one;
    one.insert(key, value);
    return one.toJsonText();
}

// Prefers the transport's error message; when the call went through but the host answered
// something other than success, the reply's text form is shown behind a fixed prefix so the
// operator sees what the host said.
QString failureReason(const ReplyValue &reply)
{
    if (reply.isError())
        return shortText(reply.errorMessage());
    return QStringLiteral("主机回答：") + shortText(reply.textForm());
}

} // namespace

// These strings must match those in fullReadKeysText and the controller's key constants, because
// the controller compares keys by text. The empty return is reached only for a value outside the
// enum.
QString SettingsApi::switchKey(SettingSwitch which)
{
    switch (which) {
    case SettingSwitch::ModbusSockets:
        return QStringLiteral("modbus_sockets_switch");
    case SettingSwitch::LanPassthrough:
        return QStringLiteral("lan_passthrough_enable");
    case SettingSwitch::LinkageAlarmDisabled:
        return QStringLiteral("sc_linkage_alarm_disabled_switch");
    case SettingSwitch::LinuxAutoSetup:
        return QStringLiteral("linuxAutoSetup");
    case SettingSwitch::EnablePassword:
        return QStringLiteral("enablePassword");
    }
    return {};
}

// The key map goes in as a string, not as a nested object, so the host receives the JSON text
// exactly in the order it was built.
QJsonObject SettingsApi::requestProperties(const QString &keysText)
{
    QJsonObject properties;
    properties.insert(QStringLiteral("deviceId"), QStringLiteral("gateway"));
    properties.insert(QStringLiteral("properties"), keysText);
    return properties;
}

QString SettingsApi::fullReadKeysText()
{
    // The host is asked for the keys in this order.
    OrderedJsonObject keys;
    // Each value gives the type and default of its key in the request; 10 for the polling key
    // matches the controller's kDefaultPollingSeconds.
    keys.insert(QStringLiteral("modbus_sockets_switch"), false)
        .insert(QStringLiteral("lan_passthrough_enable"), false)
        .insert(QLatin1String(PollingIntervalKey), 10)
        .insert(QStringLiteral("sc_linkage_alarm_disabled_switch"), false)
        .insert(QStringLiteral("linuxAutoSetup"), false)
        .insert(QStringLiteral("enablePassword"), false)
        .insert(QLatin1String(PasswordKey), QString())
        .insert(QStringLiteral("remote_alarm_template_id"), QString())
        .insert(QStringLiteral("company_name"), QString());
    return keys.toJsonText();
}

SettingsRead SettingsApi::readFullReply(const ReplyValue &reply)
{
    SettingsRead read;
    // When the reply carries no map, the error is either the transport message or the reply's own
    // text wrapped in a fixed wording, and the outcome stays Failed.
    const std::optional<QJsonObject> map = reply.resultObject();
    if (!map) {
        read.error = reply.isError() ? shortText(reply.errorMessage())
                                     : QStringLiteral("主机没有返回设置（") + shortText(reply.textForm()) + QStringLiteral("）");
        return read;
    }
    // fromJsonMap reports its reason through the error pointer; on failure that reason gets a
    // prefix and no state is set. A full read never yields Nothing; only snapshot reads do.
    read.state = SettingState::fromJsonMap(*map, &read.error);
    read.outcome = read.state ? SettingsRead::Outcome::Read : SettingsRead::Outcome::Failed;
    if (!read.state)
        read.error = QStringLiteral("主机返回的设置无法识别：") + read.error;
    return read;
}

SettingsRead SettingsApi::readSnapshotReply(const ReplyValue &reply)
{
    SettingsRead read;
    if (reply.isError()) {
        read.error = shortText(reply.errorMessage());
        return read;
    }
    // Non-JSON replies are treated as plain text, so a bare string still reaches the string branch
    // below. A non-empty list is narrowed to its first element; an empty list stays an array and
    // ends as Failed.
    QJsonValue value = reply.isJson() ? reply.jsonValue() : QJsonValue(reply.rawText());
    if (value.isArray() && !value.toArray().isEmpty())
        value = value.toArray().first();
    // Null or undefined means no record is stored: Nothing, with no error, which lets the
    // controller fall back to a full read.
    if (value.isNull() || value.isUndefined()) {
        read.outcome = SettingsRead::Outcome::Nothing;
        return read;
    }
    if (value.isString()) {
        // The host may keep the record as JSON text.
        const std::optional<QJsonValue> decoded = parseJsonValue(value.toString());
        // Text that parses to null is also Nothing. Text that fails to parse, or parses to
        // something other than an object, leaves value as the original string, so the check below
        // reports it as Failed with the string shown.
        if (decoded && (decoded->isNull() || decoded->isUndefined())) {
            read.outcome = SettingsRead::Outcome::Nothing;
            return read;
        }
        if (decoded && decoded->isObject())
            value = *decoded;
    }
    if (!value.isObject()) {
        read.error = QStringLiteral("主机的设置记录无法识别（") + shortText(jsonValueText(value)) + QStringLiteral("）");
        return read;
    }
    read.state = SettingState::fromJsonMap(value.toObject(), &read.error);
    read.outcome = read.state ? SettingsRead::Outcome::Read : SettingsRead::Outcome::Failed;
    if (!read.state)
        read.error = QStringLiteral("主机返回的设置无法识别：") + read.error;
    return read;
}

SettingsWrite SettingsApi::readWriteReply(const ReplyValue &reply)
{
    // Only isSucceed counts; an error or any other answer becomes a failed write carrying a
    // readable reason.
    if (reply.isSucceed())
        return SettingsWrite{true, QString()};
    return SettingsWrite{false, failureReason(reply)};
}

QCoro::Task<SettingsRead> SettingsApi::readSnapshot()
{
    ApiService &api = _api;
    // Asks GetSp for the single snapshot key with a null value; readSnapshotReply interprets the
    // answer.
    const QJsonObject properties = requestProperties(oneKeyText(QStringLiteral("setting_state_json"), QJsonValue::Null));
    const ReplyValue reply = co_await api.invokeFunctions(QLatin1String(FunctionIds::GetSp), properties,
                                                          QLatin1String(GatewaySelectors::DeviceGateway));
    co_return readSnapshotReply(reply);
}

QCoro::Task<SettingsRead> SettingsApi::readAll()
{
    ApiService &api = _api;
    // Asks GetSps for all nine keys in the order fullReadKeysText gives.
    const QJsonObject properties = requestProperties(fullReadKeysText());
    const ReplyValue reply = co_await api.invokeFunctions(QLatin1String(FunctionIds::GetSps), properties,
                                                          QLatin1String(GatewaySelectors::DeviceGateway));
    co_return readFullReply(reply);
}

QCoro::Task<SettingsWrite> SettingsApi::write(QString key, QJsonValue value)
{
    ApiService &api = _api;
    // The key and value travel as a one-entry map through SetSp; the typed writers below all end
    // here.
    const QJsonObject properties = requestProperties(oneKeyText(key, value));
    const ReplyValue reply = co_await api.invokeFunctions(QLatin1String(FunctionIds::SetSp), properties,
                                                          QLatin1String(GatewaySelectors::DeviceGateway));
    co_return readWriteReply(reply);
}

QCoro::Task<SettingsWrite> SettingsApi::writeSwitch(SettingSwitch which, bool on)
{
    // The bool becomes a JSON boolean, so the host receives true or false under the switch's key.
    return write(switchKey(which), on);
}

QCoro::Task<SettingsWrite> SettingsApi::writePollingInterval(int seconds)
{
    return write(QLatin1String(PollingIntervalKey), seconds);
}

QCoro::Task<SettingsWrite> SettingsApi::writePassword(QString password)
{
    return write(QLatin1String(PasswordKey), password);
}

QCoro::Task<SettingsWrite> SettingsApi::writeRestartPlan(QString label)
{
    return write(QLatin1String(RestartPlanKey), label);
}

// Each command is a fixed prefix with the value appended verbatim; an empty value yields just the
// prefix.
QStringList SettingsApi::systemInfoCommands(const QString &templateId, const QString &companyName)
{
    return {QStringLiteral("web-cmd=update-system-info-remoteAlarmTemplateId=") + templateId,
            QStringLiteral("web-cmd=update-system-info-companyName=") + companyName};
}

// The labels are sent exactly as written; chooseRestartPlan accepts only these four.
QStringList SettingsApi::restartPlans()
{
    return {QStringLiteral("1万次"), QStringLiteral("10万次"), QStringLiteral("100万次"), QStringLiteral("1000万次")};
}
