#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "net/ReplyValue.h"

class ApiService;

// The host's own key-value settings, read and written with "get_sp",
// "get_sps" and "set_sp" in one shared request shape.
namespace HostSettings {

// {"deviceId": "gateway", "properties": JSON text of `keys`}
QJsonObject requestProperties(const QJsonObject &keys);

QCoro::Task<ReplyValue> getSp(ApiService &api, const QString &key, const QJsonValue &defaultValue);
QCoro::Task<ReplyValue> getSps(ApiService &api, const QJsonObject &keysWithDefaults);
QCoro::Task<ReplyValue> setSp(ApiService &api, const QString &key, const QJsonValue &value);

// A "get_sps" reply: the object itself, or the first element of a non-empty list.
std::optional<QJsonObject> spsObject(const ReplyValue &reply);

// "1", "true" or "on" after trimming and lower-casing; anything else is false.
bool readBool(const ReplyValue &reply);

} // namespace HostSettings

// The push switch lives on the host, under "sc_lan_web_socket_server".
class GatewayLanApi
{
public:
    static constexpr char PushStateKey[] = "sc_lan_web_socket_server";
    // Static, with the service as argument: a coroutine of a temporary API
    // object would outlive the object it runs on.
    static QCoro::Task<bool> loadBoolFromLocalStorage(ApiService &api);
    // The host's answer itself ("get_sp" of the switch with default false),
    // for a caller that must tell a silent host from a switch that is off.
    static QCoro::Task<ReplyValue> readPushSwitch(ApiService &api);
    static QCoro::Task<void> saveDataToLocalStorage(ApiService &api, bool value);
};
