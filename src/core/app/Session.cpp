#include "app/Session.h"

#include <utility>

Session::Session(QObject *parent) : QObject(parent) {}

void Session::setRoute(Route route)
{
    route.channel = route.channel == QLatin1String("cloud") ? QStringLiteral("cloud") : QStringLiteral("lan");
    if (route == _route)
        return;
    const Route previous = std::exchange(_route, std::move(route));
    ++_routeNumber;
    emit routeChanged(_routeNumber, previous);
}

void Session::setLanIp(const QString &ip)
{
    Route next = _route;
    next.lanIp = ip;
    setRoute(std::move(next));
}

void Session::setChannel(const QString &channel)
{
    Route next = _route;
    next.channel = channel;
    setRoute(std::move(next));
}

void Session::setCloudGatewayId(const QString &id)
{
    Route next = _route;
    next.cloudGatewayId = id;
    setRoute(std::move(next));
}
