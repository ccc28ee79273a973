#include "net/ApiService.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <coroutine>
#include <limits>
#include <vector>

#include "app/AppConfig.h"
#include "app/Session.h"
#include "net/CloudProtocol.h"
#include "net/HttpService.h"
#include "util/Log.h"

// One login shared by every caller that found no trusted token while it ran.
// Waiters are resumed by the caller that started it, once it has finished.
struct ApiService::PendingLogin
{
    bool done = false;
    std::optional<QString> error;
    std::vector<std::coroutine_handle<>> waiters;

    struct Awaiter
    {
        PendingLogin *pending;
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> handle) { pending->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

    void finish(const std::optional<QString> &failure)
    {
        done = true;
        error = failure;
        const std::vector<std::coroutine_handle<>> ready = std::exchange(waiters, {});
        for (std::coroutine_handle<> handle : ready)
            handle.resume();
    }
};

ApiService::ApiService(HttpService &http, Session &session, PlatformStorage &storage, SecretStore &secrets,
                       Deployment &deployment, QObject *parent)
    : QObject(parent)
    , _http(http)
    , _session(session)
    , _storage(storage)
    , _secrets(secrets)
    , _deployment(deployment)
    , _refreshTimer(new QTimer(this))
    , _clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    _refreshTimer->setSingleShot(true);
    connect(_refreshTimer, &QTimer::timeout, this, &ApiService::_onRefreshTimer);
    connect(&_session, &Session::routeChanged, this, [this] {
        if (!_session.isCloud())
            _stopTokenRefresh();
    });
}

void ApiService::_stopTokenRefresh()
{
    _refreshTimer->stop();
    _refreshDueAfterMs = 0;
    _refreshLeftAfterChunkMs = 0;
}

ApiService::~ApiService() = default;

QByteArray ApiService::encodeUriComponent(const QString &text)
{
    // Same set as a URI component encoder: letters, digits and -_.!~*'() stay.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()"));
}

QCoro::Task<ReplyValue> ApiService::invokeFunctions(QString functionId,
                                                    OrderedJsonObject properties,
                                                    QString gateway)
{
    if (_session.isCloud())
        co_return co_await invokeCloudGateway(functionId, properties, gateway);
    co_return co_await _invokeFunctionsLan(functionId, properties);
}

QCoro::Task<ReplyValue> ApiService::_invokeFunctionsLan(QString functionId,
                                                        OrderedJsonObject properties)
{
    const QUrl url(QStringLiteral("http://") + _session.lanIp() + QStringLiteral(":8002/functionIdLan"));
    if (!url.isValid() || url.host().isEmpty())
        co_return ReplyValue::error(QStringLiteral("Invalid host address: ") + _session.lanIp());

    const HttpService::Headers headers{
        {QByteArrayLiteral("FunctionId"), encodeUriComponent(functionId)},
        {QByteArrayLiteral("Properties"), encodeUriComponent(properties.toJsonText())},
    };
    const HttpService::Response response =
        co_await _http.get(url, headers, _lanTimeoutMs, _lanDeadlineMs);
    if (!response.transportOk) {
        if (response.timedOut)
            co_return ReplyValue::error(QStringLiteral("Request timeout: ") + functionId);
        co_return ReplyValue::error(response.errorString);
    }
    co_return ReplyValue::fromBody(response.text());
}

// --- cloud channel -------------------------------------------------------------

namespace {
const QString kServiceGone = QStringLiteral("Cloud request cancelled: the service was closed");
} // namespace

ApiService::Result ApiService::Result::fromJson(const QJsonObject &result)
{
    Result r;
    const QJsonValue token = result.value(QLatin1String("token"));
    if (token.isString())
        r.token = token.toString();
    else if (!token.isNull() && !token.isUndefined())
        r.token = jsonValueText(token);
    r.expires = cloud::expiresOf(result.value(QLatin1String("expires")));
    return r;
}

QString ApiService::apiRoot() const
{
    return _apiRootOverride ? *_apiRootOverride : _deployment.settings().cloudApiRoot;
}

QString ApiService::baseUrl() const
{
    return cloud::urlFor(apiRoot(), QStringLiteral("/authorize")).toString();
}

void ApiService::setClock(std::function<qint64()> clock)
{
    _clock = clock ? std::move(clock) : std::function<qint64()>([] { return QDateTime::currentMSecsSinceEpoch(); });
}

bool ApiService::isTokenTrusted() const
{
    return !_accessToken.isEmpty() && _validityMs > 0 && now() - _obtainedAtMs < _validityMs;
}

qint64 ApiService::scheduledRefreshMs() const
{
    return _refreshTimer->isActive() ? _refreshDueAfterMs : -1;
}

