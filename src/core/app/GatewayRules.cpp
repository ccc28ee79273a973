/*
 * Checks addresses, builds host labels and carries out the LAN and cloud gateway dialog actions.
 * Each action writes the choice to the preferences through AppConfig and then moves the Session's
 * route. Each selection copies the route's current address or gateway in open(), and keeps a saved
 * list that reload() reads again from storage after each change. Requests are compared against
 * that cached current value to skip switches that would change nothing. The cloud selection also
 * reads the held account in a detached coroutine guarded by a weak pointer to `_alive`, and
 * saveAccount() reads the account again if that read has not finished.
 */
#include "app/GatewayRules.h"

#include <QRegularExpression>

#include "app/AppConfig.h"
#include "app/AppContext.h"
#include "app/Globals.h"
#include "app/Session.h"
#include "net/ApiService.h"

namespace gatewayrules {

bool isValidIp(const QString &text)
{
    // Compiled once, on the first call, and reused by every later call.
    static const QRegularExpression pattern(QStringLiteral(
        "^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"));
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && pattern.match(trimmed).hasMatch();
}

QString tipSavedToList()
{
    return globals::tr(QStringLiteral("已保存到列表"), QStringLiteral("Saved to list"));
}

QString tipInvalidIp()
{
    return globals::tr(QStringLiteral("请输入有效的 IP 地址"), QStringLiteral("Please enter a valid IP address"));
}

QString tipEnterGatewayId()
{
    return globals::tr(QStringLiteral("请输入网关 ID"), QStringLiteral("Please enter gateway ID"));
}

QString hostLabel(const QString &channel, const QString &lanIp, const QString &cloudGatewayId,
                  const QList<GatewayInfo> &savedLan, const QList<CloudGatewayInfo> &savedCloud)
{
    const auto named = [](const QString &name, const QString &key) {
        return name.trimmed().isEmpty() ? key : name + QStringLiteral(" (") + key + QLatin1Char(')');
    };
    // Only the exact text "cloud" selects the cloud branch; any other channel value is labelled as
    // LAN.
    if (channel == QLatin1String("cloud")) {
        if (cloudGatewayId.isEmpty())
            return globals::tr(QStringLiteral("未选择网关"), QStringLiteral("No gateway selected"));
        // The first saved entry with an equal id supplies the name; an id missing from the list is
        // shown bare.
        for (const CloudGatewayInfo &g : savedCloud)
            if (g.id == cloudGatewayId)
                return named(g.name, cloudGatewayId);
        return cloudGatewayId;
    }
    // LAN entries match on the exact stored ip string, so an empty lanIp with no match yields an
    // empty label.
    for (const GatewayInfo &g : savedLan)
        if (g.ip == lanIp)
            return named(g.name, lanIp);
    return lanIp;
}

QString currentHostLabel(const Session &session, PlatformStorage &storage)
{
    // Both saved lists are read from storage on every call, even though hostLabel uses only one of
    // them.
    return hostLabel(session.channel(), session.lanIp(), session.cloudGatewayId(),
                     AppConfig::loadSavedGateways(storage), AppConfig::loadSavedCloudGateways(storage));
}

bool cloudRouteWithoutRoot(const ApiService &api)
{
    // A whitespace-only root counts as missing; a LAN route never triggers this, whatever the
    // root.
    return api.session().isCloud() && api.apiRoot().trimmed().isEmpty();
}

QString cloudRootMissingNotice()
{
    return globals::tr(QStringLiteral("互联网通道不可用：部署文件未配置云平台地址（cloudApiRoot），请求不会发出"),
                       QStringLiteral("Internet channel unavailable: the deployment file has no cloud address (cloudApiRoot); "
                                      "nothing is sent"));
}

QString cloudRootMissingWriteNotice()
{
    return globals::tr(QStringLiteral("未发送：互联网通道未配置云平台地址"),
                       QStringLiteral("Not sent: the internet channel has no cloud address"));
}

} // namespace gatewayrules

// --- LAN ---------------------------------------------------------------------

LanGatewaySelection::LanGatewaySelection(QObject *screen, const AppContext &context)
    : _screen(screen)
    , _session(*context.session)
    , _storage(*context.storage)
{
}

void LanGatewaySelection::open()
{
    // The current address comes from the live route, not from the stored preference.
    _current = _session.lanIp();
    reload();
}

