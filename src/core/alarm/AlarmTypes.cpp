#include "alarm/AlarmTypes.h"

QString alarmKindName(AlarmKind kind)
{
    return kind == AlarmKind::Offline ? QStringLiteral("offline") : QStringLiteral("value");
}

QString journalEventName(JournalEvent event)
{
    switch (event) {
    case JournalEvent::Raised:
        return QStringLiteral("alarm");
    case JournalEvent::Cleared:
        return QStringLiteral("cleared");
    case JournalEvent::Acknowledged:
        return QStringLiteral("acknowledged");
    }
    return {};
}

std::optional<JournalEvent> journalEventFromName(const QString &name)
{
    for (JournalEvent e : {JournalEvent::Raised, JournalEvent::Cleared, JournalEvent::Acknowledged})
        if (journalEventName(e) == name)
            return e;
    return std::nullopt;
}
