/*
 * Reads the shown host's system name and push switch for each route, and keeps asking until the
 * host answers. start() marks the link started and reads at once. From then on, the session's
 * routeChanged signal restarts it, and the single-shot _retry timer reads again after each failed
 * reading. _read sends the gate settings read and the push switch read together and drops answers
 * for a route that is no longer current. It then either stores the identity and emits
 * identityRead, or logs the first failure of the route, rearms the retry and emits unanswered.
 */
#include "app/HostLink.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include "app/PasswordGate.h"
#include "app/Session.h"
#include "net/GatewayLanApi.h"
#include "util/Log.h"

// A settings reply that is not a map, or a switch reply that is an error, gives nothing. A map
// whose system_name is missing, not text or blank still gives an identity, named
// kDefaultSystemName.
std::optional<HostIdentity> hostIdentityFromReplies(const ReplyValue &settingsReply, const ReplyValue &switchReply)
{
    const std::optional<QJsonObject> object = HostSettings::spsObject(settingsReply);
    if (!object || switchReply.isError())
        return std::nullopt;
    HostIdentity identity;
    const QJsonValue name = object->value(QStringLiteral("system_name"));
    identity.systemName = name.isString() && !name.toString().trimmed().isEmpty() ? name.toString()
                                                                                 : QString::fromUtf8(kDefaultSystemName);
    identity.pushEnabled = HostSettings::readBool(switchReply);
    return identity;
}

HostLink::HostLink(Session &session, ApiService &api, QObject *parent)
    : QObject(parent)
    , _session(session)
    , _api(api)
    , _retry(new QTimer(this))
{
    _retry->setSingleShot(true);
    _retry->setInterval(DefaultRetryMs);
    connect(_retry, &QTimer::timeout, this, [this] { _read(); });
    // Route changes are ignored until start() has been called once; after that, each one starts a
    // fresh reading for the new route.
    connect(&_session, &Session::routeChanged, this, [this] {
        if (_started)
            start();
    });
}

void HostLink::setRetryIntervalMs(int ms)
{
    _retry->setInterval(ms);
}

bool HostLink::waiting() const
{
    return !_answered;
}

void HostLink::start()
{
    _started = true;
    // Clearing _answered makes waiting() true and lets retryNow read again; clearing
    // _loggedSilence lets the new route log its own first failure.
    _answered = false;
    _loggedSilence = false;
    _retry->stop();
    _read();
}

void HostLink::retryNow()
{
    // Once answered, a retry has nothing to do. Otherwise the pending timer is stopped first, so
    // it cannot fire a second read on top of this one.
    if (_answered)
        return;
    _retry->stop();
    _read();
}

QCoro::Task<void> HostLink::_read()
{
    const quint64 route = _session.routeNumber();
    // One read per route at a time; a read of an older route still on its
    // way does not hold up the new one (its answer is dropped below).
    if (_reading && _readingRoute == route)
        co_return;
    _reading = true;
    _readingRoute = route;
    QPointer<HostLink> self(this);
    // Both asked at once, each as the host is known to answer it.
    QCoro::Task<ReplyValue> settingsRead = readGateSettings(_api);
    QCoro::Task<ReplyValue> switchRead = GatewayLanApi::readPushSwitch(_api);
    const ReplyValue settingsReply = co_await std::move(settingsRead);
    const ReplyValue switchReply = co_await std::move(switchRead);
    // The object may have been destroyed while this coroutine was suspended; the QPointer is then
    // null and no member may be touched.
    if (!self)
        co_return;
    // The flag is cleared only if no read for a newer route has taken it over since this one
    // began.
    if (_readingRoute == route)
        _reading = false;
    if (!_session.isCurrent(route))
        co_return;
    const std::optional<HostIdentity> identity = hostIdentityFromReplies(settingsReply, switchReply);
    if (!identity) {
        const QString problem = settingsReply.isError() ? settingsReply.errorMessage()
                              : switchReply.isError()   ? switchReply.errorMessage()
                                                        : QStringLiteral("unexpected reply");
        if (!_loggedSilence)   // once per route: the retries would fill the log
            logLine(QStringLiteral("HostLink: host not answering, asking again: ") + problem.left(200));
        _loggedSilence = true;
        _retry->start();
        emit unanswered(problem);
        co_return;
    }
    _identity = *identity;
    _answered = true;
    emit identityRead(_identity);
}
