#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include "util/SingleInstance.h"

class EventBus;

// Which host the console is talking to right now: the LAN address, the
// channel ("lan" or "cloud") and the cloud gateway. AppConfig keeps the
// stored settings; the session owns the live route.
struct Route
{
    QString lanIp;
    QString channel = QStringLiteral("lan");
    QString cloudGatewayId;

    QString key() const { return lanIp + QLatin1Char('_') + channel + QLatin1Char('_') + cloudGatewayId; }
    bool isCloud() const { return channel == QLatin1String("cloud"); }

    // Copies with one part changed, for Session::switchTo.
    Route withLanIp(const QString &ip) const
    {
        Route next = *this;
        next.lanIp = ip;
        return next;
    }
    Route withChannel(const QString &value) const
    {
        Route next = *this;
        next.channel = value;
        return next;
    }
    Route withCloudGateway(const QString &id) const
    {
        Route next = *this;
        next.cloudGatewayId = id;
        return next;
    }

    friend bool operator==(const Route &a, const Route &b)
    {
        return a.lanIp == b.lanIp && a.channel == b.channel && a.cloudGatewayId == b.cloudGatewayId;
    }
};
Q_DECLARE_METATYPE(Route)

// The owner of the current route and its only writer. Every change of route
// gets a new number and is announced once; whatever belongs to one host (the
// device list, writes not yet sent, push records) is emptied by its owner on
// that announcement. A request remembers the number it was made under and
// its reply is dropped when the number has moved on meanwhile, so a slow
// answer of the previous host never lands in the next host's screens.
class Session : public QObject, public SingleInstance<Session>
{
    Q_OBJECT
public:
    // Announces through routeChanged only (tools and tests without a bus).
    explicit Session(QObject *parent = nullptr);
    // Also fires the bus events of each change (see switchTo).
    explicit Session(EventBus &bus, QObject *parent = nullptr);

    const Route &route() const { return _route; }
    QString lanIp() const { return _route.lanIp; }
    QString channel() const { return _route.channel; }
    bool isCloud() const { return _route.isCloud(); }
    QString cloudGatewayId() const { return _route.cloudGatewayId; }

    // Starts at 1 and grows by one with every change of route.
    quint64 routeNumber() const { return _routeNumber; }
    bool isCurrent(quint64 routeNumber) const { return routeNumber == _routeNumber; }

    // The one way to change the route: all of its parts at once, with one
    // routeChanged however many of them moved, none when nothing did (then
    // false). The channel is "cloud" or read as "lan". After routeChanged
    // the bus gets, in this order: LanIpChangedEvent when the address
    // moved, CloudGatewayChangedEvent when the gateway moved, and
    // CommunicationModeChangedEvent when the channel or the gateway moved.
    // Those are delivered later (the bus is asynchronous), so every
    // listener sees the final route, never a part-way one.
    bool switchTo(Route route);

signals:
    // The previous route's per-route state is stale from here on.
    void routeChanged(quint64 routeNumber, const Route &previous);

private:
    void fireEvents(const Route &previous);

    // Tests replace the process's bus; a session outliving it falls silent
    // on the bus rather than firing into a deleted one.
    QPointer<EventBus> _bus;
    Route _route;
    quint64 _routeNumber = 1;
};
