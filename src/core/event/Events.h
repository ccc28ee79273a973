#pragma once

#include <QString>

#include "bean/PcTHSensorData.h"

// The operator switched to another LAN address.
struct LanIpChangedEvent
{
    QString ip;
};

// The channel changed, or the channel dialog switched the cloud gateway.
struct CommunicationModeChangedEvent
{
};

// The channel dialog switched the cloud gateway (fired just before the
// channel event).
struct CloudGatewayChangedEvent
{
};

// One pushed sample, fired for every JSON message from the push socket.
struct SonavelEvent
{
    PcTHSensorData data;
    // The host that pushed it (its address); empty when not known. Events
    // still queued when the host changes must not be taken for the next
    // host's.
    QString source = {};
};
