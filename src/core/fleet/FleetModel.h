#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>
#include "app/AppContext.h"

class AlarmJournal;
class ApiService;
class QTimer;
class QTcpSocket;
class Session;
struct Route;

namespace fleet {
// The key a LAN host's alarm journal is kept under (the form a LAN route
// had as a key, so journals kept before stay found).
QString journalKeyFor(const QString &lanIp);

// A cloud gateway has no journal of its own: the alarm centre files what
// arrives over it under the route's LAN address, the host the push link
// talks to. That address is remembered per gateway whenever a cloud route
// is in use, so the fleet view can count a gateway's alarms while another
// host is shown. Routes that are not cloud routes change nothing.
void rememberCloudRoute(PlatformStorage &storage, const Route &route);
// The LAN address `gatewayId`'s alarms were filed under when this console
// last used it; nothing when it never did.
std::optional<QString> cloudGatewayHost(PlatformStorage &storage, const QString &gatewayId);
// All of them: gateway id -> LAN address.
QHash<QString, QString> rememberedCloudHosts(PlatformStorage &storage);
// How many gateways are remembered at most (the oldest go first).
constexpr int MaxRememberedCloudGateways = 256;
}

// Every saved host (LAN and cloud gateways) with its link state and how many
// of its alarms nobody has acknowledged: the "主机总览" / "All hosts" view.
// The model never writes the route: activate() goes through the same
// selections the gateway dialogs use.
class FleetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, AddressColumn, LinkColumn, UnackedColumn, ColumnCount };
    enum class Link { Unknown, Checking, Up, Down };
    enum Role { LinkRole = Qt::UserRole + 1, UnackedRole, CurrentRole, CloudRole, NeverUsedRole };

    static constexpr int DefaultRefreshMs = 30000;
    static constexpr int DefaultCheckTimeoutMs = 2000;
    static constexpr quint16 DefaultHttpPort = 8002;

    // `journal` (may be null: no counts) is asked for the counts on its own
    // worker thread. The context's api (may be null: cloud links stay
    // unknown) carries the cloud gateways' link checks through the cloud
    // platform.
    FleetModel(const AppContext &context, AlarmJournal *journal, QObject *parent = nullptr);
    ~FleetModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Reads the saved lists again, checks every link and asks for counts.
    void refresh();
    // Switches the console to the host of `row`; false when it is the
    // current one already or the row does not exist.
    bool activate(int row);

    // The current host's link as the push connection sees it.
    void setCurrentHostLink(bool connected);
    // The current host's unacknowledged alarms as the console tracks them
    // (the annunciator's count): its row shows this, the one state the
    // title, menu and badges show, not a count read from the file a moment
    // ago.
    void setCurrentHostCount(int count);

    void setRefreshIntervalMs(int ms);
    void setCheckTimeoutMs(int ms) { _checkTimeoutMs = ms; }
    void setHttpPort(quint16 port) { _httpPort = port; }

    Link linkAt(int row) const;
    int unackedAt(int row) const;   // -1: not known
    // A cloud gateway this console never used: nobody can say under which
    // host its alarms would be journalled, so it has no count.
    bool neverUsedAt(int row) const;
    bool countsFromShared() const { return _countsFromShared; }
    static QString linkText(Link link);

signals:
    // Every link check of a refresh has its answer, and the counts are in.
    void refreshed();

private:
    struct Host
    {
        bool cloud = false;
        QString address;   // LAN address or cloud gateway id
        QString name;
        Link link = Link::Unknown;
        int unacked = -1;
        // Where its alarms are journalled; nothing for a cloud gateway this
        // console never used.
        std::optional<QString> journalKey;
    };
    bool isCurrent(const Host &host) const;
    int unackedOf(const Host &host) const;
    void rebuildRows();
    void checkLinks();
    void checkCloudLink(const QString &gatewayId);
    QCoro::Task<void> askGateway(QString gatewayId);
    void cloudAnswered(const QString &gatewayId, Link link, int generation);
    std::optional<QString> journalKeyOf(const Host &host, const QHash<QString, QString> &cloudHosts) const;
    void askCounts();
    void settleIfDone();
    void setLink(int row, Link link);

    AppContext _context;
    Session &_session;
    QPointer<AlarmJournal> _journal;
    QPointer<ApiService> _api;
    QList<Host> _hosts;
    QTimer *_timer;
    QList<QTcpSocket *> _checks;
    // Gateways whose answer this refresh waits for, and those with a call
    // on its way (a refresh never sends a second call for one of them).
    QSet<QString> _cloudWaiting;
    QSet<QString> _cloudInFlight;
    int _checkTimeoutMs = DefaultCheckTimeoutMs;
    quint16 _httpPort = DefaultHttpPort;
    std::optional<bool> _pushLink;
    int _generation = 0;
    int _pendingChecks = 0;
    bool _countsPending = false;
    bool _asking = false;
    std::optional<int> _currentCount;
    bool _countsFromShared = false;
};