void LanGatewaySelection::reload()
{
    _gateways = AppConfig::loadSavedGateways(_storage);
}

void LanGatewaySelection::showTip(const QString &text)
{
    globals::showSnackBar(SnackBarRequest{text, gatewayrules::kTipDurationMs}, _screen.data());
}

bool LanGatewaySelection::add(const QString &name, const QString &address)
{
    // The untrimmed text is checked (isValidIp trims it); the trimmed address and name are what
    // get stored. Duplicate handling is left to AppConfig::addGateway.
    if (!gatewayrules::isValidIp(address)) {
        showTip(gatewayrules::tipInvalidIp());
        return false;
    }
    AppConfig::addGateway(_storage, address.trimmed(), name.trimmed());
    reload();
    showTip(gatewayrules::tipSavedToList());
    return true;
}

bool LanGatewaySelection::confirm(const QString &address)
{
    // Returns true for any valid address, even when switchTo below does nothing because it is
    // already current, so the dialog still closes.
    if (!gatewayrules::isValidIp(address)) {
        showTip(gatewayrules::tipInvalidIp());
        return false;
    }
    switchTo(address);
    return true;
}

bool LanGatewaySelection::switchTo(const QString &address)
{
    const QString ip = address.trimmed();
    // Compared with the cached _current from open() or the last switch, not with the session's
    // live lanIp.
    if (ip.isEmpty() || ip == _current)
        return false;
    // The preference holds the new address before the session announces the switch.
    AppConfig::saveLanIp(_storage, ip);
    _current = ip;
    // The session announces the switch (routeChanged, then LanIpChangedEvent).
    _session.switchTo(_session.route().withLanIp(ip));
    reload();
    return true;
}

bool LanGatewaySelection::switchToOverLan(const QString &address)
{
    const QString ip = address.trimmed();
    // Unlike switchTo, the current address still switches while the route is on the cloud channel,
    // because the channel itself must move to LAN.
    if (ip.isEmpty() || (ip == _current && !_session.route().isCloud()))
        return false;
    AppConfig::saveLanIp(_storage, ip);
    AppConfig::saveCommunicationMode(_storage, QStringLiteral("lan"));
    _current = ip;
    // Passes on the session's own result, whereas switchTo ignores it and always reports true
    // after the checks.
    const bool moved = _session.switchTo(_session.route().withLanIp(ip).withChannel(QStringLiteral("lan")));
    reload();
    return moved;
}

void LanGatewaySelection::remove(const QString &address)
{
    // The route is left alone: removing the address in use keeps the session on it.
    AppConfig::removeGateway(_storage, address);
    reload();
}

void LanGatewaySelection::rename(const QString &address, const QString &name)
{
    AppConfig::updateGatewayName(_storage, address, name);
    reload();
}

// --- cloud ---------------------------------------------------------------------

CloudGatewaySelection::CloudGatewaySelection(QObject *screen, const AppContext &context)
    : _screen(screen)
    , _session(*context.session)
    , _storage(*context.storage)
    , _secrets(*context.secrets)
    , _deployment(*context.deployment)
    , _api(*context.api)
{
}

void CloudGatewaySelection::open()
{
    // Route values come first; a non-empty stored current id then replaces the route's gateway in
    // _current.
    _current = _session.cloudGatewayId();
    _channel = _session.channel();
    reload();
    if (const std::optional<QString> stored = AppConfig::loadCurrentCloudGatewayId(_storage); stored && !stored->isEmpty())
        _current = *stored;

    // The task outlives this call. Once the selection is destroyed, `_alive` is released and the
    // weak copy expires, so the results are dropped instead of written into freed members.
    std::weak_ptr<bool> alive = _alive;
    [](CloudGatewaySelection *self, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
        const Account account = co_await readHeldAccount(self->_deployment, self->_secrets, self->_storage);
        if (alive.expired())
            co_return;
        self->_userName = account.userName;
        self->_password = account.password;
        self->_accountLoaded = true;
    }(this, alive);
}

void CloudGatewaySelection::reload()
{
    // Only the list: the current gateway shown follows the route, so a
    // deleted current gateway stays "not selected" rather than coming back
    // as current while requests go to an empty id.
    _gateways = AppConfig::loadSavedCloudGateways(_storage);
}

