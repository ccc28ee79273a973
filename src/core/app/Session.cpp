#include "app/Session.h"

#include <utility>

#include "event/EventBus.h"
#include "event/Events.h"

Session::Session(QObject *parent) : QObject(parent) {}

Session::Session(EventBus &bus, QObject *parent) : QObject(parent), _bus(&bus) {}

bool Session::switchTo(Route route)
{
    route.channel = route.isCloud() ? QStringLiteral("cloud") : QStringLiteral("lan");
    if (route == _route)
        return false;
    const Route previous = std::exchange(_route, std::move(route));
    ++_routeNumber;
    emit routeChanged(_routeNumber, previous);
    fireEvents(previous);
    return true;
}

void Session::fireEvents(const Route &previous)
{
    if (!_bus)
        return;
    if (previous.lanIp != _route.lanIp)
        _bus->fire(LanIpChangedEvent{_route.lanIp});
    const bool gatewayMoved = previous.cloudGatewayId != _route.cloudGatewayId;
    if (gatewayMoved)
        _bus->fire(CloudGatewayChangedEvent{});
    if (gatewayMoved || previous.channel != _route.channel)
        _bus->fire(CommunicationModeChangedEvent{});
}
