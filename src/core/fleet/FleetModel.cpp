/*
 * Builds a table of every saved LAN host and cloud gateway, each refresh (timer tick, route change
 * or explicit call) rebuilding rows from storage, then probing links and asking the alarm journal
 * for unacknowledged counts. LAN hosts are probed by a bare TCP connect under a timeout, cloud
 * gateways by a settings call through the API under the same timeout. Each asynchronous answer is
 * tied to the refresh generation and dropped once a newer refresh has begun; _pendingChecks,
 * _countsPending and _asking together decide when refreshed() is emitted. The fleet functions
 * persist the LAN address each cloud gateway last used, which gives a cloud row its journal key,
 * while push and the annunciator override the current host's link and count.
 */
#include "fleet/FleetModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include "alarm/AlarmJournal.h"
#include "app/AppConfig.h"
#include "app/GatewayRules.h"
#include "app/Globals.h"
#include "app/PasswordGate.h"
#include "app/Session.h"
#include "net/ApiService.h"
#include "net/CloudProtocol.h"
#include "net/FunctionIds.h"
#include "net/GatewayLanApi.h"
#include "storage/PlatformStorage.h"

namespace {

// {"order": [gateway ids, most recently used first], "hosts": {gateway id:
// LAN address}}; an object alone would not keep which went longest unused.
const QString kCloudHostsKey = QStringLiteral("app_cloud_gateway_hosts");
// Bounds what is read back: the store is ours, but a bad write must not
// make every fleet view slow.
constexpr qsizetype MaxStoredChars = 64 * 1024;

// In-memory form of the stored JSON: order holds each gateway id at most once, and hostOf holds
// exactly the ids in order.
struct CloudHosts
{
    QStringList order;               // newest first
    QHash<QString, QString> hostOf;  // gateway id -> LAN address
};

CloudHosts loadCloudHosts(PlatformStorage &storage)
{
    CloudHosts hosts;
    const std::optional<QString> text = LocalStorageHelper::get(storage, kCloudHostsKey);
    // A missing key or oversized text gives empty lists, as does text that is not a JSON object,
    // since object() of a failed parse is empty.
    if (!text || text->size() > MaxStoredChars)
        return hosts;
    const QJsonObject root = QJsonDocument::fromJson(text->toUtf8()).object();
    const QJsonObject map = root.value(QLatin1String("hosts")).toObject();
    for (const QJsonValue &id : root.value(QLatin1String("order")).toArray()) {
        const QJsonValue host = map.value(id.toString());
        // Ids that are not strings, lack a string host or repeat are skipped, so the first
        // (newest) occurrence wins; reading stops at the cap, so a stored list of 300 ids keeps
        // its first 256.
        if (!id.isString() || !host.isString() || hosts.hostOf.contains(id.toString()))
            continue;
        hosts.order.append(id.toString());
        hosts.hostOf.insert(id.toString(), host.toString());
        if (hosts.order.size() >= fleet::MaxRememberedCloudGateways)
            break;
    }
    return hosts;
}

// The settings the link check asks a cloud gateway for: the one a gateway
// always has, which the start-up check reads too.
QJsonObject linkCheckKeys()
{
    return QJsonObject{{QStringLiteral("system_name"), QString::fromUtf8(kDefaultSystemName)}};
}

} // namespace

QString fleet::journalKeyFor(const QString &lanIp)
{
    // Keys come from a Route holding only the LAN address, so a LAN host and a cloud gateway
    // remembered with that same address map to the same journal.
    Route route;
    route.lanIp = lanIp;
    return route.key();
}

