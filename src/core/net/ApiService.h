#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "net/HttpService.h"
#include "net/ReplyValue.h"
#include "util/OrderedJson.h"
#include "util/SingleInstance.h"

class Deployment;
class PlatformStorage;
class QTimer;
class QUrl;
class SecretStore;
class Session;

// The single entry point for host function calls. It picks the route from
// the current channel at the moment of each call, so a channel or address
// change takes effect with the next call. It never fails: transport errors
// come back as ReplyValue errors.
class ApiService : public QObject, public SingleInstance<ApiService>
{
    Q_OBJECT
public:
    // Calls travel through `http` on `session`'s route to the cloud root of
    // `deployment`; the cloud account is kept in `storage` (user name) and
    // `secrets` (password). All five outlive the service.
    ApiService(HttpService &http, Session &session, PlatformStorage &storage, SecretStore &secrets,
               Deployment &deployment, QObject *parent = nullptr);
    ~ApiService() override;

    HttpService &http() const { return _http; }
    Session &session() const { return _session; }

    // Coroutines take their arguments by value: a caller may drop the task
    // (fire-and-forget writes) while its temporaries are long gone.
    // The properties travel as JSON text in the order they were built; a
    // QJsonObject converts, in its own sorted order.
    QCoro::Task<ReplyValue> invokeFunctions(QString functionId,
                                            OrderedJsonObject properties,
                                            QString gateway = QString());

    // One call through the platform to `gateway` (empty: the session's
    // cloud gateway), whatever the current route is (`_invokeFunctionsCloud`).
    QCoro::Task<ReplyValue> invokeCloudGateway(QString functionId,
                                               OrderedJsonObject properties,
                                               QString gateway);

    // --- cloud channel ---------------------------------------------------
    // What a successful platform login yields.
    struct Result
    {
        QString token;
        qint64 expires = 0;   // lifetime in ms; 0 when none was reported
        static Result fromJson(const QJsonObject &result);
    };
    struct LoginOutcome
    {
        std::optional<Result> result;
        QString error;        // "Network error: ..." when result is empty
    };
    QCoro::Task<LoginOutcome> login();

    // Device property read; a Text reply on success (whatever the status),
    // an Error "Failed to make request: ..." otherwise.
    QCoro::Task<ReplyValue> readProperties(QStringList propertyNames, QString deviceId);
    QCoro::Task<ReplyValue> getPOSTPromise(QString path, QByteArray body);
    QCoro::Task<ReplyValue> getPromise(QUrl url, QByteArray body);

    // The platform's API root: the deployment's "cloudApiRoot" unless a
    // test sets another one.
    QString apiRoot() const;
    void setApiRoot(const QString &root) { _apiRootOverride = root; }
    QString baseUrl() const;   // API root + "/authorize"

    // Per-request limit of forwarded calls.
    void setCloudRequestTimeoutMs(int ms) { _cloudTimeoutMs = ms; }
    int cloudRequestTimeoutMs() const { return _cloudTimeoutMs; }
    // Limit of the login, which would otherwise hold every waiting caller on
    // a silent platform. Separate from the request limit, so that a short
    // request limit does not also cut a login short.
    void setCloudLoginTimeoutMs(int ms) { _cloudLoginTimeoutMs = ms; }
    int cloudLoginTimeoutMs() const { return _cloudLoginTimeoutMs; }

    // Token state, for tests and diagnostics.
    QString accessToken() const { return _accessToken; }
    qint64 tokenValidityMs() const { return _validityMs; }
    qint64 tokenObtainedAtMs() const { return _obtainedAtMs; }
    bool isTokenTrusted() const;
    bool isLoginInProgress() const { return static_cast<bool>(_loginInProgress); }
    // Interval of the pending background refresh in ms, -1 when none.
    qint64 scheduledRefreshMs() const;
    // Milliseconds since the epoch; tests move time with their own clock.
    void setClock(std::function<qint64()> clock);
    qint64 now() const { return _clock(); }

    // Cloud account held for the cloud channel.
    QCoro::Task<void> loadCredentials();
    QCoro::Task<void> setCredentials(QString userName, QString password);
    QString userName() const { return _userName; }
    bool hasPassword() const { return !_password.isEmpty(); }

    // LAN requests get no limit from the host protocol; this keeps a dead
    // host from holding a caller forever. 0 disables it.
    void setLanTimeoutMs(int ms) { _lanTimeoutMs = ms; }
    int lanTimeoutMs() const { return _lanTimeoutMs; }
    // The time-out above is an inactivity limit: a host dripping a byte now
    // and then would keep resetting it. This bounds a LAN request as a whole
    // (long enough for the largest reply taken in over a slow link). 0
    // disables it; tests shorten it.
    void setLanDeadlineMs(int ms) { _lanDeadlineMs = ms; }
    int lanDeadlineMs() const { return _lanDeadlineMs; }

    static QByteArray encodeUriComponent(const QString &text);

private:
    struct PendingLogin;

    QCoro::Task<ReplyValue> _invokeFunctionsLan(QString functionId,
                                                OrderedJsonObject properties);
    // Returns nothing once a trusted token is present, else the failure.
    QCoro::Task<std::optional<QString>> _ensureToken();
    QCoro::Task<std::optional<QString>> _relogin();
    void _scheduleTokenRefresh();

    // A forwarded function call is sent once, and again after a fresh login
    // when the platform rejects the token (by HTTP status, then by the
    // reply's "status"); each attempt has its own time-out texts.
    enum class CloudAttempt { First, AfterHttp401, AfterStatus401 };
    struct CloudReply
    {
        std::optional<ReplyValue> error;   // ends the call
        int status = 0;
        std::optional<QJsonValue> json;    // the parsed body
        QString parseError;                // why json is empty
        QString token;                     // the token the request carried
        ReplyValue value() const;
    };
    QCoro::Task<CloudReply> _forwardFunction(QUrl url, QByteArray body, QString functionId,
                                             CloudAttempt attempt, QString rejectedToken);
    QCoro::Task<HttpService::Response> _postFunction(QUrl url, QByteArray body, QString token);
    QCoro::Task<ReplyValue> _executeRequest(QUrl url, QByteArray body);
    QCoro::Task<HttpService::Response> _sendRequest(QUrl url, QByteArray body);
    void _clearToken(const QString &rejected);
    void _startRefreshTimer(qint64 remainingMs);
    void _onRefreshTimer();
    void _stopTokenRefresh();

    HttpService &_http;
    Session &_session;
    PlatformStorage &_storage;
    SecretStore &_secrets;
    Deployment &_deployment;
    QString _userName;
    QString _password;
    quint64 _credentialsGeneration = 0;   // moves with every change of account
    int _lanTimeoutMs = 30000;
    int _lanDeadlineMs = 120000;

    std::optional<QString> _apiRootOverride;
    int _cloudTimeoutMs = 15000;
    int _cloudLoginTimeoutMs = 15000;
    QString _accessToken;
    qint64 _validityMs = 0;
    qint64 _obtainedAtMs = 0;
    qint64 _refreshDueAfterMs = 0;
    qint64 _refreshLeftAfterChunkMs = 0;
    QTimer *_refreshTimer = nullptr;
    std::shared_ptr<PendingLogin> _loginInProgress;
    std::function<qint64()> _clock;
};
