#include "net/ApiService.h"

#include <QUrl>

#include "app/AppConfig.h"
#include "net/HttpService.h"
#include "util/Log.h"

ApiService::ApiService(QObject *parent)
    : QObject(parent)
{
}

ApiService::~ApiService() = default;

QByteArray ApiService::encodeUriComponent(const QString &text)
{
    // Same set as a URI component encoder: letters, digits and -_.!~*'() stay.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()"));
}

QCoro::Task<ReplyValue> ApiService::invokeFunctions(const QString &functionId,
                                                    const QJsonObject &properties,
                                                    const QString &gateway)
{
    if (AppConfig::currentChannel() == QLatin1String("cloud"))
        co_return co_await _invokeFunctionsCloud(functionId, properties, gateway);
    co_return co_await _invokeFunctionsLan(functionId, properties);
}

QCoro::Task<ReplyValue> ApiService::_invokeFunctionsLan(const QString &functionId,
                                                        const QJsonObject &properties)
{
    const QUrl url(QStringLiteral("http://") + AppConfig::currentLanIp() + QStringLiteral(":8002/functionIdLan"));
    if (!url.isValid() || url.host().isEmpty())
        co_return ReplyValue::error(QStringLiteral("Invalid host address: ") + AppConfig::currentLanIp());

    const HttpService::Headers headers{
        {QByteArrayLiteral("FunctionId"), encodeUriComponent(functionId)},
        {QByteArrayLiteral("Properties"), encodeUriComponent(compactJson(properties))},
    };
    const HttpService::Response response =
        co_await HttpService::instance().get(url, headers, _lanTimeoutMs);
    if (!response.transportOk) {
        if (response.timedOut)
            co_return ReplyValue::error(QStringLiteral("Request timeout: ") + functionId);
        co_return ReplyValue::error(response.errorString);
    }
    co_return ReplyValue::fromBody(response.text());
}

QCoro::Task<ReplyValue> ApiService::_invokeFunctionsCloud(const QString &functionId,
                                                          const QJsonObject &properties,
                                                          const QString &gateway)
{
    Q_UNUSED(properties);
    Q_UNUSED(gateway);
    co_return ReplyValue::error(QStringLiteral("Cloud channel is not configured: ") + functionId);
}

QCoro::Task<void> ApiService::loadCredentials()
{
    _userName = AppConfig::loadCloudUsername();
    _password = co_await AppConfig::loadCloudPassword();
}

QCoro::Task<void> ApiService::setCredentials(const QString &userName, const QString &password)
{
    const QString user = userName.trimmed();
    const QString pass = password.trimmed();
    _userName = user.isEmpty() ? AppConfig::defaultCloudUsername() : user;
    _password = pass.isEmpty() ? AppConfig::defaultCloudPassword() : pass;
    AppConfig::saveCloudUsername(_userName);
    co_await AppConfig::saveCloudPassword(_password);
}
