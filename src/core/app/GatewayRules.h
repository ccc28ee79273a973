#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "bean/GatewayInfo.h"

class ApiService;
class Deployment;
class PlatformStorage;
class SecretStore;
class Session;
struct AppContext;

// The rules behind the gateway and channel dialogs, kept free of widgets so
// they can be tested without a screen. Each dialog owns one of these for the
// time it is open; the dialog only draws the state and forwards the
// operator's actions.
namespace gatewayrules {

// Four dot-separated decimal numbers 0-255 (up to three digits, leading
// zeros allowed), after trimming.
bool isValidIp(const QString &text);

QString tipSavedToList();
QString tipInvalidIp();
QString tipEnterGatewayId();

constexpr int kTipDurationMs = 1000;

// Which host the console shows, for the title bar and notices: the saved
// name with the address ("一楼网关 (192.168.1.10)"), the bare address when
// it has no name; in the cloud channel the gateway the same way, or
// "未选择网关" / "No gateway selected".
QString hostLabel(const QString &channel, const QString &lanIp, const QString &cloudGatewayId,
                  const QList<GatewayInfo> &savedLan, const QList<CloudGatewayInfo> &savedCloud);
// The same for the current route and the saved lists.
QString currentHostLabel(const Session &session, PlatformStorage &storage);

// True when the current route is the internet channel but the deployment
// names no cloud API root: nothing sent over it can reach the host.
bool cloudRouteWithoutRoot(const ApiService &api);
// What the operator is told in that case.
QString cloudRootMissingNotice();
QString cloudRootMissingWriteNotice();

} // namespace gatewayrules

// State and actions of the LAN gateway dialog.
class LanGatewaySelection
{
public:
    // `screen` receives the short tips. A switch is announced by the
    // session (Session::switchTo), not by the selection. The context's
    // session, preferences, credential store and API outlive the selection.
    LanGatewaySelection(QObject *screen, const AppContext &context);

    // Current address from the route, the saved list from the store.
    void open();
    void reload();

    QString currentAddress() const { return _current; }
    const QList<GatewayInfo> &gateways() const { return _gateways; }

    // Each returns true when the action was carried out; a refused one has
    // shown its tip and written nothing.
    bool add(const QString &name, const QString &address);
    // True when the dialog should close.
    bool confirm(const QString &address);
    // Trimmed; nothing happens for an empty address or the current one.
    // Returns true when the route changed.
    bool switchTo(const QString &address);
    // The same host choice from a view that also leaves the cloud channel
    // (the fleet view): address and channel move in one change, so nobody
    // sees the new address over the cloud, or the old one over the LAN.
    bool switchToOverLan(const QString &address);
    void remove(const QString &address);
    void rename(const QString &address, const QString &name);

private:
    void showTip(const QString &text);

    QPointer<QObject> _screen;
    Session &_session;
    PlatformStorage &_storage;
    QString _current;
    QList<GatewayInfo> _gateways;
};

// State and actions of the channel dialog.
class CloudGatewaySelection
{
public:
    CloudGatewaySelection(QObject *screen, const AppContext &context);

    // Current gateway and channel from the route, the stored current id
    // (which wins when set), the saved list, and the account held unseen.
    // The account is read from the credential store asynchronously;
    // saveAccount() waits for it.
    void open();
    void reload();

    QString currentGateway() const { return _current; }
    QString channel() const { return _channel; }
    bool isCloud() const { return _channel == QLatin1String("cloud"); }
    const QList<CloudGatewayInfo> &gateways() const { return _gateways; }

    // Takes effect at once: stored, routed and announced.
    void setMode(const QString &mode);
    bool add(const QString &name, const QString &id);
    // True when the dialog should close.
    bool confirm(const QString &id);
    // Trimmed; nothing happens for an empty id or the one already in use.
    // Returns true when the route changed.
    bool switchTo(const QString &id);
    void remove(const QString &id);
    void rename(const QString &id, const QString &name);

    // Hands the held account to the cloud channel (empty values become the
    // deployment default there). Waits for the account read of open().
    QCoro::Task<void> saveAccount();
    bool accountLoaded() const { return _accountLoaded; }
    // The account as held: empty where it is the deployment default.
    QString heldUserName() const { return _userName; }
    bool holdsOwnPassword() const { return !_password.isEmpty(); }

private:
    struct Account
    {
        QString userName;
        QString password;
    };
    static QCoro::Task<Account> readHeldAccount(Deployment &deployment, SecretStore &secrets, PlatformStorage &storage);
    void showTip(const QString &text);

    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    QPointer<QObject> _screen;
    Session &_session;
    PlatformStorage &_storage;
    SecretStore &_secrets;
    Deployment &_deployment;
    ApiService &_api;
    QString _current;
    QString _channel = QStringLiteral("lan");
    QList<CloudGatewayInfo> _gateways;
    QString _userName;
    QString _password;
    bool _accountLoaded = false;
};
