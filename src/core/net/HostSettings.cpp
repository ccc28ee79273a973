/*
 * Reads and writes the host's key-value settings through the shared ApiService::instance(). Keys
 * are wrapped as JSON text under the gateway device and sent with the device-gateway selector. The
 * push switch is read and written as the setting under PushStateKey.
 */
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

namespace {
// All three share one request shape and the gateway selector.
QCoro::Task<ReplyValue> callSettings(const char *functionId, QJsonObject keys)
{
    co_return co_await ApiService::instance().invokeFunctions(QLatin1String(functionId), requestProperties(keys),
                                                              QLatin1String(GatewaySelectors::DeviceGateway));
}
} // namespace

QCoro::Task<ReplyValue> getSp(const QString &key, const QJsonValue &defaultValue)
{
    QJsonObject keys;
    keys.insert(key, defaultValue);
    return callSettings(FunctionIds::GetSp, keys);
}

QCoro::Task<ReplyValue> getSps(const QJsonObject &keysWithDefaults)
{
    return callSettings(FunctionIds::GetSps, keysWithDefaults);
}

QCoro::Task<ReplyValue> setSp(const QString &key, const QJsonValue &value)
{
    QJsonObject keys;
    keys.insert(key, value);
    return callSettings(FunctionIds::SetSp, keys);
}

std::optional<QJsonObject> spsObject(const ReplyValue &reply)
{
    return reply.resultObject();
}

// An error is checked first, then JSON null or undefined; both give false. Otherwise the text form
// decides: JSON true gives "true", the number 1 gives "1" and a raw " On " trims to "on", all
// true, while the string "yes" is false.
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
    // A failed reply and an empty one both read as off here.
    const ReplyValue reply = co_await readPushSwitch();
    co_return HostSettings::readBool(reply);
}

QCoro::Task<ReplyValue> GatewayLanApi::readPushSwitch()
{
    return HostSettings::getSp(QLatin1String(PushStateKey), false);
}

QCoro::Task<void> GatewayLanApi::saveDataToLocalStorage(bool value)
{
    co_await HostSettings::setSp(QLatin1String(PushStateKey), value);
}
