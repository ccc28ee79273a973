#include "net/HostSettings.h"

#include "net/ApiService.h"
#include "net/FunctionIds.h"

namespace HostSettings {

QJsonObject requestProperties(const QJsonObject &keys)
{
    return QJsonObject{
        {QStringLiteral("deviceId"), QStringLiteral("gateway")},
        {QStringLiteral("properties"), compactJson(keys)},
    };
}

QCoro::Task<ReplyValue> getSp(const QString &key, const QJsonValue &defaultValue)
{
    const QJsonObject keys{{key, defaultValue}};
    co_return co_await ApiService::instance().invokeFunctions(
        QLatin1String(FunctionIds::GetSp), requestProperties(keys),
        QLatin1String(GatewaySelectors::DeviceGateway));
}

QCoro::Task<ReplyValue> getSps(const QJsonObject &keysWithDefaults)
{
    co_return co_await ApiService::instance().invokeFunctions(
        QLatin1String(FunctionIds::GetSps), requestProperties(keysWithDefaults),
        QLatin1String(GatewaySelectors::DeviceGateway));
}

QCoro::Task<ReplyValue> setSp(const QString &key, const QJsonValue &value)
{
    const QJsonObject keys{{key, value}};
    co_return co_await ApiService::instance().invokeFunctions(
        QLatin1String(FunctionIds::SetSp), requestProperties(keys),
        QLatin1String(GatewaySelectors::DeviceGateway));
}

std::optional<QJsonObject> spsObject(const ReplyValue &reply)
{
    return reply.resultObject();
}

bool readBool(const ReplyValue &reply)
{
    if (reply.isError())
        return false;
    if (reply.isJson() && (reply.jsonValue().isNull() || reply.jsonValue().isUndefined()))
        return false;
    const QString text = reply.textForm().trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("on");
}

} // namespace HostSettings

QCoro::Task<bool> GatewayLanApi::loadBoolFromLocalStorage()
{
    const ReplyValue reply = co_await HostSettings::getSp(QLatin1String(PushStateKey), false);
    co_return HostSettings::readBool(reply);
}

QCoro::Task<void> GatewayLanApi::saveDataToLocalStorage(bool value)
{
    co_await HostSettings::setSp(QLatin1String(PushStateKey), value);
}
