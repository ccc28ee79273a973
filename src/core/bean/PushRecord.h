#pragma once

#include <QString>

// One line of the push record list: a pushed sensor message or a connection
// event of the push socket. Kept in memory only. The time stays a number
// until a record is shown: formatting costs more than the rest of a sample.
struct PushRecord
{
    qint64 timeMs = 0;   // milliseconds since the epoch
    QString message;
    bool isAlarm = false;
    QString address;     // device address, or "动环主机" / "Host" for connection events
    QString deviceId;    // the sample's device id; empty for connection events
    QString host;        // the host the record came from (its LAN address)
    // The sample said its device is offline. Such a sample need not carry
    // the alarm flag, yet its device is not well: the list must not show it
    // as a healthy row.
    bool offline = false;

    // "yyyy-MM-dd HH:mm:ss" in local time, as the record list shows it.
    QString timeText() const;
};