void fleet::rememberCloudRoute(PlatformStorage &storage, const Route &route)
{
    const QString id = route.cloudGatewayId.trimmed();
    if (!route.isCloud() || id.isEmpty())
        return;
    CloudHosts hosts = loadCloudHosts(storage);
    if (hosts.order.value(0) == id && hosts.hostOf.value(id) == route.lanIp)
        return;   // nothing new: spare the store a write
    // Moves the id to the front: with order [b, a] and id a, it becomes [a, b] and a's address is
    // replaced.
    hosts.order.removeAll(id);
    hosts.order.prepend(id);
    hosts.hostOf.insert(id, route.lanIp);
    // Past the cap the oldest ids leave both the order and the map, keeping the two in step.
    while (hosts.order.size() > MaxRememberedCloudGateways)
        hosts.hostOf.remove(hosts.order.takeLast());
    QJsonObject map;
    QJsonArray order;
    for (const QString &g : std::as_const(hosts.order)) {
        order.append(g);
        map.insert(g, hosts.hostOf.value(g));
    }
    const QJsonObject root{{QStringLiteral("order"), order}, {QStringLiteral("hosts"), map}};
    LocalStorageHelper::set(storage, kCloudHostsKey, QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));
}

QHash<QString, QString> fleet::rememberedCloudHosts(PlatformStorage &storage)
{
    return loadCloudHosts(storage).hostOf;
}

std::optional<QString> fleet::cloudGatewayHost(PlatformStorage &storage, const QString &gatewayId)
{
    const QHash<QString, QString> hosts = rememberedCloudHosts(storage);
    const auto it = hosts.constFind(gatewayId);
    if (it == hosts.cend())
        return std::nullopt;
    return *it;
}

FleetModel::FleetModel(const AppContext &context, AlarmJournal *journal, QObject *parent)
    : QAbstractTableModel(parent)
    , _context(context)
    , _session(*context.session)
    , _journal(journal)
    , _api(context.api)
    , _timer(new QTimer(this))
{
    _timer->setInterval(DefaultRefreshMs);
    connect(_timer, &QTimer::timeout, this, &FleetModel::refresh);
    _timer->start();
    // The current host is shown differently and its link comes from push.
    connect(&_session, &Session::routeChanged, this, [this] {
        // Dropping the push link makes the new current host's link come from a probe until
        // setCurrentHostLink reports again.
        _pushLink.reset();
        refresh();
    });
    // Rows appear at once from storage with links unknown and counts -1; the first checks wait for
    // a timer tick or an explicit refresh().
    rebuildRows();
}

FleetModel::~FleetModel()
{
    // Each socket is disconnected from this model before abort, so nothing it emits while closing
    // reaches handlers of a model being destroyed.
    for (QTcpSocket *s : std::as_const(_checks)) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
}

void FleetModel::setRefreshIntervalMs(int ms)
{
    // Intervals under one second are raised to 1000 ms.
    _timer->setInterval(std::max(1000, ms));
}

int FleetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_hosts.size());
}

int FleetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FleetModel::linkText(Link link)
{
    switch (link) {
    case Link::Up:
        return globals::tr("在线", "Online");
    case Link::Down:
        return globals::tr("离线", "Offline");
    case Link::Checking:
        return globals::tr("检测中", "Checking");
    case Link::Unknown:
        break;
    }
    return globals::tr("未知", "Unknown");
}

bool FleetModel::isCurrent(const Host &host) const
{
    const Route &route = _session.route();
    // A cloud row matches by gateway id and a LAN row by address, each only against a route of the
    // same kind.
    return host.cloud ? (route.isCloud() && route.cloudGatewayId == host.address)
                      : (!route.isCloud() && route.lanIp == host.address);
}

QVariant FleetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _hosts.size())
        return {};
    const Host &h = _hosts.at(index.row());
    switch (role) {
    case LinkRole:
        return int(h.link);
    case UnackedRole:
        return unackedOf(h);
    case CurrentRole:
        return isCurrent(h);
    case CloudRole:
        return h.cloud;
    case NeverUsedRole:
        return !h.journalKey.has_value();
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return h.name.isEmpty() ? h.address : h.name;
        case AddressColumn:
            return h.cloud ? globals::tr("云网关 ", "Cloud gateway ") + h.address : h.address;
        case LinkColumn:
            return linkText(h.link);
        case UnackedColumn:
            // Never-used cloud gateways say so, an unknown count (-1) shows a dash, otherwise the
            // number; for the current host that is the tracked count.
            if (!h.journalKey)
                return globals::tr("未使用过", "Never used here");
            return unackedOf(h) < 0 ? QStringLiteral("—") : QString::number(unackedOf(h));
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        return index.column() == UnackedColumn ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    default:
        return {};
    }
}