QCoro::Task<ApiService::LoginOutcome> ApiService::login()
{
    const QString root = apiRoot();
    const QUrl url = cloud::urlFor(root, QStringLiteral("/authorize/login"));
    logLine(QStringLiteral("[Login] 正在获取 token: ") + url.toString(QUrl::RemoveUserInfo));

    LoginOutcome outcome;
    QString failure;
    if (const std::optional<QString> problem = cloud::apiRootProblem(root)) {
        failure = *problem;
    } else {
        QJsonObject account;
        account.insert(QStringLiteral("username"), _userName);
        account.insert(QStringLiteral("password"), _password);
        const QByteArray body = QJsonDocument(account).toJson(QJsonDocument::Compact);
        const HttpService::Headers headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
        QPointer<ApiService> self(this);
        const HttpService::Response response =
            co_await _http.post(url, headers, body, _cloudLoginTimeoutMs);
        if (!self) {
            outcome.error = QStringLiteral("Network error: ") + kServiceGone;
            co_return outcome;
        }
        if (!response.transportOk) {
            failure = response.timedOut ? QStringLiteral("Cloud login timeout") : response.errorString;
        } else {
            const QString status = QString::number(response.status);
            logLine(QStringLiteral("[Login] 响应状态码: ") + status);
            if (response.status == 401) {
                logLine(QStringLiteral("[Login] 登录失败: 用户名或密码错误"));
                failure = QStringLiteral("Invalid username or password");
            } else if (response.status != 200) {
                logLine(QStringLiteral("[Login] 登录失败: 状态码 ") + status);
                failure = QStringLiteral("Failed to load data: ") + status;
            } else {
                QString parseError;
                const std::optional<QJsonValue> parsed =
                    parseJsonValue(HttpService::decodeBody(response.body, response.contentType), &parseError);
                if (!parsed) {
                    failure = QStringLiteral("FormatException: ") + parseError;
                } else if (!parsed->isObject() || !parsed->toObject().value(QLatin1String("result")).isObject()) {
                    failure = QStringLiteral("the login reply has no \"result\" object");
                } else {
                    outcome.result = Result::fromJson(parsed->toObject().value(QLatin1String("result")).toObject());
                    logLine(QStringLiteral("[Login] Token 获取成功"));
                    co_return outcome;
                }
            }
        }
    }
    logLine(QStringLiteral("[Login] 网络错误: ") + failure);
    outcome.error = QStringLiteral("Network error: ") + failure;
    co_return outcome;
}

QCoro::Task<std::optional<QString>> ApiService::_ensureToken()
{
    if (isTokenTrusted())
        co_return std::nullopt;
    if (_loginInProgress) {
        const std::shared_ptr<PendingLogin> pending = _loginInProgress;
        co_await pending->wait();
        // A copy: GCC 12 moves from the operand of co_return even when it
        // is shared with the other waiters.
        std::optional<QString> failure = pending->error;
        co_return failure;
    }
    const auto pending = std::make_shared<PendingLogin>();
    _loginInProgress = pending;
    QPointer<ApiService> self(this);
    const std::optional<QString> failure = co_await _relogin();
    if (self && _loginInProgress == pending)
        _loginInProgress.reset();
    pending->finish(failure);
    co_return failure;
}

QCoro::Task<std::optional<QString>> ApiService::_relogin()
{
    QPointer<ApiService> self(this);
    co_await loadCredentials();
    if (!self)
        co_return kServiceGone;
    const LoginOutcome outcome = co_await login();
    if (!self)
        co_return kServiceGone;
    if (!outcome.result)
        co_return outcome.error;
    _accessToken = outcome.result->token;
    _obtainedAtMs = now();
    _validityMs = cloud::validityFor(outcome.result->expires);
    _scheduleTokenRefresh();
    co_return std::nullopt;
}

void ApiService::_scheduleTokenRefresh()
{
    _refreshTimer->stop();
    _refreshDueAfterMs = 0;
    _refreshLeftAfterChunkMs = 0;
    if (_validityMs <= 0)
        return;
    _refreshDueAfterMs = _validityMs;
    _startRefreshTimer(_validityMs);
}

void ApiService::_startRefreshTimer(qint64 remainingMs)
{
    // A timer holds an int of milliseconds; a lifetime of weeks is waited
    // out in pieces rather than overflowing into an immediate refresh.
    const qint64 chunk = std::min<qint64>(remainingMs, std::numeric_limits<int>::max());
    _refreshLeftAfterChunkMs = remainingMs - chunk;
    _refreshTimer->start(static_cast<int>(chunk));
}

