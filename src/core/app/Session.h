#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include "util/SingleInstance.h"

// Which host the console is talking to right now: the LAN address, the
// channel ("lan" or "cloud") and the cloud gateway. AppConfig keeps the
// stored settings; the session owns the live route.
struct Route
{
    QString lanIp;
    QString channel = QStringLiteral("lan");
    QString cloudGatewayId;

    QString key() const { return lanIp + QLatin1Char('_') + channel + QLatin1Char('_') + cloudGatewayId; }
    friend bool operator==(const Route &a, const Route &b)
    {
        return a.lanIp == b.lanIp && a.channel == b.channel && a.cloudGatewayId == b.cloudGatewayId;
    }
};
Q_DECLARE_METATYPE(Route)

// The owner of the current route. Every change of route gets a new number
// and is announced once; whatever belongs to one host (the device list,
// writes not yet sent, push records) is emptied by its owner on that
// announcement. A request remembers the number it was made under and its
// reply is dropped when the number has moved on meanwhile, so a slow answer
// of the previous host never lands in the next host's screens.
class Session : public QObject, public SingleInstance<Session>
{
    Q_OBJECT
public:
    explicit Session(QObject *parent = nullptr);

    const Route &route() const { return _route; }
    QString lanIp() const { return _route.lanIp; }
    QString channel() const { return _route.channel; }
    bool isCloud() const { return _route.channel == QLatin1String("cloud"); }
    QString cloudGatewayId() const { return _route.cloudGatewayId; }

    // Starts at 1 and grows by one with every change of route.
    quint64 routeNumber() const { return _routeNumber; }
    bool isCurrent(quint64 routeNumber) const { return routeNumber == _routeNumber; }

    // Changes the whole route at once: one announcement however many of
    // its parts moved, none when nothing did. The channel is "cloud" or
    // read as "lan".
    void setRoute(Route route);
    void setLanIp(const QString &ip);
    void setChannel(const QString &channel);
    void setCloudGatewayId(const QString &id);

signals:
    // The previous route's per-route state is stale from here on.
    void routeChanged(quint64 routeNumber, const Route &previous);

private:
    Route _route;
    quint64 _routeNumber = 1;
};
