/*
 * Reads the UPS values and alarm thresholds by calling host functions through ApiService, with the
 * UPS id as gateway selector. Both calls build the same properties object, await the reply, parse
 * it with the matching reader from UpsModels and log any outcome other than Ok. The result is then
 * returned as it is.
 */
#include "ups/UpsApi.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "net/ApiService.h"
#include "net/FunctionIds.h"
#include "util/Log.h"

namespace ups {

namespace {

// For deviceId "u1" this gives {"deviceId":"u1","properties":"{\"deviceId\":\"u1\"}"}: the inner
// object is sent as compact JSON text, not as a nested object.
QJsonObject upsProperties(const QString &deviceId)
{
    QJsonObject inner;
    inner.insert(QStringLiteral("deviceId"), deviceId);
    QJsonObject properties;
    properties.insert(QStringLiteral("deviceId"), deviceId);
    properties.insert(QStringLiteral("properties"),
                      QString::fromUtf8(QJsonDocument(inner).toJson(QJsonDocument::Compact)));
    return properties;
}

template <typename T>
void logFailure(const char *functionId, const ReadResult<T> &result)
{
    // Only failed reads are logged, with the function id and the transport or parse error.
    if (result.outcome != ReadOutcome::Ok)
        logLine(QStringLiteral("[UPS] %1: %2").arg(QLatin1String(functionId), result.error));
}

} // namespace

QCoro::Task<ReadResult<UpsModel>> UpsApi::getUpsConfig(QString deviceId)
{
    const QJsonObject properties = upsProperties(deviceId);
    const QString functionId = QString::fromLatin1(FunctionIds::GetUpsConfig);
    const ReplyValue reply = co_await _api.invokeFunctions(functionId, properties, deviceId);
    ReadResult<UpsModel> result = readUpsConfig(reply);
    logFailure(FunctionIds::GetUpsConfig, result);
    co_return result;
}

QCoro::Task<ReadResult<AlarmSetting>> UpsApi::getUpsAlarmConfig(QString deviceId)
{
    const QJsonObject properties = upsProperties(deviceId);
    const QString functionId = QString::fromLatin1(FunctionIds::GetUpsAlarmConfig);
    const ReplyValue reply = co_await _api.invokeFunctions(functionId, properties, deviceId);
    ReadResult<AlarmSetting> result = readUpsAlarmConfig(reply);
    logFailure(FunctionIds::GetUpsAlarmConfig, result);
    co_return result;
}

} // namespace ups