void ApiService::_onRefreshTimer()
{
    if (_refreshLeftAfterChunkMs > 0) {
        _startRefreshTimer(_refreshLeftAfterChunkMs);
        return;
    }
    _refreshDueAfterMs = 0;
    // Back on the LAN, the platform is not ours to log into any more.
    if (!_session.isCloud()) {
        logLine(QStringLiteral("[Cloud] background token refresh stopped: LAN channel"));
        return;
    }
    [](QPointer<ApiService> self) -> QCoro::Task<void> {
        const std::optional<QString> failure = co_await self->_relogin();
        if (failure)
            logLine(QStringLiteral("[Cloud] 后台刷新 token 失败: ") + *failure);
    }(QPointer<ApiService>(this));
}

void ApiService::_clearToken(const QString &rejected)
{
    // A token obtained meanwhile by another caller is not the rejected one
    // and stays in use.
    if (_accessToken == rejected)
        _accessToken.clear();
}

QCoro::Task<HttpService::Response> ApiService::_postFunction(QUrl url, QByteArray body, QString token)
{
    const HttpService::Headers headers{
        {QByteArrayLiteral("X-Access-Token"), token.toUtf8()},
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
    };
    co_return co_await _http.post(url, headers, body, _cloudTimeoutMs);
}

namespace {
struct AttemptTexts
{
    QString rejectedLog;   // why the previous token was dropped
    QString timeoutLog;
    QString timeoutError;
};
// In the order of ApiService::CloudAttempt. Support staff search for these.
const AttemptTexts kAttemptTexts[] = {
    {QString(), QStringLiteral("[Cloud] 请求超时: "), QStringLiteral("Cloud request timeout: ")},
    {QStringLiteral("[Cloud] token 被拒绝 (HTTP 401)，重新登录: "), QStringLiteral("[Cloud] 重试超时: "),
     QStringLiteral("Cloud retry timeout: ")},
    {QStringLiteral("[Cloud] token 被拒绝 (status 401)，重新登录: "), QStringLiteral("[Cloud] 401 重试超时: "),
     QStringLiteral("Cloud 401 retry timeout: ")},
};
} // namespace

ReplyValue ApiService::CloudReply::value() const
{
    if (error)
        return *error;
    if (!json)
        return ReplyValue::error(QStringLiteral("Invalid cloud reply: ") + parseError);
    return cloud::unwrap(*json);
}

QCoro::Task<ApiService::CloudReply> ApiService::_forwardFunction(QUrl url, QByteArray body, QString functionId,
                                                                 CloudAttempt attempt, QString rejectedToken)
{
    const AttemptTexts &texts = kAttemptTexts[static_cast<int>(attempt)];
    QPointer<ApiService> self(this);
    CloudReply reply;
    if (attempt != CloudAttempt::First) {
        logLine(texts.rejectedLog + functionId);
        _clearToken(rejectedToken);
        const std::optional<QString> failure = co_await _ensureToken();
        if (!self) {
            reply.error = ReplyValue::error(kServiceGone);
            co_return reply;
        }
        if (failure) {
            reply.error = ReplyValue::error(*failure);
            co_return reply;
        }
    }
    reply.token = _accessToken;
    const HttpService::Response sent = co_await _postFunction(url, body, reply.token);
    if (!self) {
        reply.error = ReplyValue::error(kServiceGone);
    } else if (sent.timedOut) {
        logLine(texts.timeoutLog + functionId);
        reply.error = ReplyValue::error(texts.timeoutError + functionId);
    } else if (!sent.transportOk) {
        reply.error = ReplyValue::error(QStringLiteral("Cloud request failed: ") + sent.errorString);
    } else {
        reply.status = sent.status;
        reply.json = parseJsonValue(QString::fromUtf8(sent.body), &reply.parseError);
    }
    co_return reply;
}

QCoro::Task<ReplyValue> ApiService::invokeCloudGateway(QString functionId,
                                                       OrderedJsonObject properties,
                                                       QString gateway)
{
    const QString root = apiRoot();
    if (const std::optional<QString> problem = cloud::apiRootProblem(root)) {
        logLine(QStringLiteral("[Cloud] ") + *problem);
        co_return ReplyValue::error(*problem);
    }
    QPointer<ApiService> self(this);

    const std::optional<QString> failure = co_await _ensureToken();
    if (!self)
        co_return ReplyValue::error(kServiceGone);
    if (failure)
        co_return ReplyValue::error(*failure);

    const QString target = cloud::targetFor(gateway, _session.cloudGatewayId());
    const QUrl url = cloud::urlFor(root, QStringLiteral("/device/instance/") + cloud::pathSegment(target)
                                             + QStringLiteral("/function/functionIdLan"));
    const QByteArray body = cloud::functionBody(functionId, properties);

    // An attempt that ends without an error resumes here at once, so the
    // service is still alive for the next one.
    CloudReply reply = co_await _forwardFunction(url, body, functionId, CloudAttempt::First, QString());
    if (!reply.error && reply.status == 401)
        reply = co_await _forwardFunction(url, body, functionId, CloudAttempt::AfterHttp401, reply.token);
    if (!reply.error && reply.json && cloud::isStatus401(*reply.json))
        reply = co_await _forwardFunction(url, body, functionId, CloudAttempt::AfterStatus401, reply.token);
    co_return reply.value();
}