QVariant FleetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return globals::tr("主机", "Host");
    case AddressColumn:
        return globals::tr("地址 / 网关", "Address / gateway");
    case LinkColumn:
        return globals::tr("连接", "Link");
    case UnackedColumn:
        return globals::tr("未确认告警", "Unacknowledged alarms");
    default:
        return {};
    }
}

void FleetModel::rebuildRows()
{
    QList<Host> hosts;
    for (const GatewayInfo &g : AppConfig::loadSavedGateways(*_context.storage))
        hosts.append(Host{false, g.ip, g.name, Link::Unknown, -1, std::nullopt});
    for (const CloudGatewayInfo &g : AppConfig::loadSavedCloudGateways(*_context.storage))
        hosts.append(Host{true, g.id, g.name, Link::Unknown, -1, std::nullopt});
    const QHash<QString, QString> cloudHosts = fleet::rememberedCloudHosts(*_context.storage);
    for (Host &h : hosts) {
        h.journalKey = journalKeyOf(h, cloudHosts);
        // Keep what is known of hosts that stay until the new answers
        // arrive (a count only while it is still the same journal's).
        for (const Host &old : std::as_const(_hosts)) {
            // Link state carries over by kind and address, the count only while the journal key is
            // unchanged, so a cloud gateway now remembered under a different LAN address starts
            // again at -1.
            if (old.cloud == h.cloud && old.address == h.address) {
                h.link = old.link;
                if (old.journalKey == h.journalKey)
                    h.unacked = old.unacked;
            }
        }
    }
    // A full reset, since rows may have been added, removed or reordered in storage.
    beginResetModel();
    _hosts = hosts;
    endResetModel();
}

void FleetModel::refresh()
{
    // Raising the generation makes every answer still outstanding from the previous refresh be
    // ignored.
    ++_generation;
    // An answer that comes back at once must not announce the refresh
    // before every question of it has been asked.
    _asking = true;
    rebuildRows();
    checkLinks();
    askCounts();
    _asking = false;
    // With _asking cleared, refreshed() goes out here when nothing is still outstanding.
    settleIfDone();
}

void FleetModel::setLink(int row, Link link)
{
    // An unchanged value emits nothing, so repeated checks with the same result cause no redraw.
    if (row < 0 || row >= _hosts.size() || _hosts[row].link == link)
        return;
    _hosts[row].link = link;
    emit dataChanged(index(row, LinkColumn), index(row, LinkColumn));
}

void FleetModel::setCurrentHostLink(bool connected)
{
    // Remembered so that later probes and cloud answers leave the current host's row alone.
    _pushLink = connected;
    for (int row = 0; row < _hosts.size(); ++row)
        if (isCurrent(_hosts.at(row)))
            setLink(row, connected ? Link::Up : Link::Down);
}

void FleetModel::checkLinks()
{
    // Probes of the previous refresh are abandoned before new ones start; their handlers would
    // also fail the generation check.
    for (QTcpSocket *s : std::as_const(_checks)) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    _checks.clear();
    _cloudWaiting.clear();
    _pendingChecks = 0;
    const int generation = _generation;
    for (int row = 0; row < _hosts.size(); ++row) {
        const Host &h = _hosts.at(row);
        // While push reports on the current host, its row takes that value and gets no probe.
        if (isCurrent(h) && _pushLink) {
            setLink(row, *_pushLink ? Link::Up : Link::Down);
            continue;
        }
        if (h.cloud) {
            checkCloudLink(h.address);
            continue;
        }
        // A known state stays shown while the new probe runs; only unknown rows show Checking.
        if (h.link == Link::Unknown)
            setLink(row, Link::Checking);
        // A connect to the host's HTTP port, nothing sent: light enough to
        // run for every saved host.
        auto *socket = new QTcpSocket(this);
        _checks.append(socket);
        ++_pendingChecks;
        // The timer is a child of the socket, so deleting the socket also ends the timer.
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        const QString address = h.address;
        // Connect, error and timeout all call finish; the first one removes the socket from
        // _checks, so the others return early, and it updates every LAN row with this address.
        auto finish = [this, socket, generation, address](Link link) {
            if (generation != _generation || !_checks.contains(socket))
                return;
            _checks.removeOne(socket);
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            for (int r = 0; r < _hosts.size(); ++r)
                if (!_hosts.at(r).cloud && _hosts.at(r).address == address && !(isCurrent(_hosts.at(r)) && _pushLink))
                    setLink(r, link);
            --_pendingChecks;
            settleIfDone();
        };
        connect(socket, &QTcpSocket::connected, this, [finish] { finish(Link::Up); });
        connect(socket, &QTcpSocket::errorOccurred, this, [finish] { finish(Link::Down); });
        connect(timeout, &QTimer::timeout, this, [finish] { finish(Link::Down); });
        timeout->start(_checkTimeoutMs);
        socket->connectToHost(h.address, _httpPort);
    }
}