QCoro::Task<CloudGatewaySelection::Account> CloudGatewaySelection::readHeldAccount(Deployment &deployment,
                                                                                  SecretStore &secrets,
                                                                                  PlatformStorage &storage)
{
    // The username is read from the preferences, and the password is awaited from the deployment,
    // which tries the protected store first.
    Account account;
    account.userName = deployment.loadCloudUsername(storage);
    account.password = co_await deployment.loadCloudPassword(secrets, storage);
    // The deployment default is held as "no account of the operator's own".
    if (account.userName == deployment.defaultCloudUsername())
        account.userName.clear();
    if (account.password == deployment.defaultCloudPassword())
        account.password.clear();
    co_return account;
}

QCoro::Task<void> CloudGatewaySelection::saveAccount()
{
    // Copied before any wait: the dialog may close meanwhile.
    Account account{_userName, _password};
    // The reference is taken before any wait. Members such as `_deployment` are read only while
    // the arguments of the call below are evaluated, before the task suspends.
    ApiService &api = _api;
    // If open()'s read has not finished, the account is read again here rather than sending the
    // empty values held so far.
    if (!_accountLoaded)
        account = co_await readHeldAccount(_deployment, _secrets, _storage);
    // Values are trimmed only on the way out; the held fields keep whatever was typed.
    co_await api.setCredentials(account.userName.trimmed(), account.password.trimmed());
}

void CloudGatewaySelection::showTip(const QString &text)
{
    globals::showSnackBar(SnackBarRequest{text, gatewayrules::kTipDurationMs}, _screen.data());
}

void CloudGatewaySelection::setMode(const QString &mode)
{
    // Any mode other than exactly "cloud", including an empty one, is stored and routed as "lan".
    const QString value = mode == QLatin1String("cloud") ? QStringLiteral("cloud") : QStringLiteral("lan");
    AppConfig::saveCommunicationMode(_storage, value);
    _channel = value;
    // There is no same-channel check here; whether an unchanged route is announced is left to the
    // session.
    _session.switchTo(_session.route().withChannel(value));
}

bool CloudGatewaySelection::add(const QString &name, const QString &id)
{
    const QString trimmed = id.trimmed();
    // Unlike the LAN list, an id has no format check: any non-blank trimmed text is accepted.
    if (trimmed.isEmpty()) {
        showTip(gatewayrules::tipEnterGatewayId());
        return false;
    }
    AppConfig::addCloudGateway(_storage, trimmed, name.trimmed());
    reload();
    showTip(gatewayrules::tipSavedToList());
    return true;
}

bool CloudGatewaySelection::confirm(const QString &id)
{
    // Outside the cloud channel only the account is handed on; the id is neither checked nor used.
    // The returned task is not awaited here or below.
    if (!isCloud()) {
        saveAccount();
        return true;
    }
    if (id.trimmed().isEmpty()) {
        showTip(gatewayrules::tipEnterGatewayId());
        return false;
    }
    saveAccount();
    switchTo(id);
    return true;
}

bool CloudGatewaySelection::switchTo(const QString &id)
{
    const QString trimmed = id.trimmed();
    // The gateway shown can differ from the route (a deleted current gateway
    // comes back from the store when the dialog opens again): only a switch
    // to the gateway the requests already use is a no-op.
    if (trimmed.isEmpty() || (trimmed == _current && trimmed == _session.cloudGatewayId()))
        return false;
    // Preferences are written first: the current id, then the channel. The route moves only after
    // both are stored.
    AppConfig::saveCurrentCloudGatewayId(_storage, trimmed);
    _current = trimmed;
    _channel = QStringLiteral("cloud");
    AppConfig::saveCommunicationMode(_storage, _channel);
    // Gateway and channel in one change: nobody sees the new gateway over
    // the old channel (or the reverse) in between. The session fires
    // CloudGatewayChangedEvent and CommunicationModeChangedEvent.
    _session.switchTo(_session.route().withCloudGateway(trimmed).withChannel(_channel));
    reload();
    return true;
}

void CloudGatewaySelection::remove(const QString &id)
{
    AppConfig::removeCloudGateway(_storage, id);
    // Only the cached current id clears the route's gateway. The stored current id is not removed
    // here, which is how open() can bring it back.
    if (id == _current) {
        _current.clear();
        _session.switchTo(_session.route().withCloudGateway(QString()));
    }
    reload();
}

void CloudGatewaySelection::rename(const QString &id, const QString &name)
{
    // Renaming changes only the stored name; the route and _current are untouched.
    AppConfig::updateCloudGatewayName(_storage, id, name);
    reload();
}