QCoro::Task<ReplyValue> ApiService::readProperties(QStringList propertyNames, QString deviceId)
{
    const QByteArray body = QJsonDocument(QJsonArray::fromStringList(propertyNames)).toJson(QJsonDocument::Compact);
    const QString path =
        QStringLiteral("/device/instance/") + cloud::pathSegment(deviceId) + QStringLiteral("/properties/_read");
    co_return co_await getPOSTPromise(path, body);
}

QCoro::Task<ReplyValue> ApiService::getPOSTPromise(QString path, QByteArray body)
{
    const QString root = apiRoot();
    if (const std::optional<QString> problem = cloud::apiRootProblem(root))
        co_return ReplyValue::error(QStringLiteral("Failed to make request: ") + *problem);
    const QUrl url = cloud::urlFor(root, path);
    co_return co_await getPromise(url, body);
}

QCoro::Task<ReplyValue> ApiService::getPromise(QUrl url, QByteArray body)
{
    // The token travels with this request too: the same transport rule as
    // for the API root applies to whatever URL a caller hands in.
    if (const std::optional<QString> problem = cloud::apiRootProblem(url.toString()))
        co_return ReplyValue::error(QStringLiteral("Failed to make request: ") + *problem);
    co_return co_await _executeRequest(url, body);
}

QCoro::Task<ReplyValue> ApiService::_executeRequest(QUrl url, QByteArray body)
{
    QPointer<ApiService> self(this);
    const QString usedToken = _accessToken;
    HttpService::Response sent = co_await _sendRequest(url, body);
    if (!self)
        co_return ReplyValue::error(QStringLiteral("Failed to make request: ") + kServiceGone);
    if (sent.transportOk && sent.status == 401) {
        _clearToken(usedToken);
        const std::optional<QString> failure = co_await _ensureToken();
        if (!self)
            co_return ReplyValue::error(QStringLiteral("Failed to make request: ") + kServiceGone);
        if (failure)
            co_return ReplyValue::error(QStringLiteral("Failed to make request: ") + *failure);
        sent = co_await _sendRequest(url, body);
        if (!self)
            co_return ReplyValue::error(QStringLiteral("Failed to make request: ") + kServiceGone);
    }
    if (!sent.transportOk) {
        const QString why = sent.timedOut ? QStringLiteral("Cloud request timeout: properties/_read") : sent.errorString;
        co_return ReplyValue::error(QStringLiteral("Failed to make request: ") + why);
    }
    co_return ReplyValue::text(QString::fromUtf8(sent.body));
}

QCoro::Task<HttpService::Response> ApiService::_sendRequest(QUrl url, QByteArray body)
{
    const HttpService::Headers headers{
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=UTF-8")},
        {QByteArrayLiteral("X-Access-Token"), _accessToken.toUtf8()},
    };
    co_return co_await _http.post(url, headers, body, _cloudTimeoutMs);
}

QCoro::Task<void> ApiService::loadCredentials()
{
    QPointer<ApiService> self(this);
    const quint64 generation = _credentialsGeneration;
    const QString userName = _deployment.loadCloudUsername(_storage);
    const QString password = co_await _deployment.loadCloudPassword(_secrets, _storage);
    // The service may be gone, or the operator may have entered another
    // account while the keychain answered; that newer account stays.
    if (!self || generation != _credentialsGeneration)
        co_return;
    ++_credentialsGeneration;
    _userName = userName;
    _password = password;
}

QCoro::Task<void> ApiService::setCredentials(QString userName, QString password)
{
    const QString user = userName.trimmed();
    const QString pass = password.trimmed();
    ++_credentialsGeneration;
    _userName = user.isEmpty() ? _deployment.defaultCloudUsername() : user;
    _password = pass.isEmpty() ? _deployment.defaultCloudPassword() : pass;
    _deployment.saveCloudUsername(_storage, _userName);
    co_await _deployment.saveCloudPassword(_secrets, _storage, _password);
}
