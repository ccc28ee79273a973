#include "app/PasswordGate.h"

#include "util/JsonField.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include "net/GatewayLanApi.h"
#include "util/Log.h"

namespace {

constexpr qsizetype kMaxProblemChars = 120;

QString shortText(const QString &text)
{
    const QString simplified = text.simplified();
    return simplified.size() > kMaxProblemChars ? simplified.left(kMaxProblemChars) + QStringLiteral("…") : simplified;
}


PasswordConfig unknown(const QString &problem, const QString &systemName)
{
    PasswordConfig answer;
    answer.protection = PasswordConfig::Protection::Unknown;
    answer.systemName = systemName;
    answer.problem = problem;
    return answer;
}

} // namespace

PasswordConfig passwordConfigFromReply(const ReplyValue &reply)
{
    const QString defaultName = QString::fromUtf8(kDefaultSystemName);
    const std::optional<QJsonObject> object = reply.resultObject();
    if (!object) {
        const QString problem = reply.isError() ? shortText(reply.errorMessage())
                                                : QStringLiteral("unexpected reply: ") + shortText(reply.textForm());
        return unknown(problem, defaultName);
    }

    const QJsonValue name = object->value(QStringLiteral("system_name"));
    QString systemName;
    if (name.isString())
        systemName = name.toString();
    else if (!jsonfield::absent(name))
        systemName = defaultName;   // a name of the wrong kind says nothing about protection

    const QJsonValue enabled = object->value(QStringLiteral("enablePassword"));
    if (enabled.isBool() && !enabled.toBool()) {
        PasswordConfig answer;
        answer.protection = PasswordConfig::Protection::Off;
        answer.systemName = systemName;
        return answer;
    }
    // Readings the settings record would take as "on" are "on" here too;
    // anything else is not a clear answer either way.
    const QString flag = enabled.isBool() ? QStringLiteral("true") : jsonTextForm(enabled).toLower();
    if (jsonfield::absent(enabled) || (flag != QLatin1String("true") && flag != QLatin1String("1") && flag != QLatin1String("on")))
        return unknown(QStringLiteral("enablePassword = ") + (jsonfield::absent(enabled) ? QStringLiteral("null") : shortText(jsonValueText(enabled))),
                       systemName.isEmpty() ? defaultName : systemName);

    const QJsonValue password = object->value(QStringLiteral("newPassword"));
    if (!jsonfield::absent(password) && !password.isString())
        return unknown(QStringLiteral("newPassword is not text"), systemName.isEmpty() ? defaultName : systemName);

    PasswordConfig answer;
    answer.protection = PasswordConfig::Protection::On;
    answer.password = password.toString();
    answer.systemName = systemName;
    return answer;
}

QCoro::Task<ReplyValue> readGateSettings(ApiService &api)
{
    QJsonObject keys;
    keys.insert(QStringLiteral("enablePassword"), false);
    keys.insert(QStringLiteral("newPassword"), QString());
    keys.insert(QStringLiteral("system_name"), QString::fromUtf8(kDefaultSystemName));
    return HostSettings::getSps(api, keys);
}

QCoro::Task<PasswordConfig> getPasswordConfigFromServer(ApiService &api)
{
    const ReplyValue reply = co_await readGateSettings(api);
    co_return passwordConfigFromReply(reply);
}

PasswordVerdict verifyPassword(const QString &input, const QString &expected)
{
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return {PasswordVerdict::Outcome::Empty};
    if (trimmed == expected)
        return {PasswordVerdict::Outcome::Accepted};
    return {PasswordVerdict::Outcome::Wrong};
}

// --- the gate's states ----------------------------------------------------------------------

PasswordGateController::PasswordGateController(const PasswordConfig &answer, Check check, QObject *parent)
    : QObject(parent)
    , _checkFunction(std::move(check))
    , _retry(new QTimer(this))
{
    _retry->setSingleShot(true);
    _retry->setInterval(_retryMs);
    connect(_retry, &QTimer::timeout, this, &PasswordGateController::checkNow);
    _apply(answer);
}

void PasswordGateController::setRetryIntervalMs(int ms)
{
    _retryMs = ms;
    _retry->setInterval(ms);
    if (_retry->isActive())
        _retry->start();
}

int PasswordGateController::secondsToRetry() const
{
    if (!_retry->isActive())
        return 0;
    return qMax(1, qRound(_retry->remainingTime() / 1000.0));
}

void PasswordGateController::checkNow()
{
    if (_checking || _state == State::NeedsPassword || _state == State::Open)
        return;
    _check();
}

QCoro::Task<void> PasswordGateController::_check()
{
    QPointer<PasswordGateController> self(this);
    _checking = true;
    _retry->stop();
    _setState(State::Checking);
    const PasswordConfig answer = co_await _checkFunction();
    if (!self)
        co_return;
    _checking = false;
    _apply(answer);
}

void PasswordGateController::_apply(const PasswordConfig &answer)
{
    // An unclear answer's name is a stand-in; keep a real one already known.
    if (answer.protection != PasswordConfig::Protection::Unknown || _systemName.isEmpty())
        _systemName = answer.systemName;
    switch (answer.protection) {
    case PasswordConfig::Protection::Off:
        _expected.clear();
        _problem.clear();
        logLine(QStringLiteral("[Gate] 主机未启用登录密码"));
        _setState(State::Open);
        emit opened(_systemName);
        return;
    case PasswordConfig::Protection::On:
        _problem.clear();
        if (answer.password.isEmpty()) {
            logLine(QStringLiteral("[Gate] 主机已启用登录密码，但密码为空"));
            _retry->start();
            _setState(State::NoPasswordSet);
            return;
        }
        _expected = answer.password;
        _setState(State::NeedsPassword);
        return;
    case PasswordConfig::Protection::Unknown:
        _problem = answer.problem;
        logLine(QStringLiteral("[Gate] 无法确认主机是否启用登录密码: ") + answer.problem);
        _retry->start();
        _setState(State::Unknown);
        return;
    }
}

void PasswordGateController::_setState(State state)
{
    _state = state;
    emit stateChanged(state);
}

PasswordVerdict PasswordGateController::verify(const QString &input)
{
    if (_state != State::NeedsPassword)
        return {PasswordVerdict::Outcome::Wrong};
    const PasswordVerdict verdict = verifyPassword(input, _expected);
    if (verdict.outcome == PasswordVerdict::Outcome::Accepted) {
        _expected.clear();
        _setState(State::Open);
        emit opened(_systemName);
    }
    return verdict;
}
