/*
 * Builds the console's SettingState from a host settings map, with lenient readers for flags and
 * numbers. fromJsonMap first writes the raw map to the log, with the password masked and long text
 * cut short. It then reads each field, refusing the whole record only when "newPassword" is
 * neither text nor null, and logs the parsed result. nextSensorNet derives a new network upload
 * entry from the number of entries already present.
 */
#include "settings/SettingState.h"

#include <QRegularExpression>

#include "net/ReplyValue.h"
#include "util/Log.h"

namespace {

// A host map can be arbitrarily large; the dump is for support staff, not an archive.
constexpr qsizetype kMaxDumpChars = 4000;

QString textOf(const QJsonValue &value)
{
    return jsonTextForm(value);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

void dumpReceived(const QJsonObject &map)
{
    QJsonObject shown = map;
    // A password that is present, not null and not empty text is masked, whatever its JSON type.
    // The logged copy is changed and the received map is not.
    const QJsonValue password = map.value(QStringLiteral("newPassword"));
    if (!password.isUndefined() && !password.isNull() && !(password.isString() && password.toString().isEmpty()))
        shown.insert(QStringLiteral("newPassword"), QString::fromUtf8(kPasswordMask));
    QString text = compactJson(shown);
    // The cut text is followed by its full length in parentheses, so the log shows how much was
    // dropped.
    if (text.size() > kMaxDumpChars)
        text = text.left(kMaxDumpChars) + QStringLiteral("…(") + QString::number(text.size()) + QStringLiteral(")");
    logPayload(QStringLiteral("=== SettingState.fromJsonMap 主机返回原始数据 ==="));
    logPayload(text);
    logPayload(QStringLiteral("==============================================="));
}

void dumpResult(const SettingState &s)
{
    logPayload(QStringLiteral("=== 解析后 SettingState 结果 ==="));
    logPayload(QStringLiteral("TCP透传: ") + boolText(s.modbusSocketsSwitch));
    logPayload(QStringLiteral("HTTP通道: ") + boolText(s.lanPassthroughEnable));
    logPayload(QStringLiteral("启用密码: ") + boolText(s.enablePassword));
    // The password is never logged. The line shows the mask when a password is held and nothing
    // when none is.
    logPayload(QStringLiteral("密码: ") + (s.newPassword.isEmpty() ? QString() : QString::fromUtf8(kPasswordMask)));
    logPayload(QStringLiteral("轮询周期: ") + QString::number(s.systemPollingInterval));
    logPayload(QStringLiteral("人脸通行: ") + boolText(s.scLinkageAlarmDisabled));
    logPayload(QStringLiteral("Web自启: ") + boolText(s.linuxAutoSetup));
    logPayload(QStringLiteral("告警模板ID: ") + s.remoteAlarmTemplateId);
    logPayload(QStringLiteral("公司名称: ") + s.companyName);
    logPayload(QStringLiteral("语言: ") + s.language);
    logPayload(QStringLiteral("================================"));
}

} // namespace

bool SettingState::parseBool(const QJsonValue &value)
{
    // Works on the value's text form. " true" with a leading space is false, because nothing is
    // trimmed.
    const QString text = textOf(value).toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("on");
}

int SettingState::parseInt(const QJsonValue &value)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = textOf(value);
    // The pattern rejects anything other than an optional sign and digits, such as "12.5" or " 7".
    // Digit strings too large for int, such as "99999999999", pass the pattern but fail toInt, and
    // also give 10.
    if (!decimal.match(text).hasMatch())
        return 10;
    bool ok = false;
    const int parsed = text.toInt(&ok);
    return ok ? parsed : 10;
}

std::optional<SettingState> SettingState::fromJsonMap(const QJsonObject &map, QString *error)
{
    SettingState s;
    // The dump comes first, so a record that is later refused still appears in the log.
    dumpReceived(map);

    s.modbusSocketsSwitch = parseBool(map.value(QStringLiteral("modbus_sockets_switch")));
    s.lanPassthroughEnable = parseBool(map.value(QStringLiteral("lan_passthrough_enable")));
    s.systemPollingInterval = parseInt(map.value(QStringLiteral("SystemPollingIntervalNumber")));
    s.scLinkageAlarmDisabled = parseBool(map.value(QStringLiteral("sc_linkage_alarm_disabled_switch")));
    s.enablePassword = parseBool(map.value(QStringLiteral("enablePassword")));

    const QJsonValue password = map.value(QStringLiteral("newPassword"));
    if (password.isString()) {
        s.newPassword = password.toString();
    } else if (!password.isNull() && !password.isUndefined()) {
        // A password the console would have to guess the text of cannot be
        // compared or shown as held; refuse the whole record.
        const QString why = QStringLiteral("newPassword is not text");
        logLine(QStringLiteral("SettingState: rejected: ") + why);
        if (error)
            *error = why;
        return std::nullopt;
    }

    s.linuxAutoSetup = parseBool(map.value(QStringLiteral("linuxAutoSetup")));
    // Both text fields take the text form of whatever value the map holds.
    s.remoteAlarmTemplateId = textOf(map.value(QStringLiteral("remote_alarm_template_id")));
    s.companyName = textOf(map.value(QStringLiteral("company_name")));

    const QJsonValue language = map.value(QStringLiteral("language"));
    const QString upper = textOf(language).toUpper();
    // A case-insensitive match: "en" becomes "EN", and any other value, missing ones included,
    // becomes "CN".
    s.language = upper == QLatin1String("EN") ? QStringLiteral("EN") : QStringLiteral("CN");

    dumpResult(s);
    return s;
}

SensorNetConfig SettingState::nextSensorNet(qsizetype existing)
{
    const int n = int(existing);
    // Each entry derives from the count: with 2 existing entries, the new one gets id 3, a last
    // address part of 102, port 8082, and starts disabled.
    return SensorNetConfig{n + 1, QStringLiteral("192.168.1.") + QString::number(n + 100), 8080 + n, false};
}
