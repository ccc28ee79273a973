#include "management/DeviceManagementApi.h"

#include <QJsonObject>

#include "app/Globals.h"
#include "net/ApiService.h"
#include "net/FunctionIds.h"
#include "util/Log.h"

namespace {

// Host text shown to the operator is cut short; a host may answer with a page.
QString shortText(const QString &text)
{
    constexpr int kMax = 200;
    return text.size() > kMax ? text.left(kMax) + QStringLiteral("…") : text;
}

DeviceManagementApi::WriteOutcome failed(const ReplyValue &reply)
{
    return {DeviceManagementApi::WriteOutcome::Kind::Failed, shortText(reply.errorMessage())};
}

void logFailure(const QString &what, const DeviceManagementApi::WriteOutcome &outcome)
{
    if (!outcome.accepted())
        logLine(what + outcome.detail);
}

} // namespace

// Each method copies what it needs before its first await and touches no
// member after it, so the owner may go away while a call is out.

QCoro::Task<DeviceManagementApi::DefenseStatus> DeviceManagementApi::getAlarmDefenseStatus()
{
    ApiService *api = _api;
    const QJsonObject empty;
    const ReplyValue reply = co_await api->invokeFunctions(QString::fromLatin1(FunctionIds::GetAlarmDefenseStatus), empty,
                                                           QString::fromLatin1(GatewaySelectors::Gateway));
    DefenseStatus status = readDefenseStatus(reply);
    if (!status.armed)
        logLine(QStringLiteral("获取布防状态失败：") + status.error);
    co_return status;
}

QCoro::Task<DeviceManagementApi::DefenseExpireTime> DeviceManagementApi::getAlarmDefenseExpireTime()
{
    ApiService *api = _api;
    const QJsonObject empty;
    const ReplyValue reply = co_await api->invokeFunctions(QString::fromLatin1(FunctionIds::GetAlarmDefenseExpireTime),
                                                           empty, QString::fromLatin1(GatewaySelectors::Gateway));
    DefenseExpireTime end = readDefenseExpireTime(reply);
    if (!end.endMs)
        logLine(QStringLiteral("获取撤防到期时间失败：") + end.error);
    co_return end;
}

QCoro::Task<DeviceManagementApi::WriteOutcome> DeviceManagementApi::setDefenseCommandToHost(int minutes)
{
    ApiService *api = _api;
    QJsonObject properties;
    properties.insert(QStringLiteral("defenseDuration"), minutes);
    const ReplyValue reply = co_await api->invokeFunctions(QString::fromLatin1(FunctionIds::SetDefenseCommandToHost),
                                                           properties, QString::fromLatin1(GatewaySelectors::Gateway));
    const WriteOutcome outcome = readSucceed(reply);
    logFailure(QStringLiteral("撤布防指令未成功："), outcome);
    co_return outcome;
}

QCoro::Task<DeviceManagementApi::WriteOutcome>
DeviceManagementApi::changeDeviceNameInGreendaoLan(QString deviceId, QString newName, QString orgName)
{
    ApiService *api = _api;
    QJsonObject properties;
    properties.insert(QStringLiteral("newName"), newName);
    properties.insert(QStringLiteral("orgName"), orgName);
    properties.insert(QStringLiteral("subDeviceId"), deviceId);
    const ReplyValue reply =
        co_await api->invokeFunctions(QString::fromLatin1(FunctionIds::ChangeDeviceNameInGreendaoLan), properties, deviceId);
    const WriteOutcome outcome = readOutcome(reply);
    logFailure(QStringLiteral("修改设备名称失败："), outcome);
    co_return outcome;
}

// Not a coroutine itself: the limits are turned into text before anything
// is copied into a coroutine frame. GCC 12 garbled the std::optional
// switches of a BatchLimits passed by value into one (a switch left unset
// arrived as null, one set went missing).
QCoro::Task<DeviceManagementApi::WriteOutcome>
DeviceManagementApi::batchTemperatureAndHumidityUpperAndLowerLimitModification(const BatchLimits &limits)
{
    return _sendBatch(limits.toJsonText());
}

QCoro::Task<DeviceManagementApi::WriteOutcome> DeviceManagementApi::_sendBatch(QString limitsText)
{
    ApiService *api = _api;
    QJsonObject properties;
    properties.insert(QStringLiteral("deviceId"), QStringLiteral("gateway"));
    properties.insert(QStringLiteral("properties"), limitsText);
    const ReplyValue reply = co_await api->invokeFunctions(
        QString::fromLatin1(FunctionIds::BatchTempHumiLimitModification), properties, QString::fromLatin1(GatewaySelectors::None));
    const WriteOutcome outcome = readOutcome(reply);
    logFailure(QStringLiteral("批量修改温湿度上下限失败："), outcome);
    co_return outcome;
}

QCoro::Task<DeviceManagementApi::WriteOutcome>
DeviceManagementApi::changeInfraredIntrusionSettings(QString deviceId, QString storedForm)
{
    ApiService *api = _api;
    QJsonObject properties;
    properties.insert(QStringLiteral("newName"), storedForm);
    properties.insert(QStringLiteral("subDeviceId"), deviceId);
    const ReplyValue reply =
        co_await api->invokeFunctions(QString::fromLatin1(FunctionIds::ChangeInfraredIntrusionSettings), properties, deviceId);
    const WriteOutcome outcome = readPeriodsReply(reply);
    logFailure(QStringLiteral("报警禁用时段设置失败："), outcome);
    co_return outcome;
}

DeviceManagementApi::DefenseStatus DeviceManagementApi::readDefenseStatus(const ReplyValue &reply)
{
    if (reply.isError())
        return {std::nullopt, shortText(reply.errorMessage())};
    const QString text = reply.textForm().trimmed().toLower();
    return {text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("on"), QString()};
}

DeviceManagementApi::DefenseExpireTime DeviceManagementApi::readDefenseExpireTime(const ReplyValue &reply)
{
    if (reply.isError())
        return {std::nullopt, shortText(reply.errorMessage())};
    bool ok = false;
    const qint64 end = reply.textForm().trimmed().toLongLong(&ok);
    return {ok ? end : 0, QString()};
}

DeviceManagementApi::WriteOutcome DeviceManagementApi::readSucceed(const ReplyValue &reply)
{
    if (reply.isError())
        return failed(reply);
    if (reply.isSucceed())
        return {WriteOutcome::Kind::Accepted, QString()};
    return {WriteOutcome::Kind::Refused, shortText(reply.textForm())};
}

DeviceManagementApi::WriteOutcome DeviceManagementApi::readOutcome(const ReplyValue &reply)
{
    if (reply.isError())
        return failed(reply);
    if (globals::isFailedOutcome(reply))
        return {WriteOutcome::Kind::Refused, shortText(reply.textForm())};
    return {WriteOutcome::Kind::Accepted, QString()};
}

DeviceManagementApi::WriteOutcome DeviceManagementApi::readPeriodsReply(const ReplyValue &reply)
{
    if (reply.isError())
        return failed(reply);
    const QString text = reply.textForm();
    if (text.contains(QLatin1String("Alarm disable time period setting completed")))
        return {WriteOutcome::Kind::Accepted, QString()};
    return {WriteOutcome::Kind::Refused, shortText(text)};
}
