#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Why a device is in alarm. A device may be in both at once; each is
// raised, cleared and acknowledged on its own.
enum class AlarmKind { Value, Offline };

QString alarmKindName(AlarmKind kind);   // "value" / "offline", as the journal stores it

// One alarm the console tracks between its raising and the moment it is
// both cleared and acknowledged.
struct Alarm
{
    quint64 id = 0;
    QString device;
    QString deviceId;
    // What the operator reads for the device (its name and number when the
    // device list knows it); the journal keeps this.
    QString label;
    AlarmKind kind = AlarmKind::Value;
    QString message;
    QDateTime raisedAt;
    bool active = true;         // the host still reports it
    bool acknowledged = false;
};

// What happened to an alarm, as the journal keeps it.
enum class JournalEvent { Raised, Cleared, Acknowledged };

QString journalEventName(JournalEvent event);   // "alarm" / "cleared" / "acknowledged"
std::optional<JournalEvent> journalEventFromName(const QString &name);

// The label, or the address when there is none.
inline QString alarmLabel(const Alarm &a)
{
    return a.label.isEmpty() ? a.device : a.label;
}

struct JournalEntry
{
    qint64 id = 0;              // given by the store; 0 before it is written
    QDateTime time;
    QString device;
    AlarmKind kind = AlarmKind::Value;
    JournalEvent event = JournalEvent::Raised;
    QString message;
    QString console;            // which console acknowledged (empty otherwise)
};
