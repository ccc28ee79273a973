#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Why something is in alarm. A device may be in several at once; each is
// raised, cleared and acknowledged on its own. Link is the console's own
// alarm about the host: the push link that carries every other alarm is
// down.
enum class AlarmKind { Value, Offline, Link };

QString alarmKindName(AlarmKind kind);   // "value" / "offline" / "link", as the journal stores it
AlarmKind alarmKindFromName(const QString &name);

// Who an alarm belongs to. Devices on one bus share addresses (the parts of
// a three-in-one sensor answer at one address), so the device id the host
// sends is the identity; the address is only shown. A message without a
// usable id falls back to its address, and says so.
struct AlarmSubject
{
    QString deviceId;   // usable id, or empty
    QString address;

    // "unknown" is what a message without an "id" member reads as.
    static bool usableId(const QString &id);
    static AlarmSubject of(const QString &deviceId, const QString &address);
    bool byAddress() const { return deviceId.isEmpty(); }
    // The key the annunciator files the subject under: ids and addresses
    // live in separate spaces, so the card of device "12" never finds the
    // alarms of the device at address "12".
    QString key() const;
    // The host itself (the link alarm).
    static AlarmSubject host(const QString &hostAddress);
    bool isHost() const;
};

// One alarm the console tracks between its raising and the moment it is
// both cleared and acknowledged: one episode in the journal.
struct Alarm
{
    quint64 id = 0;
    AlarmSubject subject;
    // What the operator reads for the device (its name and address when the
    // device list knows it); the journal keeps this.
    QString label;
    AlarmKind kind = AlarmKind::Value;
    // What is wrong, in words no language owns (alarmcondition keys:
    // "temp-high", "offline", "link", "gap", …); another condition of the
    // same device is another alarm. An alarm seen in the fetched device list
    // knows only a family ("temp", "humidity") or nothing (empty) until the
    // host first pushes it, and then takes the condition the host names.
    QString condition;
    // Past episodes (fetched from the host's log, gap rows) each stand
    // alone: this keeps them apart from a live alarm of the same condition,
    // which they must not clear or be merged into. Empty for live alarms.
    QString instance;
    QString message;
    QDateTime raisedAt;
    bool active = true;         // the host still reports it
    bool acknowledged = false;
    // Times it came back after clearing while nobody had acknowledged it:
    // a sensor chattering at its threshold is one episode with a count.
    int repeats = 1;
    QString episode;            // the journal's key of this episode
    // Raised from an earlier state (the fetched device list) rather than a
    // pushed message.
    bool fromList = false;
};

// What happened to an alarm, as the journal keeps it.
enum class JournalEvent { Raised, Cleared, Acknowledged };

QString journalEventName(JournalEvent event);   // "alarm" / "cleared" / "acknowledged"
std::optional<JournalEvent> journalEventFromName(const QString &name);

// The label, or the address when there is none.
inline QString alarmLabel(const Alarm &a)
{
    return a.label.isEmpty() ? a.subject.address : a.label;
}

// Where a journal row comes from. Live: seen by this console as it
// happened. Outage: found in the host's alarm log after the push link came
// back, with the host's own time. Gap: a period (time .. lastTime) whose
// alarms could not be fetched, so nobody may read it as quiet; GapFetched:
// such a period once a later fetch covered it.
enum class JournalOrigin { Live, Outage, Gap, GapFetched };

QString journalOriginName(JournalOrigin origin);   // "live" / "outage" / "gap" / "gap-fetched"
JournalOrigin journalOriginFromName(const QString &name);

struct JournalEntry
{
    qint64 id = 0;              // given by the store; 0 before it is written
    QDateTime time;
    QString device;
    AlarmKind kind = AlarmKind::Value;
    JournalEvent event = JournalEvent::Raised;
    QString message;
    QString console;            // which console acknowledged (empty otherwise)
    QString episode;            // rows of one alarm share it
    int repeats = 1;            // on the raised row: how often it came back unacknowledged
    QDateTime lastTime;         // on the raised row: when it last came back; a gap's end
    QString deviceId;           // the host's id of the device (empty when unknown)
    JournalOrigin origin = JournalOrigin::Live;
    // On the raised row of a new episode: the alarm was already there when
    // this console read the host's state (the device list), so `time` is
    // when this console saw it, not when it began. Consoles started far
    // apart see such an alarm at very different times, yet it is one alarm.
    bool standing = false;
    // What is wrong, in words no language owns ("temp-high", "smoke",
    // "offline", "link", or "other:" + the host's text): with the host and
    // the device it names the alarm, so consoles in two languages, or with
    // clocks apart, agree on which alarm a row is. Empty on rows written
    // before conditions were recorded.
    QString condition;
    // The device's address when the message had no usable id (the alarm's
    // identity then); kept by the file only, so an open alarm is found again
    // after a restart.
    QString address;
};

// An episode the journal holds open: raised and not yet acknowledged, or
// acknowledged and still standing. What the console tracks after a restart
// or a host switch is read from these.
struct OpenEpisode
{
    JournalEntry raised;        // the episode's raised row
    bool active = true;         // not cleared since it was last raised (always false for past rows)
    bool acknowledged = false;
};
