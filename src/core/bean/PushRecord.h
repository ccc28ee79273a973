#pragma once

#include <QDateTime>
#include <QString>

// One line of the push record list: a pushed sensor message or a connection
// event of the push socket. Kept in memory only.
struct PushRecord
{
    QDateTime time;
    QString message;
    bool isAlarm = false;
    QString address;   // device address, or "动环主机" / "Host" for connection events

    // "yyyy-MM-dd HH:mm:ss" in local time, as the record list shows it.
    QString timeText() const { return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
};