void FleetModel::checkCloudLink(const QString &gatewayId)
{
    auto setAll = [this, &gatewayId](Link link) {
        for (int r = 0; r < _hosts.size(); ++r)
            if (_hosts.at(r).cloud && _hosts.at(r).address == gatewayId)
                setLink(r, link);
    };
    // The platform's own selectors name whichever gateway is current, not
    // this one; and without a usable platform address nothing can be asked.
    const bool selectorName = gatewayId.isEmpty() || gatewayId == QLatin1String(GatewaySelectors::Gateway)
                              || gatewayId == QLatin1String(GatewaySelectors::DeviceGateway);
    if (!_api || selectorName || cloud::apiRootProblem(_api->apiRoot())) {
        setAll(Link::Unknown);
        return;
    }
    // A gateway saved twice is asked once per refresh; cloudAnswered then sets every row with its
    // id.
    if (_cloudWaiting.contains(gatewayId))
        return;
    // What was known stays shown until the answer comes.
    for (int r = 0; r < _hosts.size(); ++r)
        if (_hosts.at(r).cloud && _hosts.at(r).address == gatewayId && _hosts.at(r).link == Link::Unknown)
            setLink(r, Link::Checking);
    _cloudWaiting.insert(gatewayId);
    ++_pendingChecks;
    // The platform may keep a call far longer than a glance at the fleet
    // may take: past this the gateway counts as not answering, and its late
    // answer is left for the next refresh.
    const int generation = _generation;
    // Timeout and answer both go through cloudAnswered; whichever comes first removes the id from
    // _cloudWaiting, and the other then returns without effect.
    QTimer::singleShot(_checkTimeoutMs, this, [this, gatewayId, generation] {
        cloudAnswered(gatewayId, Link::Down, generation);
    });
    // A call still running from an earlier refresh is not sent again; its answer settles this
    // refresh instead.
    if (!_cloudInFlight.contains(gatewayId)) {
        _cloudInFlight.insert(gatewayId);
        askGateway(gatewayId);
    }
}

QCoro::Task<void> FleetModel::askGateway(QString gatewayId)
{
    // Only the model is checked after the await, since it may be gone by the time the call
    // returns.
    QPointer<FleetModel> self(this);
    QPointer<ApiService> api = _api;
    // The lightest call the gateway itself has to answer: one setting it
    // always has, addressed to this gateway whatever the route is. The
    // platform answers for a gateway that is away ("status" other than 200),
    // so only the setting coming back counts.
    const ReplyValue reply = co_await api->invokeCloudGateway(
        QLatin1String(FunctionIds::GetSps), HostSettings::requestProperties(linkCheckKeys()), gatewayId);
    if (!self)
        co_return;
    _cloudInFlight.remove(gatewayId);
    const std::optional<QJsonObject> settings = HostSettings::spsObject(reply);
    const bool answered = settings && settings->contains(QLatin1String("system_name"));
    // The generation is read now, not at the call's start, so a late answer from an earlier
    // refresh still settles the present one.
    cloudAnswered(gatewayId, answered ? Link::Up : Link::Down, _generation);
}

