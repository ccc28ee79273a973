#include "alarm/AlarmTypes.h"

namespace {
// Ids the host sends are printable text; the separators below never occur
// in one, so the three spaces of keys cannot meet.
constexpr QChar AddressSpace(0x1);
constexpr QChar HostSpace(0x2);
} // namespace

QString alarmKindName(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::Value:
        return QStringLiteral("value");
    case AlarmKind::Offline:
        return QStringLiteral("offline");
    case AlarmKind::Link:
        return QStringLiteral("link");
    }
    return {};
}

AlarmKind alarmKindFromName(const QString &name)
{
    if (name == QLatin1String("offline"))
        return AlarmKind::Offline;
    if (name == QLatin1String("link"))
        return AlarmKind::Link;
    return AlarmKind::Value;
}

bool AlarmSubject::usableId(const QString &id)
{
    const QString t = id.trimmed();
    return !t.isEmpty() && t != QLatin1String("unknown");
}

AlarmSubject AlarmSubject::of(const QString &deviceId, const QString &address)
{
    AlarmSubject s;
    if (usableId(deviceId))
        s.deviceId = deviceId;
    s.address = address;
    return s;
}

QString AlarmSubject::key() const
{
    if (!deviceId.isEmpty())
        return deviceId;
    return QString(AddressSpace) + address;
}

AlarmSubject AlarmSubject::host(const QString &hostAddress)
{
    AlarmSubject s;
    s.deviceId = QString(HostSpace) + hostAddress;
    s.address = hostAddress;
    return s;
}

bool AlarmSubject::isHost() const
{
    return deviceId.startsWith(HostSpace);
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

QString journalOriginName(JournalOrigin origin)
{
    switch (origin) {
    case JournalOrigin::Live:
        return QStringLiteral("live");
    case JournalOrigin::Outage:
        return QStringLiteral("outage");
    case JournalOrigin::Gap:
        return QStringLiteral("gap");
    case JournalOrigin::GapFetched:
        return QStringLiteral("gap-fetched");
    }
    return {};
}

JournalOrigin journalOriginFromName(const QString &name)
{
    for (JournalOrigin o : {JournalOrigin::Outage, JournalOrigin::Gap, JournalOrigin::GapFetched})
        if (journalOriginName(o) == name)
            return o;
    return JournalOrigin::Live;
}
