/*
 * Reads and writes the host's key-value settings through a service that the caller passes in, and
 * keeps the push switch as one such setting. Each call wraps its keys as JSON text under the
 * gateway device, then hands the function id and the device-gateway selector to
 * ApiService::invokeFunctions. The answer comes back as a ReplyValue, which readBool turns into on
 * or off.
 */
#include "net/GatewayLanApi.h"

#include "net/ApiService.h"
#include "net/FunctionIds.h"

namespace HostSettings {

// The keys travel as compact JSON text, not as a nested object: {"language":"en"} becomes the
// string {"language":"en"} inside properties.
QJsonObject requestProperties(const QJsonObject &keys)
{
    return QJsonObject{
        {QStringLiteral("deviceId"), QStringLiteral("gateway")},
        {QStringLiteral("properties"), compactJson(keys)},
    };
}

namespace {
// All three share one request shape and the gateway selector.
QCoro::Task<ReplyValue> callSettings(ApiService &api, const char *functionId, QJsonObject keys)
{
    // keys is taken by value, so its copy lives in the coroutine frame after the caller's local is
    // gone. api must outlive the task.
    co_return co_await api.invokeFunctions(QLatin1String(functionId), requestProperties(keys),
                                                              QLatin1String(GatewaySelectors::DeviceGateway));
}
} // namespace

QCoro::Task<ReplyValue> getSp(ApiService &api, const QString &key, const QJsonValue &defaultValue)
{
    QJsonObject keys;
    keys.insert(key, defaultValue);
    return callSettings(api, FunctionIds::GetSp, keys);
}

QCoro::Task<ReplyValue> getSps(ApiService &api, const QJsonObject &keysWithDefaults)
{
    return callSettings(api, FunctionIds::GetSps, keysWithDefaults);
}

QCoro::Task<ReplyValue> setSp(ApiService &api, const QString &key, const QJsonValue &value)
{
    QJsonObject keys;
    keys.insert(key, value);
    return callSettings(api, FunctionIds::SetSp, keys);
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

QCoro::Task<bool> GatewayLanApi::loadBoolFromLocalStorage(ApiService &api)
{
    const ReplyValue reply = co_await readPushSwitch(api);
    co_return HostSettings::readBool(reply);
}

QCoro::Task<ReplyValue> GatewayLanApi::readPushSwitch(ApiService &api)
{
    return HostSettings::getSp(api, QLatin1String(PushStateKey), false);
}

QCoro::Task<void> GatewayLanApi::saveDataToLocalStorage(ApiService &api, bool value)
{
    co_await HostSettings::setSp(api, QLatin1String(PushStateKey), value);
}