void FleetModel::cloudAnswered(const QString &gatewayId, Link link, int generation)
{
    // remove() is false once the timeout or the answer has been handled, so each gateway lowers
    // _pendingChecks at most once per refresh.
    if (generation != _generation || !_cloudWaiting.remove(gatewayId))
        return;
    for (int r = 0; r < _hosts.size(); ++r) {
        const Host &h = _hosts.at(r);
        if (h.cloud && h.address == gatewayId && !(isCurrent(h) && _pushLink))
            setLink(r, link);
    }
    --_pendingChecks;
    settleIfDone();
}

std::optional<QString> FleetModel::journalKeyOf(const Host &host, const QHash<QString, QString> &cloudHosts) const
{
    if (!host.cloud)
        return fleet::journalKeyFor(host.address);
    // The alarm centre files the current route under its LAN address.
    if (isCurrent(host))
        return fleet::journalKeyFor(_session.route().lanIp);
    // Another cloud gateway uses its remembered LAN address; one never used gets no key, so its
    // row shows Never used.
    if (const auto it = cloudHosts.constFind(host.address); it != cloudHosts.cend())
        return fleet::journalKeyFor(*it);
    return std::nullopt;
}

void FleetModel::askCounts()
{
    if (!_journal)
        return;
    QStringList keys;
    // Each key is asked once; rows sharing a key read the same count.
    for (const Host &h : std::as_const(_hosts))
        if (h.journalKey && !keys.contains(*h.journalKey))
            keys.append(*h.journalKey);
    _countsPending = true;
    const int generation = _generation;
    QPointer<FleetModel> self(this);
    // A callback arriving after the model is gone or after a newer refresh is dropped; rows with
    // no key or missing from the answer get -1.
    _journal->unacknowledgedCounts(keys, [self, generation](QHash<QString, int> counts, bool fromShared) {
        if (!self || generation != self->_generation)
            return;
        self->_countsPending = false;
        self->_countsFromShared = fromShared;
        for (int row = 0; row < self->_hosts.size(); ++row) {
            Host &h = self->_hosts[row];
            h.unacked = h.journalKey ? counts.value(*h.journalKey, -1) : -1;
            emit self->dataChanged(self->index(row, UnackedColumn), self->index(row, UnackedColumn));
        }
        self->settleIfDone();
    });
}

void FleetModel::settleIfDone()
{
    // refreshed() needs all three: no link check outstanding, counts in, and refresh() done
    // asking.
    if (_pendingChecks == 0 && !_countsPending && !_asking)
        emit refreshed();
}

bool FleetModel::activate(int row)
{
    if (row < 0 || row >= _hosts.size())
        return false;
    // Copied rather than referenced, since refresh() replaces _hosts and a switch can lead there
    // through routeChanged.
    const Host h = _hosts.at(row);
    if (isCurrent(h))
        return false;
    // Through the gateway dialogs' own paths: they store the choice and the
    // session announces it.
    if (h.cloud) {
        CloudGatewaySelection selection(this, _context);
        selection.open();
        return selection.switchTo(h.address);
    }
    LanGatewaySelection lan(this, _context);
    lan.open();
    return lan.switchToOverLan(h.address);
}

FleetModel::Link FleetModel::linkAt(int row) const
{
    return row >= 0 && row < _hosts.size() ? _hosts.at(row).link : Link::Unknown;
}

int FleetModel::unackedAt(int row) const
{
    return row >= 0 && row < _hosts.size() ? unackedOf(_hosts.at(row)) : -1;
}

int FleetModel::unackedOf(const Host &host) const
{
    // The tracked count overrides only the current host's row, and only once setCurrentHostCount
    // has been called.
    return _currentCount && isCurrent(host) ? *_currentCount : host.unacked;
}

void FleetModel::setCurrentHostCount(int count)
{
    _currentCount = count;
    // Only the count cell of the current row is announced; data() reads the new value through
    // unackedOf.
    for (int row = 0; row < _hosts.size(); ++row)
        if (isCurrent(_hosts.at(row)))
            emit dataChanged(index(row, UnackedColumn), index(row, UnackedColumn));
}

bool FleetModel::neverUsedAt(int row) const
{
    return row >= 0 && row < _hosts.size() && !_hosts.at(row).journalKey;
}
