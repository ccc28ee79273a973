#include "fleet/FleetModel.h"

#include <QTcpSocket>
#include <QTimer>

#include "alarm/AlarmJournal.h"
#include "app/AppConfig.h"
#include "app/GatewayRules.h"
#include "app/Globals.h"
#include "app/Session.h"

QString fleet::journalKeyFor(const QString &lanIp)
{
    Route route;
    route.lanIp = lanIp;
    return route.key();
}

FleetModel::FleetModel(const AppContext &context, AlarmJournal *journal, QObject *parent)
    : QAbstractTableModel(parent)
    , _context(context)
    , _session(*context.session)
    , _journal(journal)
    , _timer(new QTimer(this))
{
    _timer->setInterval(DefaultRefreshMs);
    connect(_timer, &QTimer::timeout, this, &FleetModel::refresh);
    _timer->start();
    // The current host is shown differently and its link comes from push.
    connect(&_session, &Session::routeChanged, this, [this] {
        _pushLink.reset();
        refresh();
    });
    rebuildRows();
}

FleetModel::~FleetModel()
{
    for (QTcpSocket *s : std::as_const(_checks)) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
}

void FleetModel::setRefreshIntervalMs(int ms)
{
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
        return h.unacked;
    case CurrentRole:
        return isCurrent(h);
    case CloudRole:
        return h.cloud;
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return h.name.isEmpty() ? h.address : h.name;
        case AddressColumn:
            return h.cloud ? globals::tr("云网关 ", "Cloud gateway ") + h.address : h.address;
        case LinkColumn:
            return linkText(h.link);
        case UnackedColumn:
            return h.unacked < 0 ? QStringLiteral("—") : QString::number(h.unacked);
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
        hosts.append(Host{false, g.ip, g.name});
    for (const CloudGatewayInfo &g : AppConfig::loadSavedCloudGateways(*_context.storage))
        hosts.append(Host{true, g.id, g.name});
    // Keep what is known of hosts that stay until the new answers arrive.
    for (Host &h : hosts) {
        for (const Host &old : std::as_const(_hosts)) {
            if (old.cloud == h.cloud && old.address == h.address) {
                h.link = old.link;
                h.unacked = old.unacked;
            }
        }
    }
    beginResetModel();
    _hosts = hosts;
    endResetModel();
}

void FleetModel::refresh()
{
    ++_generation;
    rebuildRows();
    checkLinks();
    askCounts();
    settleIfDone();
}

void FleetModel::setLink(int row, Link link)
{
    if (row < 0 || row >= _hosts.size() || _hosts[row].link == link)
        return;
    _hosts[row].link = link;
    emit dataChanged(index(row, LinkColumn), index(row, LinkColumn));
}

void FleetModel::setCurrentHostLink(bool connected)
{
    _pushLink = connected;
    for (int row = 0; row < _hosts.size(); ++row)
        if (isCurrent(_hosts.at(row)))
            setLink(row, connected ? Link::Up : Link::Down);
}

void FleetModel::checkLinks()
{
    for (QTcpSocket *s : std::as_const(_checks)) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    _checks.clear();
    _pendingChecks = 0;
    const int generation = _generation;
    for (int row = 0; row < _hosts.size(); ++row) {
        const Host &h = _hosts.at(row);
        if (isCurrent(h) && _pushLink) {
            setLink(row, *_pushLink ? Link::Up : Link::Down);
            continue;
        }
        if (h.cloud) {
            // The cloud platform relays the gateway; whether it answers is
            // only known over a route to it.
            setLink(row, Link::Unknown);
            continue;
        }
        if (h.link == Link::Unknown)
            setLink(row, Link::Checking);
        // A connect to the host's HTTP port, nothing sent: light enough to
        // run for every saved host.
        auto *socket = new QTcpSocket(this);
        _checks.append(socket);
        ++_pendingChecks;
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        const QString address = h.address;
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

void FleetModel::askCounts()
{
    if (!_journal)
        return;
    QStringList keys;
    for (const Host &h : std::as_const(_hosts))
        if (!h.cloud)
            keys.append(fleet::journalKeyFor(h.address));
    _countsPending = true;
    const int generation = _generation;
    QPointer<FleetModel> self(this);
    _journal->unacknowledgedCounts(keys, [self, generation](QHash<QString, int> counts, bool fromShared) {
        if (!self || generation != self->_generation)
            return;
        self->_countsPending = false;
        self->_countsFromShared = fromShared;
        for (int row = 0; row < self->_hosts.size(); ++row) {
            Host &h = self->_hosts[row];
            if (h.cloud)
                continue;
            h.unacked = counts.value(fleet::journalKeyFor(h.address), -1);
            emit self->dataChanged(self->index(row, UnackedColumn), self->index(row, UnackedColumn));
        }
        self->settleIfDone();
    });
}

void FleetModel::settleIfDone()
{
    if (_pendingChecks == 0 && !_countsPending)
        emit refreshed();
}

bool FleetModel::activate(int row)
{
    if (row < 0 || row >= _hosts.size())
        return false;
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
    return row >= 0 && row < _hosts.size() ? _hosts.at(row).unacked : -1;
}
