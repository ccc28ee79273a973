#include "app/GatewayRules.h"

#include <QRegularExpression>

#include "app/AppConfig.h"
#include "app/Globals.h"
#include "app/Session.h"
#include "net/ApiService.h"

namespace gatewayrules {

bool isValidIp(const QString &text)
{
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
    if (channel == QLatin1String("cloud")) {
        if (cloudGatewayId.isEmpty())
            return globals::tr(QStringLiteral("未选择网关"), QStringLiteral("No gateway selected"));
        for (const CloudGatewayInfo &g : savedCloud)
            if (g.id == cloudGatewayId)
                return named(g.name, cloudGatewayId);
        return cloudGatewayId;
    }
    for (const GatewayInfo &g : savedLan)
        if (g.ip == lanIp)
            return named(g.name, lanIp);
    return lanIp;
}

QString currentHostLabel()
{
    return hostLabel(AppConfig::currentChannel(), AppConfig::currentLanIp(), AppConfig::currentCloudGatewayId(),
                     AppConfig::loadSavedGateways(), AppConfig::loadSavedCloudGateways());
}

bool cloudRouteWithoutRoot()
{
    return Session::instance().isCloud() && ApiService::instance().apiRoot().trimmed().isEmpty();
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

LanGatewaySelection::LanGatewaySelection(QObject *screen)
    : _screen(screen)
{
}

void LanGatewaySelection::open()
{
    _current = AppConfig::currentLanIp();
    reload();
}

void LanGatewaySelection::reload()
{
    _gateways = AppConfig::loadSavedGateways();
}

void LanGatewaySelection::showTip(const QString &text)
{
    globals::showSnackBar(SnackBarRequest{text, gatewayrules::kTipDurationMs}, _screen.data());
}

bool LanGatewaySelection::add(const QString &name, const QString &address)
{
    if (!gatewayrules::isValidIp(address)) {
        showTip(gatewayrules::tipInvalidIp());
        return false;
    }
    AppConfig::addGateway(address.trimmed(), name.trimmed());
    reload();
    showTip(gatewayrules::tipSavedToList());
    return true;
}

bool LanGatewaySelection::confirm(const QString &address)
{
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
    if (ip.isEmpty() || ip == _current)
        return false;
    AppConfig::saveLanIp(ip);
    _current = ip;
    // The session announces the switch (routeChanged, then LanIpChangedEvent).
    Session &session = Session::instance();
    session.switchTo(session.route().withLanIp(ip));
    reload();
    return true;
}

bool LanGatewaySelection::switchToOverLan(const QString &address)
{
    const QString ip = address.trimmed();
    Session &session = Session::instance();
    if (ip.isEmpty() || (ip == _current && !session.route().isCloud()))
        return false;
    AppConfig::saveLanIp(ip);
    AppConfig::saveCommunicationMode(QStringLiteral("lan"));
    _current = ip;
    const bool moved = session.switchTo(session.route().withLanIp(ip).withChannel(QStringLiteral("lan")));
    reload();
    return moved;
}

void LanGatewaySelection::remove(const QString &address)
{
    AppConfig::removeGateway(address);
    reload();
}

void LanGatewaySelection::rename(const QString &address, const QString &name)
{
    AppConfig::updateGatewayName(address, name);
    reload();
}

// --- cloud ---------------------------------------------------------------------

CloudGatewaySelection::CloudGatewaySelection(QObject *screen)
    : _screen(screen)
{
}

void CloudGatewaySelection::open()
{
    _current = AppConfig::currentCloudGatewayId();
    _channel = AppConfig::currentChannel();
    reload();
    if (const std::optional<QString> stored = AppConfig::loadCurrentCloudGatewayId(); stored && !stored->isEmpty())
        _current = *stored;

    std::weak_ptr<bool> alive = _alive;
    [](CloudGatewaySelection *self, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
        const Account account = co_await readHeldAccount();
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
    _gateways = AppConfig::loadSavedCloudGateways();
}

QCoro::Task<CloudGatewaySelection::Account> CloudGatewaySelection::readHeldAccount()
{
    Account account;
    account.userName = AppConfig::loadCloudUsername();
    account.password = co_await AppConfig::loadCloudPassword();
    // The deployment default is held as "no account of the operator's own".
    if (account.userName == AppConfig::defaultCloudUsername())
        account.userName.clear();
    if (account.password == AppConfig::defaultCloudPassword())
        account.password.clear();
    co_return account;
}

QCoro::Task<void> CloudGatewaySelection::saveAccount()
{
    // Copied before any wait: the dialog may close meanwhile.
    Account account{_userName, _password};
    if (!_accountLoaded)
        account = co_await readHeldAccount();
    co_await ApiService::instance().setCredentials(account.userName.trimmed(), account.password.trimmed());
}

void CloudGatewaySelection::showTip(const QString &text)
{
    globals::showSnackBar(SnackBarRequest{text, gatewayrules::kTipDurationMs}, _screen.data());
}

void CloudGatewaySelection::setMode(const QString &mode)
{
    const QString value = mode == QLatin1String("cloud") ? QStringLiteral("cloud") : QStringLiteral("lan");
    AppConfig::saveCommunicationMode(value);
    _channel = value;
    Session &session = Session::instance();
    session.switchTo(session.route().withChannel(value));
}

bool CloudGatewaySelection::add(const QString &name, const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty()) {
        showTip(gatewayrules::tipEnterGatewayId());
        return false;
    }
    AppConfig::addCloudGateway(trimmed, name.trimmed());
    reload();
    showTip(gatewayrules::tipSavedToList());
    return true;
}

bool CloudGatewaySelection::confirm(const QString &id)
{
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
    if (trimmed.isEmpty() || (trimmed == _current && trimmed == AppConfig::currentCloudGatewayId()))
        return false;
    AppConfig::saveCurrentCloudGatewayId(trimmed);
    _current = trimmed;
    _channel = QStringLiteral("cloud");
    AppConfig::saveCommunicationMode(_channel);
    // Gateway and channel in one change: nobody sees the new gateway over
    // the old channel (or the reverse) in between. The session fires
    // CloudGatewayChangedEvent and CommunicationModeChangedEvent.
    Session &session = Session::instance();
    session.switchTo(session.route().withCloudGateway(trimmed).withChannel(_channel));
    reload();
    return true;
}

void CloudGatewaySelection::remove(const QString &id)
{
    AppConfig::removeCloudGateway(id);
    if (id == _current) {
        _current.clear();
        Session &session = Session::instance();
        session.switchTo(session.route().withCloudGateway(QString()));
    }
    reload();
}

void CloudGatewaySelection::rename(const QString &id, const QString &name)
{
    AppConfig::updateCloudGatewayName(id, name);
    reload();
}
